// The hibernation window's countdown, its console form fed through a pipe, and the power
// operation with its calls into logind replaced by a recorder (no test hibernates the machine).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>

#include "backup/system/ContagemHibernar.h"
#include "backup/system/Energia.h"
#include "system/auxiliar.h"

using namespace velbrak;

// Thirty ticks lead to Sim with no answer given. The countdown stays open down to 1 and closes on
// the tick that reaches 0.
TEST(ContagemHibernar, ContaTrintaSegundosEDizSim) {
  TContagemHibernar contagem;
  EXPECT_EQ(contagem.Restantes(), 30);
  EXPECT_TRUE(contagem.Aberta());
  EXPECT_EQ(contagem.Resposta(), TRespostaHibernar::Nenhuma);
  contagem.Contar();
  EXPECT_EQ(contagem.Restantes(), 29);
  // The first tick left 29, so the 28 ticks of this loop (i = 2 to 29) bring the count to 1, the
  // last value at which the window is still open.
  for (int i = 2; i <= 29; ++i) contagem.Contar();
  EXPECT_EQ(contagem.Restantes(), 1);
  EXPECT_TRUE(contagem.Aberta());
  contagem.Contar();  // the thirtieth tick
  EXPECT_EQ(contagem.Restantes(), 0);
  EXPECT_FALSE(contagem.Aberta());
  EXPECT_EQ(contagem.Resposta(), TRespostaHibernar::Sim);
  contagem.Contar();  // a late tick changes nothing
  EXPECT_EQ(contagem.Restantes(), 0);
  // The answer is final once the countdown has closed: a No that arrives after the last tick does
  // not overturn the Sim.
  contagem.ResponderNao();
  EXPECT_EQ(contagem.Resposta(), TRespostaHibernar::Sim);
}

// Three ways to end early, each on a fresh countdown. Whichever comes first closes it, and ticks
// that follow change neither the count nor the answer.
TEST(ContagemHibernar, NaoEFecharNaoHibernam) {
  TContagemHibernar nao;
  nao.Contar();
  nao.ResponderNao();
  EXPECT_FALSE(nao.Aberta());
  EXPECT_EQ(nao.Resposta(), TRespostaHibernar::Nao);
  nao.Contar();
  EXPECT_EQ(nao.Restantes(), 29);

  TContagemHibernar fechada;
  fechada.Fechar();
  EXPECT_FALSE(fechada.Aberta());
  EXPECT_EQ(fechada.Resposta(), TRespostaHibernar::Nenhuma);
  // Forty ticks are more than the 30 that would have produced a Sim, so this shows that closing
  // the window really stops the countdown.
  for (int i = 0; i < 40; ++i) fechada.Contar();
  EXPECT_EQ(fechada.Resposta(), TRespostaHibernar::Nenhuma);

  TContagemHibernar sim;
  sim.ResponderSim();
  EXPECT_EQ(sim.Resposta(), TRespostaHibernar::Sim);
  EXPECT_EQ(sim.Restantes(), 30);
}

TEST(ContagemConsole, RespostasDaEntrada) {
  struct Caso {
    std::string linha;
    TRespostaHibernar resposta;
  };
  // Answers are matched without regard to case, surrounding blanks, the accent of "Não" or a
  // carriage return left over from a CRLF line end.
  for (const Caso& c : {Caso{"s", TRespostaHibernar::Sim}, Caso{" SIM ", TRespostaHibernar::Sim},
                        Caso{"n", TRespostaHibernar::Nao}, Caso{"Não", TRespostaHibernar::Nao},
                        Caso{"nao\r", TRespostaHibernar::Nao}}) {
    TContagemHibernar contagem;
    std::ostringstream saida;
    int leituras = 0;
    // This reader stands in for standard input and hands over the answer on its first call. That
    // is why exactly one read is expected and the count is still 30. The wait it is offered may
    // not exceed one tick, or the countdown would run slow.
    auto r = ContarHibernarConsole(contagem, saida, [&](uint32_t ms, std::string& linha) {
      EXPECT_LE(ms, TContagemHibernar::kIntervaloMs);
      ++leituras;
      linha = c.linha;
      return plataforma::TLeituraEntrada::Linha;
    });
    EXPECT_EQ(r, c.resposta) << c.linha;
    EXPECT_EQ(leituras, 1);
    EXPECT_EQ(contagem.Restantes(), 30);
    EXPECT_NE(saida.str().find("Hibernar em? 30"), std::string::npos);
  }
}

#ifdef CONTAGEM_CONSOLE
namespace {
// Runs the console program and returns its answer and its countdown text joined by "|". The
// callers cut at the first "|" to compare the answer alone, and search the whole string for the
// countdown lines, which the program writes to standard error.
std::string Contar(const std::string& segundos, const std::optional<std::string>& entrada) {
  teste::Saida s = teste::Rodar(CONTAGEM_CONSOLE, {segundos}, entrada);
  EXPECT_EQ(s.codigo, 0) << s.erro;
  return s.texto + "|" + s.erro;
}
}  // namespace

// The real program reading its standard input from a pipe, one poll per tick.
TEST(ContagemConsole, PelaEntradaPadrao) {
  std::string r = Contar("30", "n\n");
  EXPECT_EQ(r.substr(0, r.find('|')), "Nao\n") << r;
  // "talvez" is neither yes nor no, so it is passed over and the next line gives the answer.
  r = Contar("30", "talvez\ns\n");
  EXPECT_EQ(r.substr(0, r.find('|')), "Sim\n") << r;
  r = Contar("30", "sim");  // the last line without its line end
  EXPECT_EQ(r.substr(0, r.find('|')), "Sim\n") << r;
  // Nobody answers (the input ends at once, as in an unattended run): the countdown says Yes.
  r = Contar("2", "");
  EXPECT_EQ(r.substr(0, r.find('|')), "Sim\n") << r;
  EXPECT_NE(r.find("Hibernar em? 2"), std::string::npos) << r;
  EXPECT_NE(r.find("Hibernar em? 1"), std::string::npos) << r;
  EXPECT_NE(r.find("Hibernar em? 0"), std::string::npos) << r;
  // An unknown word followed by the end of the input gives no answer either, so the single second
  // runs out and the result is Sim.
  r = Contar("1", "talvez\n");
  EXPECT_EQ(r.substr(0, r.find('|')), "Sim\n") << r;
}
#endif

// Only a string reply in busctl's form, the type letter s and a quoted value, yields a value.
// Another type, a missing quote, empty output or an error message yields none.
TEST(Energia, RespostaDoBusctl) {
  EXPECT_EQ(RespostaBusctl("s \"yes\"\n").value(), "yes");
  EXPECT_EQ(RespostaBusctl("s \"challenge\"").value(), "challenge");
  EXPECT_EQ(RespostaBusctl("s \"na\"").value(), "na");
  EXPECT_FALSE(RespostaBusctl(""));
  EXPECT_FALSE(RespostaBusctl("b true"));
  EXPECT_FALSE(RespostaBusctl("s yes"));
  EXPECT_FALSE(RespostaBusctl("Failed to connect to bus: No such file or directory"));
}

namespace {

// Scripted answers for logind's questions, with a record of what was asked and requested. The
// functions from Chamadas() capture this object, so it has to outlive every call made through
// them.
struct Gravador {
  std::map<std::string, std::optional<std::string>> respostas;
  std::vector<std::string> perguntas;
  std::vector<bool> pedidos;  // true = suspend
  TChamadasEnergia Chamadas() {
    TChamadasEnergia c;
    c.Perguntar = [this](const std::string& p) -> std::optional<std::string> {
      perguntas.push_back(p);
      // A question missing from the map gets the same reply as one mapped to nullopt: it could not
      // be asked.
      auto it = respostas.find(p);
      return it == respostas.end() ? std::nullopt : it->second;
    };
    c.MudarEstado = [this](bool suspender) { pedidos.push_back(suspender); };
    return c;
  }
};

}  // namespace

TEST(Energia, PermissoesPelasRespostasDoLogind) {
  // The permission flags are shared by the whole process, so the tests clear them before use and
  // again at the end.
  PermissoesEnergia() = {};
  struct Caso {
    std::optional<std::string> hibernar, suspender;
    bool h, s;
  };
  // A question that cannot be asked keeps the flag: each case starts from the one before.
  const Caso casos[] = {
      {"yes", "yes", true, true},         {"no", "challenge", false, false},
      {"yes", std::nullopt, true, false}, {std::nullopt, "yes", true, true},
      {"na", "no", false, false},         {"challenge", "yes", false, true},
  };
  // Only "yes" grants a permission; "challenge" counts as a refusal. In the third case the
  // unanswered CanSuspend keeps the false of the second, and in the fourth the unanswered
  // CanHibernate keeps the true of the third. Reordering the cases would change their expected
  // values.
  for (const auto& c : casos) {
    Gravador g;
    g.respostas = {{"CanHibernate", c.hibernar}, {"CanSuspend", c.suspender}};
    LerPermissoesEnergia(g.Chamadas());
    EXPECT_EQ(PermissoesEnergia().HibernacaoPermitida, c.h);
    EXPECT_EQ(PermissoesEnergia().SuspensaoPermitida, c.s);
    EXPECT_EQ(g.perguntas, (std::vector<std::string>{"CanHibernate", "CanSuspend"}));
    EXPECT_TRUE(g.pedidos.empty());
  }
  PermissoesEnergia() = {};
}

TEST(Energia, HibernaSomenteQuandoPermitido) {
  struct Caso {
    std::string hibernar, suspender;
    bool suspenderPedido;
    std::vector<bool> pedidos;
  };
  const Caso casos[] = {
      {"yes", "no", false, {false}}, {"no", "yes", false, {}}, {"challenge", "yes", false, {}},
      {"no", "yes", true, {true}},   {"yes", "na", true, {}},
  };
  // Each kind of request depends on its own permission, with no fallback: "no"/"yes" without
  // suspenderPedido requests nothing, although suspending would be allowed.
  for (const auto& c : casos) {
    PermissoesEnergia() = {};
    Gravador g;
    g.respostas = {{"CanHibernate", c.hibernar}, {"CanSuspend", c.suspender}};
    Hibernar(c.suspenderPedido, g.Chamadas());
    EXPECT_EQ(g.pedidos, c.pedidos) << c.hibernar << "/" << c.suspender;
  }
  // Failures never throw; what failed comes back as text.
  PermissoesEnergia() = {};
  TChamadasEnergia falha;
  falha.Perguntar = [](const std::string&) -> std::optional<std::string> { throw std::runtime_error("x"); };
  falha.MudarEstado = [](bool) { throw std::runtime_error("y"); };
  EXPECT_NO_THROW(Hibernar(false, falha));
  // With no Perguntar set, the flag stored here is what lets Hibernar reach the request, whose
  // exception text then comes back as the result.
  PermissoesEnergia().HibernacaoPermitida = true;
  TChamadasEnergia soMudar;
  soMudar.MudarEstado = [](bool) { throw std::runtime_error("y"); };
  EXPECT_EQ(Hibernar(false, soMudar), "y");
  PermissoesEnergia() = {};
}

// logind asked for real (busctl; here there is no system bus, elsewhere it answers), the power
// request recorded.
TEST(Energia, PerguntaAoLogindDeVerdade) {
  if (!teste::Tem("busctl")) GTEST_SKIP() << "busctl missing (package systemd)";
  PermissoesEnergia() = {};
  Gravador g;
  TChamadasEnergia c = ChamadasLogind();
  std::vector<std::string> perguntas;
  // The real function is copied out first; the wrapper assigned below would otherwise call itself.
  auto real = c.Perguntar;
  c.Perguntar = [&](const std::string& p) {
    auto r = real(p);
    perguntas.push_back(p + "=" + r.value_or("(sem resposta)"));
    return r;
  };
  // Replaced before Hibernar runs, so a "yes" from logind ends in the recorder. The function
  // captures g, not the temporary structure it is taken from.
  c.MudarEstado = g.Chamadas().MudarEstado;
  Hibernar(false, c);
  // Both questions are asked even though only hibernation was requested. Without a bus both go
  // unanswered, the cleared flags stay false and no request is recorded.
  ASSERT_EQ(perguntas.size(), 2u);
  EXPECT_EQ(g.pedidos.size(), PermissoesEnergia().HibernacaoPermitida ? 1u : 0u) << perguntas[0];
  EXPECT_EQ(PermissoesEnergia().HibernacaoPermitida, perguntas[0] == "CanHibernate=yes");
  PermissoesEnergia() = {};
}
