// The table of commands both programs read their command lines from and write their help with.
#include <gtest/gtest.h>

#include <sstream>

#include "common/Comandos.h"

namespace {

using V = std::vector<std::string>;

TEST(TabelaDeComandos, LinhasDaAjuda) {
  const nutil::TFormatoAjuda quebra{28, 2, true}, segue{24, 1, false};
  const std::string recuo(28, ' ');
  struct Caso {
    V chaves;
    const char *argumentos, *ajuda;
    nutil::TFormatoAjuda formato;
    std::string esperado;
  } casos[] = {
      {{"--mostrar"}, "", "mostra", quebra, "  --mostrar                 mostra\n"},
      {{"-v", "--verboso"}, "", "cada arquivo", quebra, "  -v, --verboso             cada arquivo\n"},
      // 26 characters leave the two blanks; 27 put the help on the next line.
      {{"--definir"}, "CHAVE=VALOR...", "define", quebra, "  --definir CHAVE=VALOR...  define\n"},
      {{"--definir"},
       "CHAVE=VALOR....",
       "define",
       quebra,
       "  --definir CHAVE=VALOR....\n" + recuo + "define\n"},
      {{"--mover-base"},
       "N M",
       "linha 1\nlinha 2",
       quebra,
       "  --mover-base N M          linha 1\n" + recuo + "linha 2\n"},
      {{"--copia-segura"}, "DB", "cria", segue, "  --copia-segura DB     cria\n"},
      {{"--tempo-limite"}, "SEGUNDOS", "encerra", segue, "  --tempo-limite SEGUNDOS encerra\n"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(nutil::TextoAjudaComando(c.chaves, c.argumentos, c.ajuda, c.formato), c.esperado)
        << c.chaves[0];

  // A row without help stays out of the table's help; the filter picks the rest.
  const std::vector<nutil::TComando<int>> tabela = {
      {{"--a"}, "", "um", 1}, {{"--oculta"}, "X", "", 2}, {{"--b"}, "N", "dois", 3}};
  EXPECT_EQ(nutil::TextoAjudaTabela(tabela, segue), std::string("  --a") + std::string(19, ' ') + "um\n" +
                                                        "  --b N" + std::string(17, ' ') + "dois\n");
  EXPECT_EQ(nutil::TextoAjudaTabela(tabela, segue, [](const auto& c) { return c.acao == 3; }),
            "  --b N" + std::string(17, ' ') + "dois\n");
}

TEST(TabelaDeComandos, AchaPelaChaveExata) {
  const std::vector<nutil::TComando<int>> tabela = {{{"-v", "--verboso"}, "", "", 1},
                                                    {{"--mostrar"}, "", "", 2}};
  struct Caso {
    const char* chave;
    int acao;  // 0: none
  } casos[] = {{"-v", 1},          {"--verboso", 1}, {"--mostrar", 2}, {"--verbos", 0},
               {"--verboso=1", 0}, {"--MOSTRAR", 0}, {"", 0},          {"mostrar", 0}};
  for (const auto& c : casos) {
    const auto* achado = nutil::AcharComando(tabela, c.chave);
    EXPECT_EQ(achado ? achado->acao : 0, c.acao) << c.chave;
  }
}

TEST(TabelaDeComandos, SenhaLidaDaEntrada) {
  // Not the standard input: each call takes the next line, without its line end.
  std::istringstream entrada("pw\r\n\nsem fim de linha");
  EXPECT_EQ(nutil::LerSenhaConsole(entrada, "Senha: "), std::optional<std::string>("pw"));
  EXPECT_EQ(nutil::LerSenhaConsole(entrada, "Senha: "), std::optional<std::string>(""));
  EXPECT_EQ(nutil::LerSenhaConsole(entrada, "Senha: "), std::optional<std::string>("sem fim de linha"));
  EXPECT_EQ(nutil::LerSenhaConsole(entrada, "Senha: "), std::nullopt);
}

}  // namespace
