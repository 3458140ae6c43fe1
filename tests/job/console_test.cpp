// The command line of velbrak and its console commands, in the process and through the real
// program.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "app/velbrak/ConsoleVelbrak.h"
#include "backup/job/ArquivoJob.h"
#include "backup/job/Cripto.h"
#include "job/auxiliar.h"
#include "suporte/InteracaoRoteiro.h"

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
      {{"--console", "j.vqx", "/auto", "/restore"},
       true,
       TComandoConsole::Nenhum,
       {},
       {"j.vqx", "/auto", "/restore"}},
      {{"j.vqx", "--mostrar"}, false, TComandoConsole::Mostrar, {}, {"j.vqx"}},
      {{"j.vqx", "--definir", "EditHost=h", "CheckBoxHibernar=1", "--console"},
       true,
       TComandoConsole::Definir,
       {"EditHost=h", "CheckBoxHibernar=1"},
       {"j.vqx"}},
      {{"j.vqx", "--definir", "MemoBackup=a\nb=c"},
       false,
       TComandoConsole::Definir,
       {"MemoBackup=a\nb=c"},
       {"j.vqx"}},
      {{"j.vqx", "--definir-senha", "EditSenhaZip"},
       false,
       TComandoConsole::DefinirSenha,
       {"EditSenhaZip"},
       {"j.vqx"}},
      {{"j.vqx", "--adicionar-base", "srv", "3050", "/d/b.fdb", "SYSDBA"},
       false,
       TComandoConsole::AdicionarBase,
       {"srv", "3050", "/d/b.fdb", "SYSDBA"},
       {"j.vqx"}},
      {{"j.vqx", "--adicionar-base", "", "", "/d/b.fdb", "SYSDBA"},
       false,
       TComandoConsole::AdicionarBase,
       {"", "", "/d/b.fdb", "SYSDBA"},
       {"j.vqx"}},
      {{"--remover-base", "2", "j.vqx"}, false, TComandoConsole::RemoverBase, {"2"}, {"j.vqx"}},
      {{"j.vqx", "-AUTO", "-restore"}, false, TComandoConsole::Nenhum, {}, {"j.vqx", "-AUTO", "-restore"}},
      {{"j.vqx", "restore"}, false, TComandoConsole::Nenhum, {}, {"j.vqx", "restore"}},
      {{"noiteauto.vqx", "/restore"}, false, TComandoConsole::Nenhum, {}, {"noiteauto.vqx", "/restore"}},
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
      {"j.vqx", "--definir", "CheckBoxHibernar=2"},
      {"j.vqx", "--definir", "CheckBoxUsar7Zip=-1"},
      {"j.vqx", "--definir", "EditManterBackups=-1"},
      {"j.vqx", "--definir", "EditManterBackups=100001"},
      {"j.vqx", "--definir", "EditHost=a\tb"},
      {"j.vqx", "--definir", "SenhaChaveSSH=frase"},
      // The archives' cipher and mode: the values they take only; never a right for others.
      {"j.vqx", "--definir", "ComboCriptografia=DES"},
      {"j.vqx", "--definir", "PermissaoArquivos=0644"},
      {"j.vqx", "--definir", "PermissaoArquivos=0601"},
      {"j.vqx", "--definir", "PermissaoArquivos=0680"},
      {"j.vqx", "--definir", "PermissaoArquivos=rw-r-----"},
      {"j.vqx", "--definir", "PermissaoArquivos=04600"},
      {"j.vqx", "--definir", "PermissaoArquivos=0400"},
      {"j.vqx", "--definir", "PermissaoArquivos=00600"},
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
      {"-x"},  // an unknown short option, not a job file name
      {"j.vqx", "-v"},
      {"j.vqx", "/atuo"},              // the start-up would ignore it
      {"j.vqx", "/restore", "/auto"},  // auto only right after the job file
      {"j.vqx", "/auto", "/auto"},
      {"j.vqx", "/auto", "/restore", "x"},
      {"j.vqx", "--definir=EditHost=x"},
      {"--"},
      // Ports: 1 to 65535, empty for the default.
      {"j.vqx", "--adicionar-base", "srv", "0", "/d/b.fdb", "SYSDBA"},
      {"j.vqx", "--adicionar-base", "srv", "abc", "/d/b.fdb", "SYSDBA"},
      {"j.vqx", "--adicionar-base", "srv", "70000", "/d/b.fdb", "SYSDBA"},
      {"j.vqx", "--adicionar-base", "srv", "-1", "/d/b.fdb", "SYSDBA"},
      {"j.vqx", "--adicionar-base", "", "0", "/d/b.fdb", "SYSDBA"},
      {"j.vqx", "--editar-base", "0", "porta=0"},
      {"j.vqx", "--editar-base", "0", "EditPorta=3050x"},
      {"j.vqx", "--definir", "EditHost=sftp://h:70000"},
      {"j.vqx", "--definir", "EditHost=ftp.exemplo:0"},
      {"j.vqx", "--definir", "EditHost=ftp.exemplo:"},
      {"j.vqx", "--definir", "EditEmailHost=smtp.exemplo:abc"},
      {"j.vqx", "--definir", "EditHost=[::1]:99999"},
      // Masks that would not make a file name.
      {"j.vqx", "--definir", "EditMascara=DD/MM/YY"},
      {"j.vqx", "--definir", "EditMascara='dia/'DD"},
      {"j.vqx", "--definir", "EditMascara='..'"},
  };
  for (const auto& a : ruins) {
    std::string nome;
    for (const auto& s : a) nome += s + " ";
    EXPECT_THROW(AnalisarLinhaVelbrak(a), TErroUso) << nome;
  }
}

// The good values beside the refused ones: default ports, any port in range, host fields
// without a port, IPv6 addresses, usual masks.
TEST(LinhaVelbrak, PortasEMascarasBoas) {
  const V boas[] = {
      {"j.vqx", "--adicionar-base", "srv", "3050", "/d/b.fdb", "SYSDBA"},
      {"j.vqx", "--adicionar-base", "", "", "/d/b.fdb", "SYSDBA"},
      {"j.vqx", "--adicionar-base", "srv", "65535", "/d/b.fdb", "SYSDBA"},
      {"j.vqx", "--editar-base", "0", "porta=", "usuario=ana"},
      {"j.vqx", "--definir", "EditHost=sftp://h:2222/", "EditEmailHost=smtp.exemplo:587"},
      {"j.vqx", "--definir", "EditHost=ftp.exemplo", "EditEmailHost="},
      {"j.vqx", "--definir", "EditHost=[::1]:2121", "EditEmailHost=::1"},
      {"j.vqx", "--definir", "EditMascara=YYYY-MM-DD HH:NN", "EditMascara='copia-'DD-MMM"},
      {"j.vqx", "--definir", "ComboCriptografia=AES-256", "ComboCriptografia=tradicional"},
      {"j.vqx", "--definir", "PermissaoArquivos=0600", "PermissaoArquivos=640", "PermissaoArquivos=0770"},
      {"j.vqx", "--definir-senha", "SenhaChaveSSH"},
  };
  for (const auto& a : boas) {
    std::string nome;
    for (const auto& s : a) nome += s + " ";
    EXPECT_NO_THROW(AnalisarLinhaVelbrak(a)) << nome;
  }
  // A port that is none never makes a local entry a network one; "/3050:" stays this machine's
  // server, as gbak reads it.
  TEntradaBase e;
  e.Definir("EditServidor", "");
  e.Definir("EditBase", "/d/x.fdb");
  e.Definir("EditUser", "");
  for (const char* porta : {"0", "abc", "70000", "-1"}) {
    e.Definir("EditPorta", porta);
    EXPECT_EQ(e.AsText(false), "/d/x.fdb") << porta;
  }
  e.Definir("EditPorta", "3050");
  EXPECT_EQ(e.AsText(false), "/3050:/d/x.fdb");
}

// The whole line of the program: -v and --verboso stand anywhere, even among a command's
// operands; --agendar is a command that takes only the job file.
TEST(LinhaVelbrak, ChavesDeQualquerLugarEAgendar) {
  struct Caso {
    V args;
    bool verboso;
    TComandoConsole comando;
    V operandos, argumentos;
  } casos[] = {
      {{"j.vqx", "/auto", "-v"}, true, TComandoConsole::Nenhum, {}, {"j.vqx", "/auto"}},
      {{"--verboso", "j.vqx", "/auto", "-v"}, true, TComandoConsole::Nenhum, {}, {"j.vqx", "/auto"}},
      {{"j.vqx", "--adicionar-base", "s", "1", "-v", "b", "u"},
       true,
       TComandoConsole::AdicionarBase,
       {"s", "1", "b", "u"},
       {"j.vqx"}},
      {{"j.vqx", "--agendar"}, false, TComandoConsole::Agendar, {}, {"j.vqx"}},
      {{"--agendar", "j.vqx"}, false, TComandoConsole::Agendar, {}, {"j.vqx"}},
      {{"j.vqx", "/auto"}, false, TComandoConsole::Nenhum, {}, {"j.vqx", "/auto"}},
  };
  for (const auto& c : casos) {
    const auto r = AnalisarLinhaDoPrograma(c.args);
    const std::string nome = c.args[0] + " " + c.args[1];
    EXPECT_EQ(r.Verboso, c.verboso) << nome;
    EXPECT_EQ(r.Comando, c.comando) << nome;
    EXPECT_EQ(r.Operandos, c.operandos) << nome;
    EXPECT_EQ(r.Argumentos, c.argumentos) << nome;
  }
  struct Ruim {
    V args;
    const char* mensagem;
  } ruins[] = {
      {{"j.vqx", "/auto", "--agendar"}, "--agendar toma só o arquivo de trabalho"},
      {{"j.vqx", "--agendar", "--mostrar"}, "--agendar toma só o arquivo de trabalho"},
      {{"j.vqx", "--mostrar", "--agendar"}, "--agendar toma só o arquivo de trabalho"},
      {{"j.vqx", "-vv"}, "opção desconhecida: -vv"},
      {{"j.vqx", "--verboso=1"}, "opção desconhecida: --verboso=1"},
  };
  for (const auto& c : ruins) {
    try {
      AnalisarLinhaDoPrograma(c.args);
      ADD_FAILURE() << c.mensagem;
    } catch (const TErroUso& e) {
      EXPECT_EQ(std::string(e.what()), c.mensagem);
    }
  }
}

TEST(LinhaVelbrak, EscolhaDoConsole) {
  // Which displays answer here: the X server ":0" and the Wayland socket "wayland-0".
  const plataforma::TSondaTela sonda{[](const std::string& d) { return d == ":0"; },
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
    EXPECT_EQ(plataforma::TelaDisponivel(var, sonda), c.tela) << nome;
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
      {"C:\\\\n.txt", "C:\\n.txt"},                    // "\\n": a backslash and n
      {"\\\\servidor\\pasta", "\\\\servidor\\pasta"},  // other backslashes stay
      {"a\\n", "a\r\n"},
      {"", ""},
  };
  for (const auto& c : casos) EXPECT_EQ(ValorDaLinhaDeComando(c.digitado), c.valor) << c.digitado;
}

namespace {

struct Console {
  nutil::TInteracaoRoteiro ui;
  nutil::TConfig config;
  TSessaoBackup s{ui, config};
  std::ostringstream saida, erro;
  int Rodar(const V& args, const std::string& entrada = {}) {
    std::istringstream in(entrada);
    saida.str("");
    erro.str("");
    TSessaoBackup nova(ui, config);
    nova.CaminhoDoPrograma = s.CaminhoDoPrograma;
    return ExecutarVelbrak(AnalisarLinhaVelbrak(args), nova, in, saida, erro, false);
  }
};

}  // namespace

TEST(ConsoleVelbrak, EdicaoCompletaDeUmJob) {
  teste::PastaTemp temp;
  Console c;
  c.s.CaminhoDoPrograma = temp / "velbrak";
  const std::string job = temp / "j.vqx";
  // A missing job file starts a new job: the defaults, and no database entry but those added.
  ASSERT_EQ(
      c.Rodar({job, "--definir", "EditHost=ftp.local", "MemoBackup=/srv/a/\n/srv/b/", "CheckBoxUsar7Zip=1"}),
      0)
      << c.erro.str();
  ASSERT_EQ(c.Rodar({job, "--definir-senha", "EditSenhaZip"}, "z1p\xc3\xa7\n"), 0) << c.erro.str();
  ASSERT_EQ(c.Rodar({job, "--adicionar-base", "srv", "3050", "/dados/a.fdb", "SYSDBA"}, "x\n"), 0)
      << c.erro.str();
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
  EXPECT_NE(t.find("[nfrmBackup]\nMemoLinhaComando=\nMemoBackup=/srv/a/\n\t/srv/b/\n"), std::string::npos)
      << t;
  EXPECT_NE(t.find("\nEditSenhaZip=****\n"), std::string::npos);
  EXPECT_NE(t.find("\nEditSenhaServidor=\n"), std::string::npos);
  EXPECT_NE(t.find("\nPageControl1=1\n"), std::string::npos);
  EXPECT_NE(
      t.find("[fb_0]\nEditServidor=\nEditPorta=\nEditBase=/dados/b.fdb\nEditUser=ana\nEditSenha=****\n"),
      std::string::npos)
      << t;
  EXPECT_EQ(t.find("z1p"), std::string::npos);
  EXPECT_EQ(t.find("pw"), std::string::npos);
}

TEST(ConsoleVelbrak, ValoresRuinsNaoGravamNada) {
  teste::PastaTemp temp;
  Console c;
  c.s.CaminhoDoPrograma = temp / "velbrak";
  const std::string job = temp / "j.vqx";
  EXPECT_EQ(c.Rodar({job, "--remover-base", "0"}), kSaidaUso);                    // a new job has no entry
  EXPECT_EQ(c.Rodar({job, "--definir-senha", "EditEmailSenha"}, ""), kSaidaUso);  // no password on input
  EXPECT_EQ(c.Rodar({job, "--adicionar-base", "s", "1", "b", "u"}, ""), kSaidaUso);
  EXPECT_FALSE(plataforma::CaminhoExiste(job));
  // A job file that cannot be written: a failure, reported.
  EXPECT_EQ(c.Rodar({temp / "falta/j.vqx", "--definir", "EditHost=x"}), 1);
  EXPECT_NE(c.erro.str().find("falta/j.vqx"), std::string::npos);
}

TEST(ConsoleVelbrak, SenhaForaDoWindows1252NaoEGravada) {
  teste::PastaTemp temp;
  Console c;
  c.s.CaminhoDoPrograma = temp / "velbrak";
  const std::string job = temp / "j.vqx";
  ASSERT_EQ(c.Rodar({job, "--definir-senha", "EditSenhaZip"}, "antiga\n"), 0) << c.erro.str();
  const std::string antes = teste::Ler(job);
  struct Caso {
    V args;
    const char* senha;
  } casos[] = {
      {{job, "--definir-senha", "EditSenhaZip"}, "z\xc5\x82oty\n"},    // "złoty": ł is not in the page
      {{job, "--definir-senha", "EditEmailSenha"}, "\xe2\x9c\x93\n"},  // a check mark
      {{job, "--definir-senha", "EditSenhaServidor"}, "caf\xe9\n"},    // Latin-1 bytes, no UTF-8
      {{job, "--adicionar-base", "", "", "/d/b.fdb", "SYSDBA"}, "\xd0\xbf\xd0\xb0\n"},  // Cyrillic
  };
  for (const auto& k : casos) {
    EXPECT_EQ(c.Rodar(k.args, k.senha), 1) << k.args[2];
    EXPECT_NE(c.erro.str().find("Windows-1252"), std::string::npos) << c.erro.str();
    EXPECT_EQ(teste::Ler(job), antes) << k.args[2];
  }
  // What the page holds is kept as typed: "ç", "€" and "ñ" come back from the file.
  ASSERT_EQ(c.Rodar({job, "--definir-senha", "EditSenhaZip"}, "\xc3\xa7\xe2\x82\xac\xc3\xb1\n"), 0)
      << c.erro.str();
  TJob lido;
  CarregarArquivo(lido, job);
  EXPECT_EQ(lido.SenhaCompactacao, "\xc3\xa7\xe2\x82\xac\xc3\xb1");

  // The job record refuses such a password as well (the window's fields set it there), and a
  // save never stores one.
  TSessaoBackup s(c.ui, c.config);
  EXPECT_FALSE(s.DefinirCampo("EditSenhaZip", "z\xc5\x82oty"));
  EXPECT_EQ(s.Job.SenhaCompactacao, "");
  s.NovaEntrada();
  EXPECT_FALSE(s.DefinirCampoBase(0, "EditSenha", "z\xc5\x82oty"));
  EXPECT_EQ(s.Job.Bases[0].Senha(), CORVANE_ADMIN_PASSWORD);
  s.Job.SenhaEmail = "z\xc5\x82oty";
  const std::string gravado = teste::Ler(job);
  EXPECT_THROW(s.SalvarArquivo(job), TErroArquivoJob);
  EXPECT_EQ(teste::Ler(job), gravado);
}

TEST(ConsoleVelbrak, InicioSemJanela) {
  teste::PastaTemp temp;
  Console c;
  c.s.CaminhoDoPrograma = temp / "velbrak";
  const std::string job = temp / "j.vqx";
  // An unattended run of a job file that is not there: its error, and nothing made.
  EXPECT_EQ(c.Rodar({job, "/auto"}), 1);
  EXPECT_EQ(c.ui.Contar("Erro: O arquivo de trabalho não existe: " + job), 1);
  EXPECT_FALSE(plataforma::CaminhoExiste(job));
  // Interactive: a new job, nothing written until it is saved.
  EXPECT_EQ(c.Rodar({job}), 0);
  EXPECT_NE(c.erro.str().find("--mostrar"), std::string::npos);
  EXPECT_FALSE(plataforma::CaminhoExiste(job));
  ASSERT_EQ(c.Rodar({job, "--definir", "EditHost=x"}), 0);
  EXPECT_EQ(c.Rodar({job, "/auto"}), 1);  // no run in this build
  EXPECT_EQ(c.ui.Contar("Erro: A execução do backup não está disponível"), 1);
}

#ifdef VELBRAK_PROGRAMA
namespace {

// The arguments of env that take the display away and keep the program's file-type
// registration inside the test folder.
V SemTela(const teste::PastaTemp& temp) {
  return {"-u",
          "DISPLAY",
          "-u",
          "WAYLAND_DISPLAY",
          "-u",
          "QT_QPA_PLATFORM",
          "XDG_DATA_HOME=" + temp / "xdg",
          "XDG_CONFIG_HOME=" + temp / "xdgc"};
}

// The real program, without a display (SemTela). ambiente adds NAME=value settings; a program
// that hangs is ended after two minutes.
teste::Saida Velbrak(const teste::PastaTemp& temp, const V& args, const std::string& entrada = {},
                     const V& ambiente = {}) {
  V a = SemTela(temp);
  a.insert(a.end(), ambiente.begin(), ambiente.end());
  a.insert(a.end(), {"timeout", "120", VELBRAK_PROGRAMA});
  a.insert(a.end(), args.begin(), args.end());
  return teste::Rodar("env", a, entrada);
}

// Every entry below a folder with its kind and, for a file, its bytes.
std::map<std::string, std::string> Retrato(const std::string& pasta) {
  std::map<std::string, std::string> r;
  for (const auto& e : std::filesystem::recursive_directory_iterator(pasta)) {
    const std::string nome = e.path().string();
    if (e.is_fifo()) r[nome] = "fifo";
    else if (e.is_directory()) r[nome] = "pasta";
    else r[nome] = teste::Ler(nome);
  }
  return r;
}

// An X display number with no server behind it.
std::string TelaSemServidor() {
  for (int n = 817;; ++n)
    if (!plataforma::CaminhoExiste("/tmp/.X11-unix/X" + std::to_string(n)) &&
        !plataforma::CaminhoExiste("/tmp/.X" + std::to_string(n) + "-lock"))
      return ":" + std::to_string(n);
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
  auto r = Velbrak(
      temp, {job, "--definir", "EditDestino=/srv/backup/ ", "MemoExclusao=*.tmp\\n*.bak", "--console"});
  ASSERT_EQ(r.codigo, 0) << r.erro;
  r = Velbrak(temp, {job, "--definir-senha", "EditSenhaServidor"}, "ftp-senha\n");
  ASSERT_EQ(r.codigo, 0) << r.erro;
  EXPECT_EQ(r.texto.find("ftp-senha"), std::string::npos);
  EXPECT_EQ(r.erro.find("ftp-senha"), std::string::npos);

  auto ini = TIniMemoria::Ler(job);
  EXPECT_EQ(ini.Codificacao(), plataforma::TCodificacao::Win1252);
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
  EXPECT_NE(r.texto.find("MemoBackup=C:\\Mirvato\\Usuario\\\n\tD:\\B\\*.txt\n"), std::string::npos)
      << r.texto;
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
      {{job, "--nada"}, 64},
      {{job, "-x"}, 64},  // a mistyped option is no job file name
      {{"-x"}, 64},
      {{job, "/atuo"}, 64},  // the start-up would ignore it and wait for nobody
      {{job, "/auto", "/auto"}, 64},
      {{job, "/auto", "/restore", "mais"}, 64},
      {{job, "--definir", "EditSenhaZip=visivel"}, 64},
      {{job, "--definir", "CheckBoxRestore=x"}, 64},
      {{job, "--definir", "EditManterBackups=-3"}, 64},
      {{job, "--remover-base", "7"}, 64},
  };
  for (const auto& c : casos) {
    auto r = Velbrak(temp, c.args);
    EXPECT_EQ(r.codigo, c.codigo) << c.args.back() << "\n" << r.erro;
    if (c.codigo == 64) {
      EXPECT_NE(r.erro.find("velbrak: "), std::string::npos);
    }
  }
  EXPECT_FALSE(plataforma::CaminhoExiste(job));
  // A value out of its range says the range.
  EXPECT_NE(Velbrak(temp, {job, "--definir", "EditManterBackups=-3"})
                .erro.find("EditManterBackups: -3 (de 0 a 100000"),
            std::string::npos);
  const std::string ajuda = Velbrak(temp, {"--help"}).texto;
  EXPECT_NE(ajuda.find("--definir-senha"), std::string::npos);
  for (const char* codigo :
       {"0 concluído", "1 parou por um erro", "2 executou até o fim", "64 linha de comando inválida"})
    EXPECT_NE(ajuda.find(codigo), std::string::npos) << codigo;
  EXPECT_EQ(Velbrak(temp, {"--version"}).texto, std::string("velbrak ") + CORVANE_VERSION + "\n");
}
TEST(ProgramaVelbrak, CaminhoQueNaoEJobNaoRodaNemESobrescrito) {
  // What may lie at the job file's path; only a missing or blank file may become a new job.
  struct Alvo {
    const char* nome;
    std::function<void(const std::string&)> criar;
    bool novo;
  } alvos[] = {
      {"falta", [](const std::string&) {}, true},
      {"vazio", [](const std::string& p) { teste::Escrever(p, ""); }, true},
      {"pasta", [](const std::string& p) { std::filesystem::create_directories(p + "/dentro"); }, false},
      {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
      // The first bytes of a Firebird database page, then zeros.
      {"base de dados",
       [](const std::string& p) {
         teste::Escrever(p, std::string("\x01\x00\x39\x30\x00\x00", 6) + std::string(4090, '\0'));
       },
       false},
      {"enorme",
       [](const std::string& p) {
         teste::Escrever(p, "[nfrmBackup]\r\nMemoBackup=" + std::string(2 << 20, 'a') + "\r\n");
       },
       false},
      {"texto", [](const std::string& p) { teste::Escrever(p, "isto não é um trabalho\n"); }, false},
      {"outro ini", [](const std::string& p) { teste::Escrever(p, "[Desktop Entry]\nName=x\n"); }, false},
  };
  struct Comando {
    V args;          // after the job file
    int codigoNovo;  // for a path that may become a new job (else 1)
  } comandos[] = {
      {{"/auto"}, 1},
      {{"/auto", "/restore"}, 1},
      {{"--mostrar"}, 1},
      {{"--agendar"}, 1},
      {{}, 0},  // interactive start-up on the console: a new job, nothing written
      {{"--definir", "EditHost=x"}, 0},
      {{"--definir-senha", "EditSenhaZip"}, 0},
      {{"--adicionar-base", "srv", "3050", "/d/b.fdb", "SYSDBA"}, 0},
      {{"--remover-base", "0"}, kSaidaUso},  // a new job has no entry
      {{"--editar-base", "0", "porta=3051"}, kSaidaUso},
      {{"--mover-base", "0", "0"}, kSaidaUso},
  };
  for (const auto& alvo : alvos) {
    for (const auto& cmd : comandos) {
      teste::PastaTemp temp;
      std::filesystem::create_directories(temp / "t");
      const std::string job = temp / "t/j.vqx";
      alvo.criar(job);
      const auto antes = Retrato(temp / "t");
      V args = {job};
      args.insert(args.end(), cmd.args.begin(), cmd.args.end());
      const std::string nome = std::string(alvo.nome) + ": " + (cmd.args.empty() ? "(nenhum)" : cmd.args[0]);
      auto r = Velbrak(temp, args, "segredo\n");
      const int esperado = alvo.novo ? cmd.codigoNovo : 1;
      EXPECT_EQ(r.codigo, esperado) << nome << "\n" << r.erro;
      if (esperado == 1) {
        EXPECT_NE(r.erro.find(job), std::string::npos) << nome << "\n" << r.erro;
      }
      if (esperado != 0 || cmd.args.empty()) {
        EXPECT_EQ(Retrato(temp / "t"), antes) << nome;
      }
      if (esperado == 0 && !cmd.args.empty()) {
        // The new job holds only what the command put there.
        TJob novo;
        CarregarArquivo(novo, job);
        EXPECT_EQ(novo.Bases.size(), cmd.args[0] == "--adicionar-base" ? 1u : 0u) << nome;
      }
    }
  }
}

namespace {

// The program on a pseudo-terminal, as a person at a terminal runs it. Each answer is typed when
// its prompt has appeared and the program reads with the echo off; the screen is all the
// terminal showed.
struct Terminal {
  int codigo = -1;
  int sinal = 0;  // the signal that ended the program
  std::string tela;
  bool ecoNoFim = false;  // the terminal echoes again once the program is gone
};

// Runs velbrak on a terminal of its own and types each answer when its question shows with
// echo off. With sinal, the program gets that signal at the last question instead of its answer.
Terminal NoTerminal(const teste::PastaTemp& temp, const V& args,
                    const std::vector<std::pair<std::string, std::string>>& respostas, int sinal = 0) {
  V a = {"env"};
  const V semTela = SemTela(temp);
  a.insert(a.end(), semTela.begin(), semTela.end());
  a.push_back(VELBRAK_PROGRAMA);
  a.insert(a.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  int mestre = -1;
  const pid_t pid = ::forkpty(&mestre, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::execv("/usr/bin/env", argv.data());
    ::_exit(127);
  }
  Terminal r;
  if (pid < 0) return r;
  size_t proxima = 0, desde = 0;
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limite) {
    pollfd p{mestre, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      char buf[512];
      const ssize_t n = ::read(mestre, buf, sizeof buf);
      if (n <= 0) break;  // the program ended and closed the terminal
      r.tela.append(buf, static_cast<size_t>(n));
    }
    termios modo{};
    if (proxima < respostas.size() && ::tcgetattr(mestre, &modo) == 0 && !(modo.c_lflag & ECHO)) {
      const size_t achou = r.tela.find(respostas[proxima].first, desde);
      if (achou != std::string::npos && sinal && proxima + 1 == respostas.size()) {
        ::kill(pid, sinal);
        ++proxima;
      } else if (achou != std::string::npos) {
        const std::string linha = respostas[proxima].second + "\n";
        EXPECT_EQ(::write(mestre, linha.data(), linha.size()), static_cast<ssize_t>(linha.size()));
        desde = achou + respostas[proxima].first.size();
        ++proxima;
      }
    }
  }
  ::kill(pid, SIGKILL);  // nothing when it has ended; a program still waiting is stopped
  int estado = 0;
  ::waitpid(pid, &estado, 0);
  termios modo{};
  r.ecoNoFim = ::tcgetattr(mestre, &modo) == 0 && (modo.c_lflag & ECHO);
  ::close(mestre);
  r.codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
  r.sinal = WIFSIGNALED(estado) ? WTERMSIG(estado) : 0;
  return r;
}

// The database entries of a job file, each as "server|port|base|user|password".
V Entradas(const std::string& job) {
  TJob j;
  CarregarArquivo(j, job);
  V r;
  for (auto& b : j.Bases) {
    b.MostrarSenha();
    r.push_back(b.Servidor + "|" + b.Porta + "|" + b.Banco + "|" + b.Usuario + "|" + b.Senha());
  }
  return r;
}

}  // namespace

TEST(ProgramaVelbrak, EditarEMoverBases) {
  teste::PastaTemp temp;
  const std::string job = temp / "j.vqx";
  for (const char* b : {"a", "b", "c"})
    ASSERT_EQ(
        Velbrak(temp, {job, "--adicionar-base", "srv", "3050", std::string("/d/") + b + ".fdb", "SYSDBA"},
                std::string("pw-") + b + "\n")
            .codigo,
        0);
  // By the console's names and by the fields' own; the password from the standard input.
  auto r =
      Velbrak(temp, {job, "--editar-base", "1", "porta=3051", "EditUser=ana", "SERVIDOR=db.local", "senha"},
              "nova-senha\n");
  ASSERT_EQ(r.codigo, 0) << r.erro;
  EXPECT_EQ(Entradas(job), (V{"srv|3050|/d/a.fdb|SYSDBA|pw-a", "db.local|3051|/d/b.fdb|ana|nova-senha",
                              "srv|3050|/d/c.fdb|SYSDBA|pw-c"}));
  r = Velbrak(temp, {job, "--mostrar"});
  EXPECT_NE(
      r.texto.find(
          "[fb_1]\nEditServidor=db.local\nEditPorta=3051\nEditBase=/d/b.fdb\nEditUser=ana\nEditSenha=****\n"),
      std::string::npos)
      << r.texto;
  EXPECT_EQ(r.texto.find("nova-senha"), std::string::npos);
  // An empty value clears the field (a local database has no server).
  ASSERT_EQ(Velbrak(temp, {job, "--editar-base", "0", "servidor=", "porta=", "base=/d/a2.fdb"}).codigo, 0);
  EXPECT_EQ(Entradas(job)[0], "||/d/a2.fdb|SYSDBA|pw-a");

  // The last entry becomes the first (the one that receives the notices); the others keep order.
  ASSERT_EQ(Velbrak(temp, {job, "--mover-base", "2", "0"}).codigo, 0);
  EXPECT_EQ(Entradas(job), (V{"srv|3050|/d/c.fdb|SYSDBA|pw-c", "||/d/a2.fdb|SYSDBA|pw-a",
                              "db.local|3051|/d/b.fdb|ana|nova-senha"}));
  ASSERT_EQ(Velbrak(temp, {job, "--mover-base", "0", "2"}).codigo, 0);
  EXPECT_EQ(Entradas(job), (V{"||/d/a2.fdb|SYSDBA|pw-a", "db.local|3051|/d/b.fdb|ana|nova-senha",
                              "srv|3050|/d/c.fdb|SYSDBA|pw-c"}));
  r = Velbrak(temp, {job, "--mostrar"});
  EXPECT_LT(r.texto.find("/d/a2.fdb"), r.texto.find("/d/b.fdb"));
  EXPECT_LT(r.texto.find("/d/b.fdb"), r.texto.find("/d/c.fdb"));

  // Refused with nothing written.
  const std::string antes = teste::Ler(job);
  struct Caso {
    V args;
    const char* entrada;
    const char* mensagem;
  } casos[] = {
      {{"--editar-base", "3", "porta=1"}, "", "não há base 3 (o trabalho tem 3"},
      {{"--editar-base", "-1", "porta=1"}, "", "número da base"},
      {{"--editar-base", "um", "porta=1"}, "", "número da base"},
      {{"--editar-base", "0"}, "", "ao menos um CAMPO=VALOR"},
      {{"--editar-base", "0", "cor=azul"}, "", "campo desconhecido \"cor\""},
      {{"--editar-base", "0", "porta"}, "", "falta o valor de porta"},
      {{"--editar-base", "0", "senha=visivel"}, "", "a senha não vai na linha de comando"},
      {{"--editar-base", "0", "EditSenha=visivel"}, "", "a senha não vai na linha de comando"},
      {{"--editar-base", "0", "base=/d/x\t.fdb"}, "", "caracteres de controle"},
      {{"--editar-base", "0", "porta=1", "senha"}, "", "nenhuma senha"},  // the input ended
      {{"--editar-base", "0", "senha"}, "z\xc5\x82oty\n", "Windows-1252"},
      {{"--mover-base", "0"}, "", "--mover-base espera 2 argumentos"},
      {{"--mover-base", "0", "3"}, "", "não há base 3"},
      {{"--mover-base", "x", "0"}, "", "número da base"},
  };
  for (const auto& c : casos) {
    V args = {job};
    args.insert(args.end(), c.args.begin(), c.args.end());
    r = Velbrak(temp, args, c.entrada);
    const int esperado = std::string(c.mensagem) == "Windows-1252" ? 1 : 64;
    EXPECT_EQ(r.codigo, esperado) << c.mensagem << "\n" << r.erro;
    EXPECT_NE(r.erro.find(c.mensagem), std::string::npos) << r.erro;
    EXPECT_EQ(teste::Ler(job), antes) << c.mensagem;
  }
  const std::string ajuda = Velbrak(temp, {"--help"}).texto;
  for (const char* t : {"--editar-base N CAMPO=VALOR", "--mover-base N M"})
    EXPECT_NE(ajuda.find(t), std::string::npos) << t;
}

TEST(ProgramaVelbrak, SenhaDoArquivoDigitadaDuasVezesNoTerminal) {
  teste::PastaTemp temp;
  const std::string job = temp / "j.vqx";
  ASSERT_EQ(Velbrak(temp, {job, "--definir-senha", "EditSenhaZip"}, "antiga\n").codigo,
            0);  // a pipe: asked once
  const std::string antes = teste::Ler(job);
  // Two different answers: refused, nothing written, neither shown.
  auto t = NoTerminal(temp, {job, "--definir-senha", "EditSenhaZip"},
                      {{"Senha: ", "primeira"}, {"Confirme a senha: ", "segunda"}});
  EXPECT_EQ(t.codigo, 64) << t.tela;
  EXPECT_NE(t.tela.find("não conferem; nada foi gravado"), std::string::npos) << t.tela;
  EXPECT_EQ(t.tela.find("primeira"), std::string::npos) << t.tela;
  EXPECT_EQ(t.tela.find("segunda"), std::string::npos) << t.tela;
  EXPECT_EQ(teste::Ler(job), antes);
  // The same twice: kept.
  t = NoTerminal(temp, {job, "--definir-senha", "EditSenhaZip"},
                 {{"Senha: ", "n0va"}, {"Confirme a senha: ", "n0va"}});
  EXPECT_EQ(t.codigo, 0) << t.tela;
  EXPECT_EQ(t.tela.find("n0va"), std::string::npos) << t.tela;
  TJob lido;
  CarregarArquivo(lido, job);
  EXPECT_EQ(lido.SenhaCompactacao, "n0va");
  // The other passwords are asked once (the server tells a wrong one at the next run).
  t = NoTerminal(temp, {job, "--definir-senha", "EditEmailSenha"}, {{"Senha: ", "mail"}});
  EXPECT_EQ(t.codigo, 0) << t.tela;
  EXPECT_EQ(t.tela.find("Confirme"), std::string::npos) << t.tela;
  CarregarArquivo(lido, job);
  EXPECT_EQ(lido.SenhaEmail, "mail");
}

// Ctrl-C or a kill while a password is typed ends the program as the signal says, with nothing
// written, and gives the terminal its echo back.
TEST(ProgramaVelbrak, SinalDuranteASenhaDevolveOEco) {
  teste::PastaTemp temp;
  const std::string job = temp / "j.vqx";
  ASSERT_EQ(Velbrak(temp, {job, "--definir-senha", "EditSenhaZip"}, "antiga\n").codigo, 0);
  const std::string antes = teste::Ler(job);
  for (int sinal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sinal);
    const auto t = NoTerminal(temp, {job, "--definir-senha", "EditSenhaZip"},
                              {{"Senha: ", "primeira"}, {"Confirme a senha: ", ""}}, sinal);
    EXPECT_EQ(t.sinal, sinal) << t.tela;
    EXPECT_TRUE(t.ecoNoFim) << t.tela;
    EXPECT_EQ(teste::Ler(job), antes);
  }
}

TEST(ProgramaVelbrak, TelaQueNaoRespondeUsaOConsole) {
  teste::PastaTemp temp;
  std::filesystem::create_directories(temp / "fonte");
  teste::Escrever(temp / "fonte/a.txt", "conteúdo\n");
  const std::string job = temp / "j.vqx";
  ASSERT_EQ(Velbrak(temp, {job, "--definir", "MemoBackup=" + temp / "fonte/",
                           "EditDestino=" + temp / "destino/", "EditMascara='copia'"})
                .codigo,
            0);
  const V semTela = {"DISPLAY=" + TelaSemServidor()};
  // Interactive: the console's start-up instead of an abort of the window library.
  auto r = Velbrak(temp, {job}, "", semTela);
  EXPECT_EQ(r.codigo, 0) << r.erro;
  EXPECT_NE(r.erro.find("não responde; segue no console"), std::string::npos) << r.erro;
  EXPECT_NE(r.erro.find("Sem janela"), std::string::npos) << r.erro;
  // Unattended: the run goes on the console and makes its archive.
  r = Velbrak(temp, {job, "/auto"}, "", semTela);
  EXPECT_EQ(r.codigo, 0) << r.erro << r.texto;
  EXPECT_TRUE(plataforma::ArquivoExiste(temp / "destino/copia.zip")) << r.erro << r.texto;
  EXPECT_EQ(teste::Rodar("unzip", {"-tq", temp / "destino/copia.zip"}).codigo, 0);
  EXPECT_EQ(teste::Rodar("7zz", {"t", temp / "destino/copia.zip"}).codigo, 0);
  // With --console there is nothing to say about the display.
  r = Velbrak(temp, {job, "--console"}, "", semTela);
  EXPECT_EQ(r.codigo, 0);
  EXPECT_EQ(r.erro.find("não responde"), std::string::npos) << r.erro;
}
#endif

// The probes against a real X server (Xvfb) and a real listening socket.
TEST(Tela, SondasDeServidoresReais) {
  teste::PastaTemp temp;
  const std::string wayland = temp / "wayland-0";
  EXPECT_FALSE(plataforma::WaylandResponde("wayland-0", temp.Caminho()));
  {
    sockaddr_un e{};
    ASSERT_LT(wayland.size(), sizeof e.sun_path) << wayland;
    e.sun_family = AF_UNIX;
    wayland.copy(e.sun_path, sizeof e.sun_path - 1);
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&e), sizeof e), 0);
    ASSERT_EQ(::listen(s, 4), 0);
    EXPECT_TRUE(plataforma::WaylandResponde("wayland-0", temp.Caminho()));
    EXPECT_TRUE(plataforma::WaylandResponde(wayland, ""));
    EXPECT_FALSE(plataforma::WaylandResponde("wayland-0", ""));
    ::close(s);
  }
  EXPECT_FALSE(plataforma::WaylandResponde(wayland, ""));  // the socket file is left, nobody listens

  if (plataforma::LocalizarPrograma("Xvfb").empty()) GTEST_SKIP() << "sem Xvfb";
  // Xvfb picks a free display itself and says which on its output.
  plataforma::TProcesso x;
  ASSERT_TRUE(x.Iniciar("Xvfb", {"-displayfd", "1", "-nolisten", "tcp"}, {.separarErro = true}));
  std::string numero;
  char c;
  while (x.Ler(&c, 1) == 1 && c != '\n') numero += c;
  ASSERT_FALSE(numero.empty());
  const std::string tela = ":" + numero;
  bool respondeu = false;
  for (int i = 0; i < 200 && !respondeu; ++i) {
    respondeu = plataforma::ServidorXResponde(tela);
    if (!respondeu) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(respondeu);
  // Ended as a signal from its session would end it: it removes its socket and lock file.
  ::kill(x.Pid(), SIGTERM);
  x.Aguardar();
  EXPECT_FALSE(plataforma::ServidorXResponde(tela));
  EXPECT_FALSE(plataforma::CaminhoExiste("/tmp/.X11-unix/X" + tela.substr(1)));
}
