// Unit names, ExecStart words and unit files checked against systemd's own tools:
// systemd-escape for the names, systemd-analyze verify for the files.
#include <gtest/gtest.h>

#include <filesystem>

#include "backup/system/Agendamento.h"
#include "backup/system/UnidadeSystemd.h"
#include "system/auxiliar.h"

using namespace velbrak;

namespace {

// Each name is built from a C literal and passed on as a program argument, so an entry cannot hold
// a NUL byte. The pair "a-b" and "a/b" matters: systemd-escape writes "/" as "-", so a real "-"
// has to become \x2d or the two names would collide.
const std::vector<std::string> kNomes = {
    "noite",  "Meu Job",     ".oculto", "a-b",     "a\\b", "ação diária", "x:y_z.w", "a/b",  "~!@#$%^&*()",
    "tab\tx", "linha\nnova", "back.up", "-começo", "ÇÃO",  "'aspas\"",    "a..b.",   "100%", "\x7f"};

}  // namespace

TEST(UnidadeSystemd, EscapaComoOSystemdEscape) {
  if (!teste::Tem("systemd-escape")) GTEST_SKIP() << "systemd-escape missing (package systemd)";
  for (const auto& nome : kNomes) {
    // The "--" ends the options; without it "-começo" would be read as switches.
    teste::Saida s = teste::Rodar("systemd-escape", {"--", nome});
    ASSERT_EQ(s.codigo, 0) << nome << ": " << s.erro;
    // Dropping every trailing newline loses nothing here, because a newline inside a name comes
    // out escaped as \x0a.
    std::string esperado = s.texto;
    while (!esperado.empty() && esperado.back() == '\n') esperado.pop_back();
    EXPECT_EQ(EscaparNomeSystemd(nome), esperado) << nome;

    // And back, as systemd-escape --unescape reads it ("/" comes back for "-").
    teste::Saida u = teste::Rodar("systemd-escape", {"--unescape", "--", esperado});
    ASSERT_EQ(u.codigo, 0) << esperado << ": " << u.erro;
    std::string volta = u.texto;
    // Only one newline goes this time: the unescaped text may hold raw newlines that belong to the
    // name.
    if (!volta.empty() && volta.back() == '\n') volta.pop_back();
    auto nossa = DesescaparNomeSystemd(esperado);
    // An ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(nossa.has_value()) << esperado;
    EXPECT_EQ(*nossa, volta) << esperado;
  }
}

// An escape is a backslash, "x" and two hex digits. The cases break it at each point: nothing
// after the backslash, no digit, one digit, another letter than "x", and a digit that is not hex.
TEST(UnidadeSystemd, EscapeQuebradoNaoVolta) {
  for (const char* t : {"a\\", "a\\x", "a\\x2", "a\\y20", "a\\xg0"})
    EXPECT_FALSE(DesescaparNomeSystemd(t)) << t;
  // Upper-case hex is read too, and exactly two digits are taken: \x2D gives "-", and the "b"
  // after it stays a letter although it is also a hex digit.
  EXPECT_EQ(DesescaparNomeSystemd("a\\x2Db").value(), "a-b");
}

TEST(UnidadeSystemd, PalavrasDoExecStart) {
  struct Caso {
    // An empty programa marks a path that must be refused as the program, though it can still be
    // quoted as an argument.
    std::string entrada, argumento, programa;
  };
  // "%" is doubled in both forms because systemd expands specifiers in both. "$" is doubled only
  // in arguments: variables are not expanded in the program's path, where "$$" would stay as two
  // characters.
  const Caso casos[] = {
      {"/home/u/Meus Jobs/noite.vqx", "\"/home/u/Meus Jobs/noite.vqx\"", "\"/home/u/Meus Jobs/noite.vqx\""},
      {"/j/100%.vqx", "\"/j/100%%.vqx\"", "\"/j/100%%.vqx\""},
      {"/j/$HOME.vqx", "\"/j/$$HOME.vqx\"", "\"/j/$HOME.vqx\""},
      {"/j/a\"b\\c.vqx", "\"/j/a\\\"b\\\\c.vqx\"", ""},
      {"/j/l\nn\t.vqx", "\"/j/l\\x0an\\x09.vqx\"", ""},
      {"/j/ação 'x'.vqx", "\"/j/ação 'x'.vqx\"", ""},
      {"/auto", "\"/auto\"", "\"/auto\""},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(CitarArgumentoSystemd(c.entrada), c.argumento) << c.entrada;
    if (!c.programa.empty()) {
      EXPECT_EQ(ProblemaProgramaSystemd(c.entrada), "") << c.entrada;
      EXPECT_EQ(CitarProgramaSystemd(c.entrada), c.programa) << c.entrada;
    } else {
      EXPECT_NE(ProblemaProgramaSystemd(c.entrada), "") << c.entrada;
    }
  }
  // A program needs an absolute path, and one that ends in "/" names a folder.
  EXPECT_NE(ProblemaProgramaSystemd("velbrak"), "");
  EXPECT_NE(ProblemaProgramaSystemd("/opt/velbrak/"), "");
  // A plain value gets no quotes, even with a blank in it; only "%" is doubled.
  EXPECT_EQ(ValorSystemd("backup corvane"), "backup corvane");
  EXPECT_EQ(ValorSystemd("/opt/100%/"), "/opt/100%%/");
}

TEST(UnidadeSystemd, PastaDoUsuario) {
  teste::Ambiente amb;
  amb.Definir("XDG_CONFIG_HOME", "/tmp/cfg x/");
  EXPECT_EQ(PastaUnidadesUsuario(), "/tmp/cfg x/systemd/user");
  // A relative XDG_CONFIG_HOME is ignored, with the same result as having none.
  amb.Definir("XDG_CONFIG_HOME", "relativa");
  EXPECT_EQ(PastaUnidadesUsuario(), plataforma::PastaPessoal() + "/.config/systemd/user");
  amb.Definir("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(PastaUnidadesUsuario(), plataforma::PastaPessoal() + "/.config/systemd/user");
}

// The daily service names the site's failure unit only once the site has installed its template.
TEST(UnidadeSystemd, FalhaVaiParaOModeloDoSite) {
  for (const char* pasta : {"/etc/systemd/user", "/usr/local/lib/systemd/user", "/usr/lib/systemd/user"})
    if (plataforma::ArquivoExiste(std::string(pasta) + "/" + kModeloFalha))
      GTEST_SKIP() << "this machine has one in " << pasta;
  teste::PastaTemp temp;
  teste::Ambiente amb;
  amb.Definir("XDG_CONFIG_HOME", temp / "cfg");
  // This must follow the change of XDG_CONFIG_HOME, since PastaUnidadesUsuario reads it to build
  // the path.
  DefinirEscopoUnidades(TEscopoUnidades{false, PastaUnidadesUsuario()});
  EXPECT_EQ(UnidadeDeFalha(), "");
  EXPECT_EQ(TextoService("b", "/srv", "/usr/bin/velbrak", {"/auto"}).find("OnFailure"), std::string::npos);
  teste::Escrever(temp / "cfg/systemd/user/velbrak-falha@.service",
                  "[Service]\nType=oneshot\nExecStart=/bin/true %i\n");
  // "%n" stays unexpanded: systemd replaces it with the name of the unit that failed, which the
  // template receives as %i.
  EXPECT_EQ(UnidadeDeFalha(), "velbrak-falha@%n.service");
  const std::string t = TextoService("b", "/srv", "/usr/bin/velbrak", {"/auto"}, UnidadeDeFalha());
  // rfind from position 0 can match only at the start, so this checks the whole opening, with
  // OnFailure inside [Unit].
  EXPECT_EQ(t.rfind("[Unit]\nDescription=b\nOnFailure=velbrak-falha@%n.service\n\n[Service]\n", 0), 0u) << t;
  // System units (root) look in the system's folders, never in a user's.
  DefinirEscopoUnidades(TEscopoUnidades{true, temp / "sistema"});
  if (!plataforma::ArquivoExiste("/usr/local/lib/systemd/system/" + std::string(kModeloFalha)) &&
      !plataforma::ArquivoExiste("/usr/lib/systemd/system/" + std::string(kModeloFalha))) {
    // The template written for the user above still exists, so an empty answer shows that the
    // system scope ignores it.
    EXPECT_EQ(UnidadeDeFalha(), "");
    teste::Escrever(temp / "sistema/velbrak-falha@.service",
                    "[Service]\nType=oneshot\nExecStart=/bin/true %i\n");
    EXPECT_EQ(UnidadeDeFalha(), "velbrak-falha@%n.service");
  }
  // The scope outlives this test's objects; left set, it would point later tests at the temporary
  // folder.
  DefinirEscopoUnidades(std::nullopt);
}

// systemd reads the program back from the service file: verify finds it only when the words
// decode to the real path (blanks, "%", "$" and accents in it), and it refuses nothing else.
TEST(UnidadeSystemd, ArquivosPassamNoVerify) {
  if (!teste::Tem("systemd-analyze")) GTEST_SKIP() << "systemd-analyze missing (package systemd)";
  teste::PastaTemp temp;
  const std::string pasta = temp / "programa 100% $x ção";
  std::filesystem::create_directories(pasta);
  const std::string programa = pasta + "/velbrak";
  teste::Escrever(programa, "#!/bin/sh\nexit 0\n");
  // verify also refuses a program that is not executable.
  std::filesystem::permissions(programa, std::filesystem::perms::owner_all);

  const std::string unidades = temp / "unidades";
  std::filesystem::create_directories(unidades);
  TAgendamento a;
  a.Inicio = TDataHora{2026, 1, 30, 12, 10};
  a.IntervaloDias = 3;
  // The quotes in "100% \"n\".vqx" are allowed here because it is an argument; in the program's
  // path they would be refused.
  teste::Escrever(unidades + "/velbrak-t.service",
                  TextoService("backup corvane", pasta, programa, {"/j/Meus $Jobs/100% \"n\".vqx", "/auto"}));
  teste::Escrever(unidades + "/velbrak-t.timer", TextoTimer(a, "backup corvane", TDataHora{2026, 1, 1}));
  teste::Saida s = teste::Rodar("systemd-analyze",
                                {"verify", unidades + "/velbrak-t.timer", unidades + "/velbrak-t.service"});
  EXPECT_EQ(s.codigo, 0) << s.texto << s.erro;
  // verify may print warnings and still exit with 0, so silence is checked as well.
  EXPECT_EQ(s.texto + s.erro, "");

  // The same service with a program that is not there is refused: verify does read the path.
  teste::Escrever(unidades + "/velbrak-t.service",
                  TextoService("backup corvane", pasta, programa + "-outro", {"/auto"}));
  s = teste::Rodar("systemd-analyze", {"verify", unidades + "/velbrak-t.service"});
  EXPECT_NE(s.codigo, 0);
  // The message must hold the decoded path, with its single "%" and "$", which ties the refusal to
  // the missing program and not to some other error.
  EXPECT_NE((s.texto + s.erro).find(programa + "-outro"), std::string::npos) << s.texto << s.erro;
}
