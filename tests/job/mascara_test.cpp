// The date-time picture of archive names.
#include <gtest/gtest.h>

#include "backup/job/MascaraData.h"
#include "backup/job/SessaoBackup.h"
#include "suporte/InteracaoRoteiro.h"

using namespace velbrak;

TEST(Mascara, Letras) {
  const TDataHora q{2021, 9, 8, 5, 3, 7, 42};
  struct Caso {
    const char *mascara, *texto;
  } casos[] = {
      {"YYMMDDHHNN", "2109080503"},
      {"yymmddhhnn", "2109080503"},
      {"YYYY", "2021"},
      {"Y", "21"},
      {"YYY", "2021"},
      {"M/D", "9/8"},
      {"H:M", "5:3"},  // M right after an hour letter is minutes
      {"HH:MM:SS", "05:03:07"},
      {"HH'h'MM", "05h03"},  // a quoted text does not break the rule
      {"HHDDMM", "050809"},  // a day letter in between: months again
      {"N NN S SS", "3 03 7 07"},
      {"Z ZZZ", "42 042"},
      {"\"Dia\" DD", "Dia 08"},
      {"'YYYY'", "YYYY"},
      {"backup-X_", "backup-X_"},  // other letters and characters stay
      {"''", ""},
      {"'aberta", "aberta"},  // an unclosed quote runs to the end
      {"DD-MMM", "08-set"},
      {"MMMM", "setembro"},
      {"DDD DDDD", "qua quarta-feira"},  // 8 September 2021 was a Wednesday
  };
  for (const auto& c : casos) {
    auto r = FormatarDataHora(c.mascara, q);
    ASSERT_TRUE(r.has_value()) << c.mascara;
    EXPECT_EQ(*r, c.texto) << c.mascara;
  }
}

TEST(Mascara, Invalidas) {
  const TDataHora q;
  for (const char* m : {"", "DDDDD", "YYMMDDDDDD"}) EXPECT_FALSE(FormatarDataHora(m, q).has_value()) << m;
  EXPECT_FALSE(FormatarDataHora("DDD", TDataHora{2021, 2, 30}).has_value());
}

TEST(Mascara, HoraAtual) {
  TDataHora d = DataHoraAtual();
  EXPECT_GE(d.Ano, 2020);
  EXPECT_GE(d.Mes, 1);
  EXPECT_LE(d.Mes, 12);
  EXPECT_EQ(FormatarDataHora("YYMMDDHHNN", d)->size(), 10u);
}

// A picture whose name would hold a "/" makes folders of the archive's name: the run takes the
// default picture instead, as for any picture it cannot format.
TEST(Mascara, NomeComBarraNaoEhUsado) {
  nutil::TInteracaoRoteiro ui;
  nutil::TConfig config;
  velbrak::TSessaoBackup tn(ui, config);
  tn.Job.MascaraNome = "DD/MM/YY";
  EXPECT_EQ(tn.NomePelaMascara({2021, 9, 8, 15, 30, 0, 0}), "2109081530");
  EXPECT_EQ(tn.Job.MascaraNome, "Mascara inválida: DD/MM/YY");
  EXPECT_EQ(velbrak::ProblemaDoNomeDaMascara("YYMMDD"), "");
  EXPECT_NE(velbrak::ProblemaDoNomeDaMascara("'a/'YY"), "");
  EXPECT_NE(velbrak::ProblemaDoNomeDaMascara("'.'"), "");
}
