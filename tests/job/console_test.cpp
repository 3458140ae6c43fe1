// The command line of velbrak and its console commands, in the process and through the real
// program.
#include <gtest/gtest.h>

#include <sstream>

#include "backup/job/ArquivoJob.h"
#include "backup/job/ConsoleVelbrak.h"
#include "backup/job/Cripto.h"
#include "job/auxiliar.h"

using namespace velbrak;
using V = std::vector<std::string>;

TEST(LinhaVelbrak, OpcoesSaemAntesDasRegrasDoInicio) {
  struct Caso {
    V args;
    bool console;
    TComandoConsole comando;
    V operandos, argumentos;
  } casos[] = {
      {{}, false, TComandoConsole::Nenhum, {}, {}},
      {{"j.vqx", "/auto", "--console"}, true, TComandoConsole::Nenhum, {}, {"j.vqx", "/auto"}},
      {{"--console", "j.vqx", "/auto", "/restore"}, true, TComandoConsole::Nenhum, {}, {"j.vqx", "/auto", "/restore"}},
      {{"j.vqx", "--mostrar"}, false, TComandoConsole::Mostrar, {}, {"j.vqx"}},
      {{"j.vqx", "--definir", "EditHost=h", "CheckBoxHibernar=1", "--console"}, true, TComandoConsole::Definir,
       {"EditHost=h", "CheckBoxHibernar=1"}, {"j.vqx"}},
      {{"j.vqx", "--definir", "MemoBackup=a\nb=c"}, false, TComandoConsole::Definir, {"MemoBackup=a\nb=c"}, {"j.vqx"}},
      {{"j.vqx", "--definir-senha", "EditSenhaZip"}, false, TComandoConsole::DefinirSenha, {"EditSenhaZip"}, {"j.vqx"}},
      {{"j.vqx", "--adicionar-base", "srv", "3050", "/d/b.fdb", "SYSDBA"}, false, TComandoConsole::AdicionarBase,
       {"srv", "3050", "/d/b.fdb", "SYSDBA"}, {"j.vqx"}},
      {{"j.vqx", "--adicionar-base", "", "", "/d/b.fdb", "SYSDBA"}, false, TComandoConsole::AdicionarBase,
       {"", "", "/d/b.fdb", "SYSDBA"}, {"j.vqx"}},
      {{"--remover-base", "2", "j.vqx"}, false, TComandoConsole::RemoverBase, {"2"}, {"j.vqx"}},
      {{"--mostrar"}, false, TComandoConsole::Mostrar, {}, {}},  // the default job file
      {{"--help"}, false, TComandoConsole::Ajuda, {}, {}},
      {{"--version", "--console"}, true, TComandoConsole::Versao, {}, {}},
  };
  for (const auto& c : casos) {
    auto r = AnalisarLinhaVelbrak(c.args);
    std::string nome = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(r.Console, c.console) << nome;
    EXPECT_EQ(r.Comando, c.comando) << nome;
    EXPECT_EQ(r.Operandos, c.operandos) << nome;
    EXPECT_EQ(r.Argumentos, c.argumentos) << nome;
  }
}

TEST(LinhaVelbrak, ErrosDeUso) {
  const V ruins[] = {
      {"--desconhecida"},
      {"j.vqx", "--definir"},
      {"j.vqx", "--definir", "SemIgual"},
      {"j.vqx", "--definir", "=x"},
      {"j.vqx", "--definir", "Inexistente=1"},
      {"j.vqx", "--definir", "EditSenhaZip=segredo"},  // passwords never on the command line
      {"j.vqx", "--definir", "CheckBoxHibernar=sim"},
      {"j.vqx", "--definir", "PageControl1=2"},
      {"j.vqx", "--definir", "EditHost=a\tb"},
      {"j.vqx", "--definir-senha"},
      {"j.vqx", "--definir-senha", "EditHost"},
      {"j.vqx", "--adicionar-base", "srv", "3050", "/d/b.fdb"},
      {"j.vqx", "--adicionar-base", "srv", "3050", "/d/b\n.fdb", "SYSDBA"},
      {"j.vqx", "--remover-base"},
      {"j.vqx", "--remover-base", "-1"},
      {"j.vqx", "--remover-base", "um"},
      {"j.vqx", "--remover-base", "$1"},
      {"j.vqx", "--mostrar", "--remover-base", "0"},  // one command at a time
      {"j.vqx", "extra", "--mostrar"},
      {"j.vqx", "--definir=EditHost=x"},
      {"--"},
  };
  for (const auto& a : ruins) {
    std::string nome;
    for (const auto& s : a) nome += s + " ";
    EXPECT_THROW(AnalisarLinhaVelbrak(a), TErroUso) << nome;
  }
}

TEST(LinhaVelbrak, EscolhaDoConsole) {
  // Which displays answer here: the X server ":0" and the Wayland socket "wayland-0".
  const TSondaTela sonda{[](const std::string& d) { return d == ":0"; },
                         [](const std::string& w) { return w == "wayland-0"; }};
  struct Caso {
    std::vector<std::pair<std::string, std::string>> ambiente;
    bool tela;
  } casos[] = {
      {{}, false},
      {{{"DISPLAY", ":0"}}, true},
      {{{"DISPLAY", ":99"}}, false},  // named, but no server there
      {{{"DISPLAY", ":99"}, {"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {{{"WAYLAND_DISPLAY", "wayland-9"}}, false},
      {{{"QT_QPA_PLATFORM", "offscreen"}}, true},
      {{{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ":99"}}, true},
      {{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":99"}}, false},
      {{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":0"}}, true},
      {{{"QT_QPA_PLATFORM", "xcb:nograb"}, {"DISPLAY", ":0"}}, true},
      {{{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":0"}}, false},
      {{{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":0"}}, true},
      {{{"DISPLAY", ""}}, false},
      {{{"TERM", "xterm"}}, false},
  };
  for (const auto& c : casos) {
    auto var = [&](const std::string& n) {
      for (const auto& [k, v] : c.ambiente)
        if (k == n) return v;
      return std::string();
    };
    std::string nome;
    for (const auto& [k, v] : c.ambiente) nome += k + "=" + v + " ";
    EXPECT_EQ(TelaDisponivel(var, sonda), c.tela) << nome;
  }
  EXPECT_TRUE(UsarConsole(AnalisarLinhaVelbrak({}), false));
  EXPECT_FALSE(UsarConsole(AnalisarLinhaVelbrak({}), true));
  EXPECT_TRUE(UsarConsole(AnalisarLinhaVelbrak({"j.vqx", "--console"}), true));
}

TEST(LinhaVelbrak, QuebrasDeLinhaNosValores) {
  struct Caso {
    const char *digitado, *valor;
  } casos[] = {
      {"/srv/a/\\n/srv/b/", "/srv/a/\r\n/srv/b/"},
      {"/srv/a/\n/srv/b/", "/srv/a/\r\n/srv/b/"},
      {"/srv/a/\r\n/srv/b/", "/srv/a/\r\n/srv/b/"},
      {"C:\\\\n.txt", "C:\\n.txt"},                   // "\\n": a backslash and n
      {"\\\\servidor\\pasta", "\\\\servidor\\pasta"},  // other backslashes stay
      {"a\\n", "a\r\n"},
      {"", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(ValorDaLinhaDeComando(c.digitado), c.valor) << c.digitado;
}

namespace {

struct Console {
  nutil::InteracaoRoteiro ui;
  TnBackup s{ui};
  std::ostringstream saida, erro;
  int Rodar(const V& args, const std::string& entrada = {}) {
    std::istringstream in(entrada);
    saida.str("");
    erro.str("");
    TnBackup nova(ui);
    nova.FCaminhoPrograma = s.FCaminhoPrograma;
    return ExecutarVelbrak(AnalisarLinhaVelbrak(args), nova, in, saida, erro, false);
  }
};

}  // namespace

TEST(ConsoleVelbrak, EdicaoCompletaDeUmJob) {
  teste::PastaTemp temp;
  Console c;
  c.s.FCaminhoPrograma = temp / "velbrak";
  const std::string job = temp / "j.vqx";
  // A missing job file starts from the defaults (one default entry), as the window would.
  ASSERT_EQ(c.Rodar({job, "--definir", "EditHost=ftp.local", "MemoBackup=/srv/a/\n/srv/b/", "CheckBoxUsar7Zip=1"}), 0)
      << c.erro.str();
  ASSERT_EQ(c.Rodar({job, "--definir-senha", "EditSenhaZip"}, "z1p\xc3\xa7\n"), 0) << c.erro.str();
  ASSERT_EQ(c.Rodar({job, "--adicionar-base", "", "", "/dados/b.fdb", "ana"}, "pw\r\n"), 0) << c.erro.str();
  ASSERT_EQ(c.Rodar({job, "--remover-base", "0"}), 0) << c.erro.str();

  auto ini = TIniMemoria::Ler(job);
  EXPECT_EQ(ini.LerTexto("nfrmBackup", "EditHost"), "ftp.local");
  EXPECT_EQ(ini.LerTexto("nfrmBackup", "MemoBackup"), "/srv/a/{#13#10}/srv/b/");
  EXPECT_EQ(ini.LerTexto("nfrmBackup", "CheckBoxUsar7Zip"), "1");
  EXPECT_EQ(ini.LerTexto("nfrmBackup", "EditSenhaZip"), Criptografar("z1p\xe7"));
  EXPECT_EQ(ini.Secoes(), (V{"nfrmBackup", "fb_0"}));
  EXPECT_EQ(ini.LerTexto("fb_0", "EditBase"), "/dados/b.fdb");
  EXPECT_EQ(ini.LerTexto("fb_0", "EditUser"), "ana");
  EXPECT_EQ(ini.LerTexto("fb_0", "EditSenha"), Criptografar("pw"));
  EXPECT_EQ(c.erro.str().find("pw"), std::string::npos);

  ASSERT_EQ(c.Rodar({job, "--mostrar"}), 0);
  const std::string t = c.saida.str();
  EXPECT_NE(t.find("[nfrmBackup]\nMemoLinhaComando=\nMemoBackup=/srv/a/\n\t/srv/b/\n"), std::string::npos) << t;
  EXPECT_NE(t.find("\nEditSenhaZip=****\n"), std::string::npos);
  EXPECT_NE(t.find("\nEditSenhaServidor=\n"), std::string::npos);
  EXPECT_NE(t.find("\nPageControl1=1\n"), std::string::npos);
  EXPECT_NE(t.find("[fb_0]\nEditServidor=\nEditPorta=\nEditBase=/dados/b.fdb\nEditUser=ana\nEditSenha=****\n"),
            std::string::npos) << t;
  EXPECT_EQ(t.find("z1p"), std::string::npos);
  EXPECT_EQ(t.find("pw"), std::string::npos);
}

TEST(ConsoleVelbrak, ValoresRuinsNaoGravamNada) {
  teste::PastaTemp temp;
  Console c;
  c.s.FCaminhoPrograma = temp / "velbrak";
  const std::string job = temp / "j.vqx";
  EXPECT_EQ(c.Rodar({job, "--remover-base", "3"}), 2);        // the default job has one entry
  EXPECT_EQ(c.Rodar({job, "--definir-senha", "EditEmailSenha"}, ""), 2);  // no password on input
  EXPECT_EQ(c.Rodar({job, "--adicionar-base", "s", "1", "b", "u"}, ""), 2);
  EXPECT_FALSE(plataforma::CaminhoExiste(job));
  // A job file that cannot be written: a failure, reported.
  EXPECT_EQ(c.Rodar({temp / "falta/j.vqx", "--definir", "EditHost=x"}), 1);
  EXPECT_NE(c.erro.str().find("falta/j.vqx"), std::string::npos);
}

TEST(ConsoleVelbrak, InicioSemJanela) {
  teste::PastaTemp temp;
  Console c;
  c.s.FCaminhoPrograma = temp / "velbrak";
  EXPECT_EQ(c.Rodar({temp / "j.vqx", "/auto"}), 1);  // no run in this build yet
  EXPECT_EQ(c.ui.Contar("Erro: A execução do backup não está disponível"), 1);
  EXPECT_EQ(c.Rodar({temp / "j.vqx"}), 0);
  EXPECT_NE(c.erro.str().find("--mostrar"), std::string::npos);
  EXPECT_FALSE(plataforma::CaminhoExiste(temp / "j.vqx"));
}

#ifdef VELBRAK_PROGRAMA
namespace {

// The real program, without a display, its file-type registration kept inside the test folder.
teste::Saida Velbrak(const teste::PastaTemp& temp, const V& args, const std::string& entrada = {}) {
  V a = {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", "XDG_DATA_HOME=" + temp / "xdg",
         "XDG_CONFIG_HOME=" + temp / "xdgc", VELBRAK_PROGRAMA};
  a.insert(a.end(), args.begin(), args.end());
  return teste::Rodar("env", a, entrada);
}

}  // namespace

TEST(ProgramaVelbrak, IdaEVoltaPelaLinhaDeComando) {
  teste::PastaTemp temp;
  const std::string job = temp / "noite.vqx";
  // A job file from a Windows site, with a section and a key the program does not use.
  teste::Escrever(job,
                  "[nfrmBackup]\r\nMemoBackup=C:\\Mirvato\\Usuario\\{#13#10}D:\\B\\*.txt\r\nFutura=1\r\n"
                  "[Outro]\r\nk = v \r\n"
                  "[fb_0]\r\nEditBase=a.fdb\r\n[FB_7]\r\nEditBase=b.fdb\r\n[fb_1]\r\nEditBase=c.fdb\r\n");
  auto r = Velbrak(temp, {job, "--definir", "EditDestino=/srv/backup/ ", "MemoExclusao=*.tmp\\n*.bak", "--console"});
  ASSERT_EQ(r.codigo, 0) << r.erro;
  r = Velbrak(temp, {job, "--definir-senha", "EditSenhaServidor"}, "ftp-senha\n");
  ASSERT_EQ(r.codigo, 0) << r.erro;
  EXPECT_EQ(r.texto.find("ftp-senha"), std::string::npos);
  EXPECT_EQ(r.erro.find("ftp-senha"), std::string::npos);

  auto ini = TIniMemoria::Ler(job);
  EXPECT_EQ(ini.Codificacao(), TCodificacaoIni::Win1252);
  EXPECT_EQ(ini.Secoes(), (V{"nfrmBackup", "Outro", "fb_0", "fb_1", "fb_2"}));
  EXPECT_EQ(ini.LerTexto("Outro", "k"), "v");
  EXPECT_EQ(ini.LerTexto("nfrmBackup", "Futura"), "1");
  EXPECT_EQ(ini.LerTexto("nfrmBackup", "MemoBackup"), "C:\\Mirvato\\Usuario\\{#13#10}D:\\B\\*.txt");
  EXPECT_EQ(ini.LerTexto("nfrmBackup", "EditDestino"), "/srv/backup/");
  EXPECT_EQ(ini.LerTexto("nfrmBackup", "MemoExclusao"), "*.tmp{#13#10}*.bak");
  EXPECT_EQ(ini.LerTexto("fb_1", "EditBase"), "b.fdb");
  EXPECT_EQ(ini.LerTexto("fb_2", "EditBase"), "c.fdb");
  EXPECT_EQ(ini.LerTexto("nfrmBackup", "EditSenhaServidor"), Criptografar("ftp-senha"));

  r = Velbrak(temp, {job, "--mostrar"});
  ASSERT_EQ(r.codigo, 0) << r.erro;
  EXPECT_NE(r.texto.find("MemoBackup=C:\\Mirvato\\Usuario\\\n\tD:\\B\\*.txt\n"), std::string::npos) << r.texto;
  EXPECT_NE(r.texto.find("EditSenhaServidor=****\n"), std::string::npos);
  EXPECT_EQ(r.texto.find("ftp-senha"), std::string::npos);
}

TEST(ProgramaVelbrak, CodigosDeSaida) {
  teste::PastaTemp temp;
  const std::string job = temp / "j.vqx";
  struct Caso {
    V args;
    int codigo;
  } casos[] = {
      {{"--help"}, 0},
      {{"--version"}, 0},
      {{job, "--nada"}, 2},
      {{job, "--definir", "EditSenhaZip=visivel"}, 2},
      {{job, "--definir", "CheckBoxRestore=x"}, 2},
      {{job, "--remover-base", "7"}, 2},
  };
  for (const auto& c : casos) {
    auto r = Velbrak(temp, c.args);
    EXPECT_EQ(r.codigo, c.codigo) << c.args.back() << "\n" << r.erro;
    if (c.codigo == 2) {
      EXPECT_NE(r.erro.find("velbrak: "), std::string::npos);
    }
  }
  EXPECT_FALSE(plataforma::CaminhoExiste(job));
  EXPECT_NE(Velbrak(temp, {"--help"}).texto.find("--definir-senha"), std::string::npos);
  EXPECT_EQ(Velbrak(temp, {"--version"}).texto, std::string("velbrak ") + CORVANE_VERSION + "\n");
}
#endif
