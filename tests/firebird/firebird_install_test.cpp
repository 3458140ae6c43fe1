// The installation lookup on this machine and on fixture trees, the server kind and the
// build string reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "common/firebird/FirebirdInstall.h"
#include "firebird/fb_teste.h"

using namespace nutil;
using fbteste::AmbienteTemp;
using ::testing::MatchesRegex;
namespace fs = std::filesystem;

namespace {

// Checks where an installation is found, which server kind it runs and which version its binaries
// carry. Most lookups run on small trees written to a temporary folder, whose dummy binaries hold
// little more than a build string; passing that folder as the root makes system paths such as
// /opt/firebird resolve below it. FIREBIRD belongs to the whole process, so the lookup cases set
// or clear it before calling LocalizarFirebird. Results are compared as text through Campos, while
// the later tests call LerTipoServidor and VersaoFirebirdEmbutida directly.
void Executavel(const std::string& caminho, const std::string& conteudo = "#!/bin/sh\nexit 0\n") {
  teste::Gravar(caminho, conteudo);
  // Replaces the mode with 0744, so the owner can run the file. A file written by teste::Gravar
  // alone serves as the one that is not executable.
  fs::permissions(caminho, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

std::string Binario(const std::string& marcas) {
  // The literal is split because E is a hex digit and would be read as part of the \x7f escape.
  // The length 4 covers that byte and the three letters.
  std::string b(
      "\x7f"
      "ELF",
      4);
  // Zero bytes on both sides make the reader find the text inside binary data: a 15-character
  // build string gives a file of 4 + 300 + 15 + 300 = 619 bytes.
  b += std::string(300, '\0') + marcas + std::string(300, '\0');
  return b;
}

// An installation folder of its own, as the project's packages put it in /opt/firebird.
void MontarPastaPropria(const std::string& pasta, const std::string& build, bool comFbserver) {
  Executavel(pasta + "/bin/gbak", Binario(build));
  Executavel(pasta + "/bin/gfix", Binario(build));
  Executavel(pasta + "/bin/isql", Binario(build));
  // Without this file and fb_inet_server, the kind has to come from firebird.conf.
  if (comFbserver) Executavel(pasta + "/bin/fbserver", Binario(build));
  teste::Gravar(pasta + "/lib/libfbclient.so.2", Binario(build));
  // The setting is commented out, so it must count as absent and not as Classic.
  teste::Gravar(pasta + "/firebird.conf", "#ServerMode = Classic\n");
  // The explicit length keeps the zero bytes; a plain literal would end after the first byte.
  teste::Gravar(pasta + "/firebird.msg", std::string("\x01\x00\x00\x00\x0b", 5));
  fs::create_directories(pasta + "/UDF");
}

// Every field of a lookup, one "name=value" line each, so that a comparison names the field
// that differs and a field a case leaves out must be empty.
std::string Campos(const TFirebirdInstall& i) {
  // Holds pointers into the argument, so the table is valid only while that object lives, which
  // covers this call.
  const std::pair<const char*, const std::string*> campos[] = {
      {"pasta", &i.pasta},
      {"gbak", &i.gbak},
      {"gfix", &i.gfix},
      {"isql", &i.isql},
      {"clientLib", &i.clientLib},
      {"firebirdConf", &i.firebirdConf},
      {"firebirdMsg", &i.firebirdMsg},
      {"pastaUdf", &i.pastaUdf},
      {"servidorSuper", &i.servidorSuper},
      {"servidorClassic", &i.servidorClassic},
      {"versao", &i.versao},
  };
  std::string t;
  for (const auto& [nome, valor] : campos) t += std::string(nome) + "=" + *valor + "\n";
  // The kind is printed as its enum number, so a mismatch shows a number and not a name.
  return t + "tipo=" + std::to_string(static_cast<int>(i.tipo)) + "\n";
}

}  // namespace

TEST(LocalizarFirebird, NestaMaquina) {
  AmbienteTemp semVariavel("FIREBIRD", nullptr);
  // The expectations below describe the distribution's layout only, so a machine with its own
  // installation folder is skipped.
  if (fs::exists("/opt/firebird")) GTEST_SKIP() << "this machine has /opt/firebird";
  TFirebirdInstall fb = LocalizarFirebird();
  ASSERT_TRUE(fb.Encontrada()) << "the test machine has the distribution's Firebird packages";
  std::smatch m;
  // The third group is the release folder: /usr/lib/x86_64-linux-gnu/firebird/3.0/ gives 3.0. The
  // first two groups allow lib64 and an optional architecture folder.
  ASSERT_TRUE(std::regex_match(fb.pasta, m, std::regex("/usr/lib(64)?/([^/]+/)?firebird/([0-9.]+)/")))
      << fb.pasta;
  const std::string ver = m[3];
  EXPECT_TRUE(fs::exists(fb.pasta + "plugins")) << fb.pasta;
  EXPECT_THAT(fb.gbak, MatchesRegex("/.*bin/gbak"));
  EXPECT_THAT(fb.gfix, MatchesRegex("/.*bin/gfix"));
  EXPECT_THAT(fb.isql, MatchesRegex("/.*bin/isql-fb"));
  EXPECT_EQ(fb.firebirdConf, "/etc/firebird/" + ver + "/firebird.conf");
  EXPECT_EQ(fb.firebirdMsg, fb.pasta + "firebird.msg");
  EXPECT_TRUE(fs::exists(fb.firebirdMsg));
  EXPECT_EQ(fb.pastaUdf, fb.pasta + "UDF/");
  EXPECT_TRUE(fs::is_directory(fb.pastaUdf));
  EXPECT_THAT(fb.clientLib, MatchesRegex("/.*/libfbclient\\.so\\.2"));
  EXPECT_TRUE(fs::exists(fb.clientLib));
  // Neither server executable is expected from the packages, so the kind at the end comes from
  // firebird.conf.
  EXPECT_EQ(fb.servidorSuper, "");
  EXPECT_EQ(fb.servidorClassic, "");
  // The folder gives two numbers and the build string adds two more, as 3.0 grows to 3.0.11.33637.
  EXPECT_THAT(fb.versao, MatchesRegex(ver + "\\.[0-9]+\\.[0-9]+"));
  // The tools of the packages come from the same release as the client library.
  EXPECT_EQ(VersaoFirebirdEmbutida(fb.gbak), fb.versao);
  EXPECT_EQ(VersaoFirebirdEmbutida(fb.gfix), fb.versao);
  EXPECT_EQ(fb.tipo, TTipoServidor::SuperServer);  // the packages' firebird.conf leaves the default
}

TEST(LocalizarFirebird, VariavelFirebirdVemPrimeiro) {
  teste::PastaTemp t;
  // The binaries carry two build strings; only the one whose number agrees with the release name,
  // 2.5.9.27139, may become the version.
  MontarPastaPropria(t / "instalada", "LI-V6.3.9.27139 Firebird 2.5..LI-V2.5.9.27139 Firebird 2.5", true);
  // Also an /opt/firebird under raiz: the variable wins over it.
  MontarPastaPropria(t / "raiz/opt/firebird", "LI-V3.0.1.1 Firebird 3.0", false);
  AmbienteTemp var("FIREBIRD", (t / "instalada").c_str());
  TFirebirdInstall fb = LocalizarFirebird(t / "raiz");
  // The variable is set without a final slash, yet the folder found must end in one.
  const std::string p = t / "instalada/";
  // servidorClassic is left out and so must be empty.
  EXPECT_EQ(Campos(fb), Campos({.pasta = p,
                                .gbak = p + "bin/gbak",
                                .gfix = p + "bin/gfix",
                                .isql = p + "bin/isql",
                                .clientLib = p + "lib/libfbclient.so.2",
                                .firebirdConf = p + "firebird.conf",
                                .firebirdMsg = p + "firebird.msg",
                                .pastaUdf = p + "UDF/",
                                .servidorSuper = p + "bin/fbserver",
                                .tipo = TTipoServidor::SuperServer,
                                .versao = "2.5.9.27139"}));
}

TEST(LocalizarFirebird, OptFirebirdSobARaiz) {
  teste::PastaTemp t;
  const std::string p = t / "raiz/opt/firebird/";
  Executavel(p + "bin/gbak", Binario("LI-V3.0.10.33601 Firebird 3.0"));
  Executavel(p + "bin/fb_inet_server");
  // Written without execute permission, so gfix must stay empty in the result although the file
  // exists.
  teste::Gravar(p + "bin/gfix", "not executable");
  teste::Gravar(p + "lib/libfbclient.so.2", Binario("LI-V3.0.10.33601 Firebird 3.0"));
  // Says Super while the executable above means Classic, so the expected kind shows which one
  // decides.
  teste::Gravar(p + "firebird.conf", "ServerMode = Super\n");
  // The lower-case name is accepted too, and the result keeps the spelling found on disk.
  fs::create_directories(p + "udf");
  AmbienteTemp semVariavel("FIREBIRD", nullptr);
  TFirebirdInstall fb = LocalizarFirebird(t / "raiz");
  // gfix is not executable; isql is missing, and PATH is not searched for a layout with bin/;
  // the executable decides the kind before ServerMode.
  EXPECT_EQ(Campos(fb), Campos({.pasta = p,
                                .gbak = p + "bin/gbak",
                                .clientLib = p + "lib/libfbclient.so.2",
                                .firebirdConf = p + "firebird.conf",
                                .pastaUdf = p + "udf/",
                                .servidorClassic = p + "bin/fb_inet_server",
                                .tipo = TTipoServidor::Classic,
                                .versao = "3.0.10.33601"}));
}

TEST(LocalizarFirebird, VariavelQueNaoNomeiaUmaPastaEhUmErro) {
  // Another installation is there, and the system's too: neither is used in place of the one
  // that was asked for.
  teste::PastaTemp t;
  MontarPastaPropria(t / "raiz/opt/firebird", "LI-V3.0.1.1 Firebird 3.0", false);
  teste::Gravar(t / "arquivo", "x");
  const struct {
    std::string valor, motivo;
  } casos[] = {
      {t / "nao-existe",
       "A pasta da instalação do Firebird indicada em FIREBIRD não existe: " + (t / "nao-existe")},
      {t / "arquivo", "A instalação do Firebird indicada em FIREBIRD não é uma pasta: " + (t / "arquivo")},
  };
  for (const auto& c : casos) {
    // Made anew on each pass and undone at its end, so one case's value does not reach the next.
    AmbienteTemp var("FIREBIRD", c.valor.c_str());
    EXPECT_EQ(ProblemaVariavelFirebird(), c.motivo);
    // An empty root stands for the real system. The error must come in both, even though the first
    // has a complete installation.
    for (const std::string& raiz : {t / "raiz", std::string()}) {
      try {
        LocalizarFirebird(raiz);
        // Not fatal, so the remaining combinations still run.
        ADD_FAILURE() << c.valor << " under " << raiz << " was accepted";
      } catch (const TErroInstalacaoFirebird& e) {
        EXPECT_EQ(e.what(), c.motivo);
      }
    }
  }
  AmbienteTemp semVariavel("FIREBIRD", nullptr);
  EXPECT_EQ(ProblemaVariavelFirebird(), "");
  // The same tree is accepted once the variable is gone, so the refusals above came from the
  // variable alone.
  EXPECT_EQ(LocalizarFirebird(t / "raiz").pasta, t / "raiz/opt/firebird/");
}

TEST(LocalizarFirebird, LayoutDaDistribuicaoSobARaiz) {
  teste::PastaTemp t;
  const std::string r = t / "raiz";
  const std::string libs = r + "/usr/lib/x86_64-linux-gnu/";
  const std::string p = libs + "firebird/3.0/";
  teste::Gravar(p + "firebird.msg", "msg");
  // Holds a different mode from the file under /etc, so the expected Classic shows that the /etc
  // copy was read.
  teste::Gravar(p + "firebird.conf", "ServerMode = Super\n");  // stands for the link to /etc
  fs::create_directories(p + "UDF");
  fs::create_directories(p + "plugins");
  fs::create_directories(libs + "firebird/2.5/UDF");  // an older release loses
  // A folder whose name is not a version must not be taken for a release.
  fs::create_directories(r + "/usr/lib/firebird/not-a-version");
  teste::Gravar(libs + "libfbclient.so.2",
                Binario("LI-V6.3.10.33601 Firebird 3.0..LI-V3.0.10.33601 Firebird 3.0"));
  // The first line is a comment and must be ignored; the second sets the mode.
  teste::Gravar(r + "/etc/firebird/3.0/firebird.conf", "# ServerMode = Super\nServerMode = Classic\n");
  Executavel(r + "/usr/bin/gbak");
  Executavel(r + "/usr/bin/gfix");
  Executavel(r + "/usr/bin/isql-fb");
  Executavel(r + "/usr/bin/isql");  // unixODBC's name: not taken
  AmbienteTemp semVariavel("FIREBIRD", nullptr);
  // Mixes a relative entry, a missing folder and real ones. The tools must come from usr/bin below
  // the test root, never from the machine's own /usr/bin.
  AmbienteTemp path("PATH", "relativo/bin:/nada:/usr/bin:/bin");
  TFirebirdInstall fb = LocalizarFirebird(r);
  EXPECT_EQ(Campos(fb), Campos({.pasta = p,
                                .gbak = r + "/usr/bin/gbak",
                                .gfix = r + "/usr/bin/gfix",
                                .isql = r + "/usr/bin/isql-fb",
                                .clientLib = libs + "libfbclient.so.2",
                                .firebirdConf = r + "/etc/firebird/3.0/firebird.conf",
                                .firebirdMsg = p + "firebird.msg",
                                .pastaUdf = p + "UDF/",
                                .tipo = TTipoServidor::Classic,
                                .versao = "3.0.10.33601"}));
}

TEST(LocalizarFirebird, NadaInstalado) {
  teste::PastaTemp t;
  // The library folder exists but is empty, so the search runs through it and ends with an empty
  // result, not an exception.
  fs::create_directories(t / "raiz/usr/lib/x86_64-linux-gnu");
  AmbienteTemp semVariavel("FIREBIRD", nullptr);
  TFirebirdInstall fb = LocalizarFirebird(t / "raiz");
  EXPECT_FALSE(fb.Encontrada());
  EXPECT_EQ(fb.gbak, "");
  EXPECT_EQ(fb.versao, "");
  EXPECT_EQ(fb.tipo, TTipoServidor::Desconhecido);
}

TEST(FirebirdTipoServidor, PeloServerMode) {
  teste::PastaTemp t;
  TFirebirdInstall fb;
  fb.firebirdConf = t / "firebird.conf";
  // The version matters here: a missing ServerMode means SuperServer only from Firebird 3 on.
  fb.versao = "3.0.11.33637";
  // The rows cover the older mode names, any letter case, loose spaces, a trailing comment, a CRLF
  // ending and a last line without a newline. When the setting is repeated the last one wins, a
  // commented or absent one gives the default, and an unknown word gives Desconhecido.
  struct Caso {
    const char* conf;
    TTipoServidor tipo;
  } casos[] = {
      {"ServerMode = Super\n", TTipoServidor::SuperServer},
      {"ServerMode=ThreadedDedicated\n", TTipoServidor::SuperServer},
      {"  servermode =   superclassic  # comment\n", TTipoServidor::SuperClassic},
      {"ServerMode = ThreadedShared\r\n", TTipoServidor::SuperClassic},
      {"ServerMode = Classic\n", TTipoServidor::Classic},
      {"ServerMode = MultiProcess\n", TTipoServidor::Classic},
      {"ServerMode = Classic\nServerMode = Super\n", TTipoServidor::SuperServer},
      {"#ServerMode = Classic\n", TTipoServidor::SuperServer},
      {"", TTipoServidor::SuperServer},
      {"ServerMode = Qualquer\n", TTipoServidor::Desconhecido},
      {"RemoteServicePort = 3051\n# ServerMode = Classic\nServerMode = SuperClassic",
       TTipoServidor::SuperClassic},
  };
  for (const auto& c : casos) {
    teste::Gravar(fb.firebirdConf, c.conf);
    EXPECT_EQ(LerTipoServidor(fb), c.tipo) << c.conf;
  }
  // The same empty file gave SuperServer in the table; with version 2.5.9 it must give
  // Desconhecido.
  teste::Gravar(fb.firebirdConf, "");
  fb.versao = "2.5.9.27139";  // no ServerMode before Firebird 3
  EXPECT_EQ(LerTipoServidor(fb), TTipoServidor::Desconhecido);
  // A missing file differs from an empty one: even for version 3 no default is assumed.
  fb.firebirdConf = t / "falta.conf";
  fb.versao = "3.0.11.33637";
  EXPECT_EQ(LerTipoServidor(fb), TTipoServidor::Desconhecido);
}

TEST(FirebirdTipoServidor, ExecutaveisDecidemAntes) {
  teste::PastaTemp t;
  TFirebirdInstall fb;
  fb.firebirdConf = t / "firebird.conf";
  // SuperClassic matches neither executable, so each result below shows which source decided.
  teste::Gravar(fb.firebirdConf, "ServerMode = SuperClassic\n");
  fb.servidorClassic = t / "bin/fb_inet_server";
  fb.servidorSuper = t / "bin/fbserver";
  EXPECT_EQ(LerTipoServidor(fb), TTipoServidor::SuperClassic);  // neither file exists
  // Existence is enough here; the file is not executable.
  teste::Gravar(fb.servidorClassic, "x");
  EXPECT_EQ(LerTipoServidor(fb), TTipoServidor::Classic);
  // Now both executables exist, and fbserver wins over fb_inet_server.
  teste::Gravar(fb.servidorSuper, "x");
  EXPECT_EQ(LerTipoServidor(fb), TTipoServidor::SuperServer);
}

TEST(VersaoFirebirdEmbutida, LeOBuildString) {
  using namespace std::string_literals;
  teste::PastaTemp t;
  // Each call overwrites the same file, so only the latest content is ever read.
  auto Versao = [&](const std::string& conteudo) {
    teste::Gravar(t / "bin", conteudo);
    return VersaoFirebirdEmbutida(t / "bin");
  };
  EXPECT_EQ(Versao(Binario("LI-V3.0.11.33637 Firebird 3.0")), "3.0.11.33637");
  // The InterBase-style string comes first in the client library; the release name decides.
  EXPECT_EQ(Versao(Binario("LI-V6.3.11.3363737 Firebird 3.0\0LI-V3.0.11.33637 Firebird 3.0"s)),
            "3.0.11.33637");
  // The prefix may name another platform, and a T may take the place of the V.
  EXPECT_EQ(Versao(Binario("WI-T4.0.0.1963 Firebird 4.0 Release Candidate 1")), "4.0.0.1963");
  EXPECT_EQ(Versao(Binario("LI-V2.1.7.18553")), "2.1.7.18553");     // no release name
  EXPECT_EQ(Versao(Binario("LI-V6.3.11.33637 Firebird 3.0")), "");  // only the InterBase one
  // The first string has only three numbers and the second lacks the platform prefix, so neither
  // counts and they must not be joined.
  EXPECT_EQ(Versao(Binario("LI-V3.0.11 Firebird 3.0 and V3.0.11.1")), "");
  EXPECT_EQ(Versao(""), "");
  // A missing file gives an empty version, as an empty one does, and does not throw.
  EXPECT_EQ(VersaoFirebirdEmbutida(t / "nao-existe"), "");
  // Strings across the boundaries of the reader's blocks.
  for (size_t antes : {65536 - 40, 65536 - 20, 65536 - 5, 65536 + 3, 3 * 65536 - 17}) {
    std::string b(antes, '\0');
    b += "LI-V3.0.9.33560 Firebird 3.0";
    EXPECT_EQ(Versao(b), "3.0.9.33560") << antes;
  }
  // At the very end of the file.
  EXPECT_EQ(Versao(std::string(65536 - 10, '\0') + "LI-V3.0.9.1"), "3.0.9.1");
}
