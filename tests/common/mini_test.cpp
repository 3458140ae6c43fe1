// Timing texts, text helpers, switches and codecs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/Caminhos.h"
#include "common/Cronometro.h"
#include "common/Interacao.h"
#include "common/Marcadores.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"
#include "suporte/InteracaoRoteiro.h"
#include "suporte/apoio.h"

using namespace nutil;
namespace fs = std::filesystem;

// The result keeps sixteen characters while hours fit in two digits, with # standing in for digits
// too fine for the duration: 799999 µs shows all six decimals, 1 s loses the last one, and 45.6 s
// loses the whole fraction. That last case is cut, not rounded, giving 45.
TEST(TextoTempo, PrecisaoCaiComADuracao) {
  struct Caso {
    int64_t us;
    const char* texto;
  } casos[] = {
      {0, "00:00:00,000.000"},
      {1000000, "00:00:01,000.00#"},
      {60000000, "00:01:00########"},
      {-1500, "-00:00:00,001.500"},
      {799999, "00:00:00,799.999"},
      {45600000, "00:00:45########"},
      {3600000000LL * 125, "125:00:00########"},
  };
  for (const auto& c : casos) EXPECT_EQ(TextoTempo(c.us), c.texto) << c.us;
  // INT64_MIN has no positive counterpart in 64 bits, so plain negation would overflow; only a
  // non-empty text is required here.
  EXPECT_FALSE(TextoTempo(INT64_MIN).empty());
}

TEST(Cronometro, MedeDoMesmoInicio) {
  TCronometro c;
  IniciarCronometro(c);
  plataforma::Dormir(20);
  PararCronometro(c);
  int64_t primeiro = c.Decorrido;
  // Decorrido is in microseconds, so a 20 ms sleep is checked with 1 ms of slack.
  EXPECT_GE(primeiro, 19000);
  plataforma::Dormir(5);
  // Stopping again measures from the same start, so the new value covers both sleeps.
  PararCronometro(c);
  EXPECT_GT(c.Decorrido, primeiro);
}

TEST(TextoHelpers, AdicionarSepararTokens) {
  std::string acc;
  AdicionarTexto(acc, "a", ";", false);
  EXPECT_EQ(acc, "a");
  acc = "x;ABC;y";
  // With the last argument true, an entry already in the list is not added again, and case is
  // ignored. The match is on whole entries: "ab" below is still added although "ABC" contains it.
  AdicionarTexto(acc, "abc", ";", true);
  EXPECT_EQ(acc, "x;ABC;y");
  AdicionarTexto(acc, "ab", ";", true);
  EXPECT_EQ(acc, "x;ABC;y;ab");
  AdicionarTexto(acc, "ab", ";", false);
  EXPECT_EQ(acc, "x;ABC;y;ab;ab");

  // Empty pieces at the start and in the middle are kept, but a separator at the very end adds
  // none.
  EXPECT_EQ(SepararTexto("a;;b;", ";"), (TListaTextos{"a", "", "b"}));
  EXPECT_EQ(SepararTexto(";a", ";"), (TListaTextos{"", "a"}));
  EXPECT_TRUE(SepararTexto("", ";").empty());
  EXPECT_EQ(SepararTexto("a\r\nb", "\r\n"), (TListaTextos{"a", "b"}));

  std::string t = "host:21";
  EXPECT_EQ(RetirarPrimeiro(t, ":"), "host");
  EXPECT_EQ(t, "21");
  t = "host";
  EXPECT_EQ(RetirarPrimeiro(t, ":"), "host");
  EXPECT_EQ(t, "");
  EXPECT_EQ(PrimeiroToken("a.b.c", "."), "a");

  // Positions count from 1 and move past the separator: "ab" ends at 2, so the next token starts
  // at 4. The last token moves to 7, as if a separator followed it, and from there the result is
  // empty.
  int32_t pos = 1;
  EXPECT_EQ(TokenNaPosicao("ab;cd", pos, ";"), "ab");
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(TokenNaPosicao("ab;cd", pos, ";"), "cd");
  EXPECT_EQ(pos, 7);
  EXPECT_EQ(TokenNaPosicao("ab;cd", pos, ";"), "");

  EXPECT_EQ(EnvolverSeNaoVazio("[", "x", "]"), "[x]");
  EXPECT_EQ(EnvolverSeNaoVazio("[", "", "]"), "");
  // ÿ is the telling case, since its capital lies outside Latin-1.
  EXPECT_EQ(Maiusculas("ação über ÿ"), "AÇÃO ÜBER Ÿ");
  EXPECT_EQ(MaiusculasAscii("ação"), "AçãO");
}

TEST(LerInteiro32, TextosDeInteiro) {
  struct Caso {
    const char* texto;
    TOpcoesInteiro opcoes;
    std::optional<int32_t> esperado;
  };
  const TOpcoesInteiro job{};
  // With both options on, leading blanks are skipped and hexadecimal is taken as a 32-bit pattern,
  // so $FFFFFFFF is -1. A ninth digit or a trailing blank is still refused.
  const TOpcoesInteiro entrega{true, true};
  const Caso casos[] = {
      {"0", job, 0},
      {"-17", job, -17},
      {"+5", job, 5},
      {"$1F", job, 31},
      {"0x1f", job, 31},
      {"2147483647", job, 2147483647},
      {"-2147483648", job, INT32_MIN},
      {"2147483648", job, std::nullopt},
      {"99999999999999999999", job, std::nullopt},
      {"", job, std::nullopt},
      {"-", job, std::nullopt},
      {"$", job, std::nullopt},
      {"12a", job, std::nullopt},
      {" 12", job, std::nullopt},
      {" 12", entrega, 12},
      {"\t-3", entrega, -3},
      {"$FFFFFFFF", job, std::nullopt},
      {"$FFFFFFFF", entrega, -1},
      {"$100000000", entrega, std::nullopt},
      {"12 ", entrega, std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(LerInteiro32(c.texto, c.opcoes), c.esperado) << '"' << c.texto << '"';
}

TEST(Caminhos, PartesDoCaminho) {
  EXPECT_EQ(ExtrairPasta("/a/b/c.fdb"), "/a/b/");
  EXPECT_EQ(ExtrairNome("/a/b/c.fdb"), "c.fdb");
  // A dot in a folder name does not start an extension.
  EXPECT_EQ(ExtrairExtensao("/a.b/c"), "");
  EXPECT_EQ(TrocarExtensao("/a/velbrak", ".vqx"), "/a/velbrak.vqx");
  EXPECT_EQ(TrocarExtensao("/a/x.fbk", ".log"), "/a/x.log");
  EXPECT_EQ(IncluirDelimitador("/a"), "/a/");
  EXPECT_EQ(ExcluirDelimitador("/"), "/");
}

TEST(Codecs, Windows1252IdaEVolta) {
  std::string todos;
  // Includes the five bytes Windows-1252 leaves unassigned, such as 0x81, which must also survive
  // the round trip.
  for (int b = 1; b < 256; ++b) todos += static_cast<char>(b);
  EXPECT_EQ(plataforma::Utf8ParaWin1252(plataforma::Win1252ParaUtf8(todos)), todos);
  EXPECT_EQ(plataforma::Win1252ParaUtf8("\x80\xE7"), "€ç");
  EXPECT_EQ(plataforma::Utf8ParaWin1252("ção€"), "\xE7\xE3o\x80");
  EXPECT_EQ(plataforma::Utf8ParaWin1252("日"), "?");
  EXPECT_TRUE(plataforma::Utf8Valido("ação"));
  EXPECT_FALSE(plataforma::Utf8Valido("a\xE7\xE3o"));
  EXPECT_EQ(plataforma::LocalParaUtf8("a\xE7\xE3o"), "ação");
  // The emoji lies beyond U+FFFF, so it takes a surrogate pair in UTF-16.
  std::string u16 = plataforma::Utf8ParaUtf16("a€😀", false);
  EXPECT_EQ(plataforma::Utf16ParaUtf8(u16, false), "a€😀");
  EXPECT_EQ(plataforma::Utf16ParaUtf8(plataforma::Utf8ParaUtf16("ção", true), true), "ção");
}

class Marcadores : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg.DefinirDirPrograma(temp.caminho().string());
    // The clock reads agora at each call, so a test moves time by changing it, without sleeping.
    cfg.DefinirRelogio([this] { return agora; });
  }
  void Criar(const std::string& nome) { std::ofstream(pasta / nome) << "x"; }
  teste::PastaTemp temp{"marcadores"};
  // Must stay declared after temp, whose path initialises it.
  fs::path pasta = temp.caminho();
  TConfig cfg;
  uint32_t agora = 1000;
};

TEST_F(Marcadores, RespostaGuardadaPorVinteSegundos) {
  EXPECT_FALSE(cfg.Ligado("CorvaneBakcup.pausado"));
  // The first answer was given at 1000 and is held although the marker now exists: 5000 + 14999 =
  // 19999 ms is still inside the period, and one more millisecond ends it.
  agora += 5000;
  Criar("CorvaneBakcup.pausado");
  EXPECT_FALSE(cfg.Ligado("CorvaneBakcup.pausado"));
  agora += 14999;
  EXPECT_FALSE(cfg.Ligado("CorvaneBakcup.pausado"));
  agora += 1;
  EXPECT_TRUE(cfg.Ligado("CorvaneBakcup.pausado"));
}

TEST_F(Marcadores, VoltaDoContadorNaoPrendeRespostaVelha) {
  agora = 0xFFFFF000u;  // about 4 s before the tick count wraps
  EXPECT_FALSE(cfg.Ligado("m"));
  Criar("m");
  agora = 0x00004000u;  // 20.5 s later, after the wrap
  // Unsigned subtraction gives 0x4000 - 0xFFFFF000 = 0x5000, or 20480 ms, so the held answer has
  // expired despite the smaller tick count.
  EXPECT_TRUE(cfg.Ligado("m"));
}

TEST_F(Marcadores, DesligarApagaOMarcadorECacheContinuaLigado) {
  Criar("m");
  // Passing true deletes the marker once it is found, yet the held answer stays true until the 20
  // seconds pass and the folder is looked at again.
  EXPECT_TRUE(cfg.Ligado("m", true));
  EXPECT_FALSE(fs::exists(pasta / "m"));
  EXPECT_TRUE(cfg.Ligado("m", true));
  agora += 20000;
  EXPECT_FALSE(cfg.Ligado("m", true));
}

TEST_F(Marcadores, TerminalUsaPastaDoPerfil) {
  EXPECT_EQ(cfg.DirUsu(), pasta.string() + "/");
  TConfig outra;
  outra.DefinirDirPrograma(pasta.string());
  Criar(CORVANE_TERMINAL_MARKER_FOR_TEST);
  std::string dir = outra.DirUsu();
  // The size test comes first because size() - 8 would wrap around on a shorter text and make
  // substr throw.
  EXPECT_TRUE(dir.size() > 8 && dir.substr(dir.size() - 8) == "Corvane/") << dir;
}

TEST(TInteracao, RoteiroRespondeDaFilaEGrava) {
  TInteracaoRoteiro r;
  r.respostasSimNao = {true};
  EXPECT_TRUE(r.SimNao("Salvar?"));
  // Only one answer was queued; with the queue empty, SimNao gives false and SimNaoCancelar gives
  // Cancelar.
  EXPECT_FALSE(r.SimNao("De novo?"));
  EXPECT_EQ(r.SimNaoCancelar("Tres?"), TResposta::Cancelar);
  r.Mensagem("oi");
  // The colon in the prefix keeps the SimNaoCancelar question out of the count.
  EXPECT_EQ(r.Contar("SimNao: "), 2);
  EXPECT_EQ(r.transcricao.back(), "Mensagem: oi");
}
