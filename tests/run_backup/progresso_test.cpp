// Progress lines: the text of long work, and gbak's verbose output read as progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <vector>

#include "Ambiente.h"
#include "backup/run/TesteRestauro.h"
#include "common/Andamento.h"
#include "common/firebird/ProgressoGbak.h"

using namespace teste;

TEST(Andamento, TextoEmFormatoPortugues) {
  struct {
    const char* oque;
    int64_t feito, total;
    double segundos;
    const char* esperado;
  } casos[] = {
      {"Copiando 2612210012.zip para /mnt/usb/", 1'200'000'000, 3'400'000'000, 1.2e9 / 95e6,
       "Copiando 2612210012.zip para /mnt/usb/: 1,2 de 3,4 GB, 95 MB/s"},
      // Done is shown in the total's unit; no rate before there is a measurable time.
      {"Enviando a.zip", 800'000, 52'000'000, 0.1, "Enviando a.zip: 0,8 de 52 MB"},
      {"Enviando a.zip", 52'000'000, 52'000'000, 2, "Enviando a.zip: 52 de 52 MB, 26 MB/s"},
      {"x", 0, 0, 0, "x: 0 B"},
      {"x", 0, 308'000'000, 3, "x: 0 de 308 MB"},
      {"x", 1536, 0, 1, "x: 1,5 kB, 1,5 kB/s"},
      {"x", 999, 999, 10, "x: 999 de 999 B, 100 B/s"},
      {"x", 12'345'678'901'234, 0, 0, "x: 12 TB"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(nutil::TextoAndamento(c.oque, c.feito, c.total, c.segundos), c.esperado)
        << c.oque << " " << c.feito;
}

TEST(ProgressoGbak, LeALogDeUmBackupReal) {
  // The verbose output of a real "gbak -b -v" of a database with a table of 250000 rows.
  const std::string log = Ler(fs::path(CORVANE_TEST_DIR) / "fixtures" / "gbak_backup_verboso.log");
  std::vector<std::string> linha;
  {
    nutil::TProgressoGbak p("t.fdb");
    std::stringstream ss(log);
    std::string l;
    while (std::getline(ss, l))
      if (auto t = p.Linha(l)) linha.push_back(*t);
  }
  // Two tables; a records line for CLIENTE, and for PEDIDO one every 10000 and the total again.
  ASSERT_EQ(linha.size(), 2u + 1u + 25u + 1u);
  EXPECT_EQ(linha[0], "GBAK: t.fdb — tabela CLIENTE, 0 registros");  // "writing table" lines are metadata
  EXPECT_EQ(linha[1], "GBAK: t.fdb — tabela CLIENTE, 1 registros");
  EXPECT_EQ(linha[2], "GBAK: t.fdb — tabela PEDIDO, 0 registros");
  EXPECT_EQ(linha[3], "GBAK: t.fdb — tabela PEDIDO, 10.000 registros");
  EXPECT_EQ(linha.back(), "GBAK: t.fdb — tabela PEDIDO, 250.000 registros");

  // Read as it arrives, a line may be split anywhere: every chunking ends on the same text,
  // and every text given is one the whole lines give.
  for (size_t pedaco : {size_t{1}, size_t{3}, size_t{17}, size_t{4096}, log.size()}) {
    nutil::TProgressoGbak p("t.fdb");
    std::string ultimo;
    for (size_t i = 0; i < log.size(); i += pedaco)
      if (auto t = p.Receber(log.substr(i, pedaco))) {
        EXPECT_NE(std::find(linha.begin(), linha.end(), *t), linha.end()) << *t;
        ultimo = *t;
      }
    EXPECT_EQ(ultimo, linha.back()) << pedaco;
  }
}

TEST(ProgressoGbak, LinhasQueNaoSaoProgresso) {
  nutil::TProgressoGbak p("b.fdb");
  for (const char* l : {"", "gbak:", "gbak:250000 records written",  // no table yet
                        "gbak:writing data for table ", "gbak: ERROR:records written", "nada"})
    EXPECT_FALSE(p.Linha(l)) << l;
  ASSERT_TRUE(p.Linha("gbak:    writing data for table ITEM"));
  for (const char* l : {"gbak:x records written", "gbak: records written", "gbak:-5 records written",
                        "gbak:99999999999999999999 records written"})
    EXPECT_FALSE(p.Linha(l)) << l;
  EXPECT_EQ(*p.Linha("  gbak: 1234567 records written\r"), "GBAK: b.fdb — tabela ITEM, 1.234.567 registros");
}

TEST(ProgressoGbak, RestauracaoEIndices) {
  // Lines of a real "gbak -c -v", in order, and the progress text each one leaves.
  nutil::TProgressoGbak p("b.fdb", "GBAK restauração");
  const struct {
    const char* linha;
    const char* texto;  // "" when the line moves nothing
  } casos[] = {
      {"gbak:restoring table PEDIDO", ""},  // the metadata
      {"gbak:restoring data for table CLIENTE", "GBAK restauração: b.fdb — tabela CLIENTE, 0 registros"},
      {"gbak:   10000 records restored", "GBAK restauração: b.fdb — tabela CLIENTE, 10.000 registros"},
      {"gbak:restoring data for table PEDIDO", "GBAK restauração: b.fdb — tabela PEDIDO, 0 registros"},
      {"gbak:   600000 records restored", "GBAK restauração: b.fdb — tabela PEDIDO, 600.000 registros"},
      {"gbak:    restoring privilege for user SYSDBA", ""},
      {"gbak:    activating and creating deferred index RDB$PRIMARY2",
       "GBAK restauração: b.fdb — índice RDB$PRIMARY2"},
      {"gbak:   600000 records restored", ""},  // no count while an index is built
      {"gbak:finishing, closing, and going home", ""},
  };
  for (const auto& c : casos) {
    const auto t = p.Linha(c.linha);
    EXPECT_EQ(t.value_or(""), c.texto) << c.linha;
  }
}

TEST(ProgressoGbak, LinhasDoRelatorioDoGbak) {
  // What gbak's -y file would hold; other output (a loader's, a shell's) is shown as it is.
  for (const char* l : {"gbak:gbak version LI-V3.0.11.33637 Firebird 3.0", "gbak: ERROR:I/O error",
                        "\tFirebird/Linux/AMD/Intel/x64 (access method)", "  gbak:writing tables "})
    EXPECT_TRUE(nutil::LinhaDoRelatorioGbak(l)) << l;
  for (const char* l : {"sh: 1: gbak: not found", "", "Killed", "Enter name of the backup file to continue"})
    EXPECT_FALSE(nutil::LinhaDoRelatorioGbak(l)) << l;
}

TEST(ProgressoGbak, TabelasDoLogComSeusTotais) {
  // The test restore compares every table's rows with what the backup's log says it wrote: a
  // table of many records has a line every ten thousand, its total last; the server's service
  // ends its lines with a blank.
  const std::string log = Ler(fs::path(CORVANE_TEST_DIR) / "fixtures" / "gbak_backup_verboso.log");
  std::string servico;
  for (char c : log) servico += c == '\n' ? std::string(" \n") : std::string(1, c);
  for (const std::string& texto : {log, servico}) {
    std::map<std::string, int64_t> registros;
    for (const auto& t : velbrak::TabelasDoLogGbak(texto)) registros[t.Nome] = t.Registros;
    EXPECT_EQ(registros, (std::map<std::string, int64_t>{{"CLIENTE", 1}, {"PEDIDO", 250000}}));
  }
}
