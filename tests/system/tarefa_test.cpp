// The daily task in a temporary XDG_CONFIG_HOME: the button's dialogue, the unit files it
// writes, the schedule page, finding tasks by name, and the failure of the real systemctl when
// the user's service manager cannot be reached.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "backup/job/SessaoBackup.h"
#include "backup/system/AgendarTarefa.h"
#include "backup/system/TarefaDiaria.h"
#include "backup/system/UnidadeSystemd.h"
#include "common/Processo.h"
#include "suporte/InteracaoRoteiro.h"
#include "system/auxiliar.h"

using namespace velbrak;
namespace fs = std::filesystem;

namespace {

// A job file on disk, a program beside it, and the backup window model over them.
struct Cena {
  explicit Cena(const std::string& job = "Meus Jobs/noite.vqx") : janela(ui, config) {
    // The space and the percent sign in the folder name put the quoting and escaping of the unit
    // files to work.
    programa = u.temp / "programa 100%/velbrak";
    fs::create_directories(fs::path(programa).parent_path());
    teste::Escrever(programa, "#!/bin/sh\nexit 0\n");
    // The execute permission matters to systemd-analyze verify, which checks the program named in
    // ExecStart.
    fs::permissions(programa, fs::perms::owner_all);
    janela.CaminhoDoPrograma = programa;
    arquivo = u.temp / job;
    fs::create_directories(fs::path(arquivo).parent_path());
    janela.CaminhoJob = arquivo;
    // Tests start from a job that is already on disk; those that need unsaved changes make them
    // with DefinirCampo.
    janela.SalvarArquivo(arquivo);
  }
  // Reads the file anew at each call, so a test can compare the text before and after a step. The
  // default unit is the one of the job noite.vqx.
  std::string Timer(const std::string& unidade = "velbrak-noite") const {
    return teste::Ler(u.Unidades() + "/" + unidade + ".timer");
  }
  std::string Service(const std::string& unidade = "velbrak-noite") const {
    return teste::Ler(u.Unidades() + "/" + unidade + ".service");
  }
  // Enabling a timer with WantedBy=timers.target creates this link. The link itself is tested, not
  // what it points to.
  bool Habilitada(const std::string& unidade = "velbrak-noite") const {
    return fs::is_symlink(u.Unidades() + "/timers.target.wants/" + unidade + ".timer");
  }

  // The order of the members matters. u comes first, so the temporary folder and the environment
  // exist before the rest and go away last; ui and config must be built before janela, which is
  // constructed over them.
  teste::Usuario u;
  nutil::TInteracaoRoteiro ui;
  nutil::TConfig config;
  TSessaoBackup janela;
  std::string programa, arquivo;
};

// Today's date with 12:10, the time a new task gets from InicioTarefa, in the form of the timer's
// Inicio record.
std::string Hoje() {
  TDataHora h = DataHoraAtual();
  char b[32];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d 12:10", h.Ano, h.Mes, h.Dia);
  return b;
}

// What saving an enabled task calls. The reload comes first so that the manager knows the files
// just written before it enables the timer.
const std::vector<std::string> kCriacao = {"--user daemon-reload", "--user enable --now velbrak-noite.timer"};

}  // namespace

TEST(AgendarTarefa, NomeEParametros) {
  EXPECT_EQ(NomeTarefaJob("/home/u/Meus Jobs/noite.vqx"), "noite");
  // The last extension alone is cut, so a dot inside the name stays.
  EXPECT_EQ(NomeTarefaJob("/j/back.up.vqx"), "back.up");
  EXPECT_EQ(NomeTarefaJob("/j/semextensao"), "semextensao");
  EXPECT_EQ(ParametrosTarefa("/home/u/Meus Jobs/noite.vqx", false),
            "\"/home/u/Meus Jobs/noite.vqx\" /auto --console");
  EXPECT_EQ(ParametrosTarefa("/j/noite.vqx", true), "\"/j/noite.vqx\" /auto /restore --console");
  // Whatever the path holds, the command-line splitter gives it back as one argument.
  for (const std::string p : {"/j/a\"b.vqx", "/j/a\\\"b\\\\.vqx", "/j/dir\\", "/j/ação  dupla.vqx"}) {
    // The "x" takes the place of the program name, which makes four arguments. The paths try a
    // quote, a backslash before a quote, a backslash at the end, and two spaces in a row.
    auto args = nutil::DividirLinhaComando("x " + ParametrosTarefa(p, false));
    ASSERT_EQ(args.size(), 4u) << p;
    EXPECT_EQ(args[1], p);
    EXPECT_EQ(args[2], "/auto");
    EXPECT_EQ(args[3], "--console");
  }
  // A relative job file becomes its full path: the task runs in the program's folder.
  EXPECT_EQ(ParametrosTarefa("noite.vqx", false),
            "\"" + (fs::current_path() / "noite.vqx").string() + "\" /auto --console");
  // The date is kept and the time replaced by 12:10:00, also when the moment given is already past
  // it, as 18:59 is here.
  TDataHora i = InicioTarefa(TDataHora{2026, 3, 4, 18, 59, 30, 5});
  EXPECT_EQ(i.Ano, 2026);
  EXPECT_EQ(i.Dia, 4);
  EXPECT_EQ(i.Hora, 12);
  EXPECT_EQ(i.Minuto, 10);
  EXPECT_EQ(i.Segundo, 0);
}

// No answers are queued, so the page opened after the creation is cancelled at its first question
// and the task keeps the default schedule.
TEST(AgendarTarefa, CriaOServicoEOTimer) {
  Cena c;
  teste::Systemctl sc;
  AgendarTarefaDiaria(c.janela);

  const std::string service = c.Service();
  EXPECT_NE(service.find("\nDescription=backup corvane\n"), std::string::npos) << service;
  EXPECT_NE(service.find("\nType=oneshot\n"), std::string::npos);
  const std::string pasta = fs::path(c.programa).parent_path().string();
  // WorkingDirectory holds the path without quotes, spaces included, while ExecStart puts quotes
  // around the program and each argument. ValorSystemd escapes the percent sign in both.
  EXPECT_NE(service.find("\nWorkingDirectory=" + ValorSystemd(pasta) + "/\n"), std::string::npos) << service;
  EXPECT_NE(service.find("\nExecStart=\"" + ValorSystemd(c.programa) + "\" \"" + c.arquivo +
                         "\" \"/auto\" \"--console\"\n"),
            std::string::npos)
      << service;
  const std::string timer = c.Timer();
  EXPECT_NE(timer.find("\nDescription=backup corvane\n"), std::string::npos);
  EXPECT_NE(timer.find("\nOnCalendar=*-*-* 12:10:00\n"), std::string::npos) << timer;
  // The start and the interval are also stored as plain values beside OnCalendar, whose daily form
  // has no start date to read back.
  EXPECT_NE(timer.find("\nInicio=" + Hoje() + "\nIntervaloDias=1\n"), std::string::npos) << timer;
  EXPECT_TRUE(c.Habilitada());

  // Created, then the schedule page opened (here cancelled) and the task saved as it stands.
  std::vector<std::string> chamadas = kCriacao;
  // Two rounds of the same two calls, four in all.
  chamadas.insert(chamadas.end(), kCriacao.begin(), kCriacao.end());
  EXPECT_EQ(sc.chamadas, chamadas);
  EXPECT_EQ(c.ui.transcricao,
            std::vector<std::string>{"Texto: Hora de início (HH:MM) [12:10] -> (cancelado)"});
  EXPECT_EQ(c.Timer(), timer);

  // Lets systemd itself judge the two files. Without the tool, this part is left out and the
  // checks above still count.
  if (teste::Tem("systemd-analyze")) {
    teste::Saida s = teste::Rodar("systemd-analyze", {"verify", c.u.Unidades() + "/velbrak-noite.timer",
                                                      c.u.Unidades() + "/velbrak-noite.service"});
    EXPECT_EQ(s.codigo, 0) << s.texto << s.erro;
  }
}

TEST(AgendarTarefa, RestoreAoFinalizar) {
  Cena c;
  teste::Systemctl sc;
  c.janela.Job.RestaurarAposBackup = true;  // no change handler: the job stays unchanged
  AgendarTarefaDiaria(c.janela);
  // The flag was set on the job in memory and not saved, so the argument comes from there and not
  // from the file.
  EXPECT_NE(c.Service().find("\" \"/auto\" \"/restore\" \"--console\"\n"), std::string::npos) << c.Service();
}

TEST(AgendarTarefa, SemSalvarNadaAcontece) {
  Cena c;
  teste::Systemctl sc;
  // Changing a field through the window marks the job as altered, which is what brings up the
  // question about saving.
  c.janela.DefinirCampo("EditMascara", "YYYY");
  ASSERT_TRUE(c.janela.Alterado);
  c.ui.respostasSimNao = {false};
  AgendarTarefaDiaria(c.janela);
  EXPECT_EQ(c.ui.transcricao,
            (std::vector<std::string>{"Mensagem: É necessário Salvar antes de agendar.",
                                      "SimNao: Gravar Origem/Destino?\r\n" + c.arquivo + " -> Nao"}));
  EXPECT_TRUE(sc.chamadas.empty());
  // The folder was not even created: the refusal comes before anything is written.
  EXPECT_FALSE(fs::exists(c.u.Unidades()));
  EXPECT_FALSE(TarefaExiste("noite"));
}

// With yes as the answer, saving and scheduling happen in one go: the changed field reaches the
// job file and the task exists afterwards.
TEST(AgendarTarefa, SalvarPrimeiroEDepoisAgendar) {
  Cena c;
  teste::Systemctl sc;
  c.janela.DefinirCampo("EditMascara", "YYYY");
  c.ui.respostasSimNao = {true, true};
  AgendarTarefaDiaria(c.janela);
  EXPECT_FALSE(c.janela.Alterado);
  EXPECT_NE(teste::Ler(c.arquivo).find("EditMascara=YYYY"), std::string::npos);
  EXPECT_TRUE(TarefaExiste("noite"));
}

TEST(AgendarTarefa, SegundaVezPerguntaAlterarOuRecriar) {
  Cena c;
  teste::Systemctl sc;
  AgendarTarefaDiaria(c.janela);
  const std::string timer = c.Timer();
  const std::string existe = "O agendamento \"noite\" já existe.\r\n";

  // Cancel: nothing changes.
  c.ui.transcricao.clear();
  // The transcript and the calls are emptied between the stages, so each check sees its own stage
  // alone.
  sc.chamadas.clear();
  c.ui.respostasTres = {nutil::TResposta::Cancelar};
  AgendarTarefaDiaria(c.janela);
  EXPECT_EQ(c.ui.transcricao,
            std::vector<std::string>{"SimNaoCancelar: " + existe + "Dejeja altear? -> Cancelar"});
  EXPECT_TRUE(sc.chamadas.empty());

  // No, and No again: nothing changes either.
  c.ui.transcricao.clear();
  // No to changing the task leads to a second question, about creating it again; a no there ends
  // the dialogue.
  c.ui.respostasTres = {nutil::TResposta::Nao};
  c.ui.respostasSimNao = {false};
  AgendarTarefaDiaria(c.janela);
  EXPECT_EQ(c.ui.transcricao, (std::vector<std::string>{"SimNaoCancelar: " + existe + "Dejeja altear? -> Nao",
                                                        "SimNao: " + existe + "Dejeja Recriar? -> Nao"}));
  EXPECT_TRUE(sc.chamadas.empty());
  EXPECT_EQ(c.Timer(), timer);

  // No, then Yes: the task is replaced, with "Restore ao Finalizar" now.
  c.janela.Job.RestaurarAposBackup = true;
  // The page that follows the new creation has no answers queued and is cancelled, so the schedule
  // stays the default one.
  c.ui.respostasTres = {nutil::TResposta::Nao};
  c.ui.respostasSimNao = {true};
  AgendarTarefaDiaria(c.janela);
  // The old task is disabled and removed first, then come the two calls of the creation and the
  // two of the save after the page, six in all.
  std::vector<std::string> chamadas = {"--user disable --now velbrak-noite.timer", "--user daemon-reload"};
  for (int i = 0; i < 2; ++i) chamadas.insert(chamadas.end(), kCriacao.begin(), kCriacao.end());
  EXPECT_EQ(sc.chamadas, chamadas);
  EXPECT_NE(c.Service().find("\"/restore\""), std::string::npos);
  EXPECT_TRUE(c.Habilitada());
}

TEST(AgendarTarefa, AlterarPelaPaginaDoAgendamento) {
  Cena c;
  teste::Systemctl sc;
  AgendarTarefaDiaria(c.janela);
  sc.chamadas.clear();
  c.ui.transcricao.clear();

  c.ui.respostasTres = {nutil::TResposta::Sim};
  // Time, interval and whether the task is enabled, in the order the page asks.
  c.ui.respostasTexto = {"07:30", "3", "s"};
  AgendarTarefaDiaria(c.janela);
  std::string timer = c.Timer();
  EXPECT_EQ(timer.find("*-*-*"), std::string::npos) << timer;
  // The dates depend on the day the test runs, so the search covers just the interval and the
  // time. The current month may have a single run left and no "/3"; the months after it do.
  EXPECT_NE(timer.find("/3 07:30:00\n"), std::string::npos) << timer;
  EXPECT_NE(timer.find("\nIntervaloDias=3\n"), std::string::npos);
  // Changing an existing task saves it once, hence one pair of calls and not the two of a
  // creation.
  EXPECT_EQ(sc.chamadas, kCriacao);
  auto t = LocalizarTarefa("noite");
  ASSERT_TRUE(t);
  TAgendamento a = LerAgendamento(*t);
  EXPECT_EQ(a.Inicio.Hora, 7);
  EXPECT_EQ(a.Inicio.Minuto, 30);
  EXPECT_EQ(a.IntervaloDias, 3);
  EXPECT_TRUE(a.Habilitada);

  // Switched off on the page: the timer is disabled and stopped, its link is gone.
  sc.chamadas.clear();
  c.ui.respostasTres = {nutil::TResposta::Sim};
  c.ui.respostasTexto = {"07:30", "3", "n"};
  AgendarTarefaDiaria(c.janela);
  // The file is still written and reloaded, then the timer is disabled in place of being enabled.
  EXPECT_EQ(sc.chamadas,
            (std::vector<std::string>{"--user daemon-reload", "--user disable --now velbrak-noite.timer"}));
  EXPECT_FALSE(c.Habilitada());
  // Reads through the same record found earlier, so the new state comes from the files. The time
  // and the interval survive, ready for the task to be enabled again.
  a = LerAgendamento(*t);
  EXPECT_FALSE(a.Habilitada);
  EXPECT_EQ(a.IntervaloDias, 3);
  EXPECT_EQ(a.Inicio.Hora, 7);
}

TEST(AgendarTarefa, JanelaDoAgendamentoSubstituiAsPerguntas) {
  Cena c;
  teste::Systemctl sc;
  std::string visto;
  // The callback gets the page itself and may change its fields; returning true accepts them, as
  // answering the questions would.
  AgendarTarefaDiaria(c.janela, [&](TPaginaAgendamento& p, nutil::TInteracao&) {
    visto = p.Caption + "|" + p.Usuario + "|" + p.EditHora;
    p.EditHora = "22:05";
    return true;
  });
  EXPECT_EQ(visto, "Agendamento - noite|" + UsuarioAtual() + "|12:10");
  EXPECT_NE(c.Timer().find("\nOnCalendar=*-*-* 22:05:00\n"), std::string::npos);
  // With the callback in place, no question went through ui.
  EXPECT_TRUE(c.ui.transcricao.empty());
}

TEST(Tarefas, NomesCaixaPontosEEscapes) {
  teste::Usuario u;
  teste::Systemctl sc;
  nutil::TInteracaoRoteiro ui;
  const std::string programa = "/usr/bin/true";
  // Creates the task directly, without the button's dialogue or the schedule page. The tests below
  // vary the name alone.
  auto criar = [&](const std::string& nome) {
    CriarTarefa(nome, "/usr/bin/", programa, "\"/j/x.vqx\" /auto", "backup corvane",
                TDataHora{2026, 1, 1, 12, 10}, TTipoGatilho::Diario, TDetalhesGatilho{1}, false, ui);
  };
  criar("Back.Up");
  EXPECT_TRUE(fs::exists(u.Unidades() + "/velbrak-Back.Up.timer"));
  EXPECT_TRUE(TarefaExiste("back.up"));
  // Lookup ignores case and a ".job" ending, but the rest of the name must match in full: "back"
  // does not find "Back.Up".
  EXPECT_TRUE(TarefaExiste("BACK.UP.job"));
  EXPECT_FALSE(TarefaExiste("back"));
  EXPECT_FALSE(TarefaExiste("Back.Down"));

  criar("Meu Job-1.JOB");
  // The ending is dropped, also in capitals. In the unit name the space becomes \x20 and the
  // hyphen \x2d, while the dot in "Back.Up" stays as it is.
  EXPECT_TRUE(fs::exists(u.Unidades() + "/velbrak-Meu\\x20Job\\x2d1.timer"));
  auto t = LocalizarTarefa("meu job-1");
  ASSERT_TRUE(t);
  // Nome is the name decoded, in the case it was created with; Unidade is the escaped unit name
  // without the .timer ending.
  EXPECT_EQ(t->Nome, "Meu Job-1");
  EXPECT_EQ(t->Unidade, "velbrak-Meu\\x20Job\\x2d1");

  criar("ação");
  // Ignoring case has to cover accented letters too, so comparing ASCII alone would not be enough.
  EXPECT_TRUE(TarefaExiste("AÇÃO"));

  // A name taken, in any case, is refused with the system's text.
  try {
    criar("back.UP");
    FAIL() << "created twice";
  } catch (const TErroTarefa& e) {
    EXPECT_NE(std::string(e.what()).find(nutil::TextoErroSistema(EEXIST)), std::string::npos) << e.what();
  }

  // Other units of the user are no tasks.
  teste::Escrever(u.Unidades() + "/noite.timer", "[Timer]\nOnCalendar=daily\n");
  // The name matches, but the file lacks the "velbrak-" prefix that marks a task.
  EXPECT_FALSE(TarefaExiste("noite"));

  sc.chamadas.clear();
  // Deleting a task that does not exist is no error and does not reach systemctl.
  ApagarTarefa("inexistente");
  EXPECT_TRUE(sc.chamadas.empty());
  ApagarTarefa("BACK.up");
  EXPECT_FALSE(TarefaExiste("Back.Up"));
  EXPECT_FALSE(fs::exists(u.Unidades() + "/velbrak-Back.Up.service"));
  // The calls use the name as created, "Back.Up", and not the case given to ApagarTarefa.
  EXPECT_EQ(sc.chamadas,
            (std::vector<std::string>{"--user disable --now velbrak-Back.Up.timer", "--user daemon-reload"}));
  EXPECT_TRUE(fs::exists(u.Unidades() + "/noite.timer"));
}

TEST(Tarefas, RecusasNaoDeixamNada) {
  teste::Usuario u;
  teste::Systemctl sc;
  nutil::TInteracaoRoteiro ui;
  teste::PastaTemp p;
  // A double quote in the program's path is refused, unlike one in the job's path, which
  // ParametrosTarefa escapes.
  const std::string ruim = p / "pro\"grama";
  auto criar = [&](const std::string& nome, const std::string& programa) {
    CriarTarefa(nome, "/usr/bin/", programa, "\"/j/x.vqx\" /auto", "backup corvane",
                TDataHora{2026, 1, 1, 12, 10}, TTipoGatilho::Diario, TDetalhesGatilho{1}, false, ui);
  };
  EXPECT_THROW(criar("noite", ruim), TErroTarefa);
  // With "velbrak-" and ".service", 8 characters each, 240 letters make a file name of 256, one
  // more than the 255 Linux allows. The 200 letters accepted below make 216.
  EXPECT_THROW(criar(std::string(240, 'a'), "/usr/bin/true"), TErroTarefa);
  // Nothing is left of this name once the ending is dropped.
  EXPECT_THROW(criar(std::string(".job"), "/usr/bin/true"), TErroTarefa);
  EXPECT_NO_THROW(criar(std::string(200, 'a'), "/usr/bin/true"));
  EXPECT_TRUE(TarefaExiste(std::string(200, 'A')));
  EXPECT_FALSE(TarefaExiste("noite"));
  // The reload and the enabling of the one task that was created; the refused ones made no call.
  EXPECT_EQ(sc.chamadas.size(), 2u);

  try {
    EditarTarefa("noite", ui);
    FAIL() << "edited a task that does not exist";
  } catch (const TErroTarefa& e) {
    EXPECT_STREQ(e.what(), "O agendamento \"noite\" não existe.");
  }
}

// No manager to reach: the real systemctl fails, its message is the error, and the task that
// could not be created does not exist afterwards.
TEST(Tarefas, SemGerenciadorDoUsuarioOErroESeuTexto) {
  // There is no teste::Systemctl in this test, so the code under test runs the real program.
  if (!teste::Tem("systemctl")) GTEST_SKIP() << "systemctl missing (package systemd)";
  Cena c;
  // The expected message is taken from the same command in the same environment, so the test does
  // not depend on the wording of the installed systemctl.
  teste::Saida real = teste::Rodar("systemctl", {"--user", "daemon-reload"});
  // Stops here if a manager did answer, before the test schedules anything with it.
  ASSERT_NE(real.codigo, 0) << "a user service manager answered";
  std::string mensagem = real.texto + real.erro;
  while (!mensagem.empty() && mensagem.back() == '\n') mensagem.pop_back();
  // Without a user manager (no login session, no lingering), the line says how to have one.
  const std::string dica =
      mensagem.find("Failed to connect to bus") != std::string::npos
          ? " — o gerenciador de serviços do usuário " + UsuarioAtual() +
                " não está rodando (nenhuma sessão dele aberta): para que a tarefa diária "
                "rode também sem login, rode \"sudo loginctl enable-linger " +
                UsuarioAtual() + "\" e agende de novo"
          : std::string();
  // The hint is part of the expected text just when the failure is the missing bus; another
  // failure must come through unchanged.
  mensagem += dica;
  try {
    AgendarTarefaDiaria(c.janela);
    FAIL() << "scheduled without a service manager";
  } catch (const TErroTarefa& e) {
    EXPECT_EQ(std::string(e.what()), "systemctl --user daemon-reload: " + mensagem);
  }
  EXPECT_FALSE(TarefaExiste("noite"));
  // The reload fails when the unit files are already due to be read, so the failed creation has to
  // leave neither of them behind.
  EXPECT_FALSE(fs::exists(c.u.Unidades() + "/velbrak-noite.service"));
  EXPECT_FALSE(fs::exists(c.u.Unidades() + "/velbrak-noite.timer"));

  // The console command says the same and fails.
  std::ostringstream erro;
  // From the console the error does not come out as an exception: it becomes one line with the
  // program's name in front, and the result 1.
  EXPECT_EQ(AgendarConsole({c.arquivo}, c.janela, erro), 1);
  EXPECT_EQ(erro.str(), "velbrak: systemctl --user daemon-reload: " + mensagem + "\n");
}

TEST(Tarefas, ConsoleComArquivoQueNaoExiste) {
  Cena c;
  teste::Systemctl sc;
  std::ostringstream erro;
  EXPECT_EQ(AgendarConsole({c.u.temp / "outro.vqx"}, c.janela, erro), 1);
  EXPECT_EQ(erro.str(), "velbrak: O arquivo de trabalho não existe: " + (c.u.temp / "outro.vqx") + "\n");
  // A path that holds no job file (a database, a folder) gets no timer either.
  teste::Escrever(c.u.temp / "base.fdb", std::string("\x01\x00\x39\x30\0\0\0\0", 8));
  // A folder with the job extension: the ending of the name must not be enough to accept it.
  fs::create_directories(c.u.temp / "pasta.vqx");
  for (const std::string& p : {c.u.temp / "base.fdb", c.u.temp / "pasta.vqx"}) {
    std::ostringstream e;
    EXPECT_EQ(AgendarConsole({p}, c.janela, e), 1) << p;
    EXPECT_NE(e.str().find(p), std::string::npos) << e.str();
  }
  // The length is given because the content holds zero bytes, at which a plain literal would end.
  // The refused file must be left as it was.
  EXPECT_EQ(teste::Ler(c.u.temp / "base.fdb"), std::string("\x01\x00\x39\x30\0\0\0\0", 8));
  EXPECT_TRUE(sc.chamadas.empty());

  std::ostringstream erro2;
  // The same scene then takes a good job file, so the refusals above left nothing that stands in
  // the way.
  c.ui.respostasTexto = {"06:15", "1", "s"};
  EXPECT_EQ(AgendarConsole({c.arquivo}, c.janela, erro2), 0) << erro2.str();
  EXPECT_NE(c.Timer().find("\nOnCalendar=*-*-* 06:15:00\n"), std::string::npos);
}

// As root (servers have no user session), the task is a system unit: in the system's unit
// folder (here one of the test's own), started by the system's manager (no --user), run as
// root; its timer makes up a run missed while the machine was off.
TEST(Tarefas, RootAgendaUnidadesDoSistema) {
  Cena c;
  teste::Systemctl sc;
  const std::string sistema = c.u.temp / "etc-systemd-system";
  // Replaces the scope that Cena set for the user, so it has to come after it.
  DefinirEscopoUnidades(TEscopoUnidades{true, sistema});
  c.ui.respostasTexto = {"02:15", "1", "s"};
  std::ostringstream erro;
  EXPECT_EQ(AgendarConsole({c.arquivo}, c.janela, erro), 0) << erro.str();
  // Back to the default before the end of the test, because the last checks ask EscopoUnidades for
  // its own choice and not for the one set above.
  DefinirEscopoUnidades(std::nullopt);
  // No call carries --user. The recorder passes on just the four-argument --user form to the real
  // systemctl, so these are noted and answered with success, and no link is made.
  EXPECT_EQ(sc.chamadas, (std::vector<std::string>{"daemon-reload", "enable --now velbrak-noite.timer",
                                                   "daemon-reload", "enable --now velbrak-noite.timer"}));
  const std::string timer = teste::Ler(sistema + "/velbrak-noite.timer");
  EXPECT_NE(timer.find("\nOnCalendar=*-*-* 02:15:00\nPersistent=true\n"), std::string::npos) << timer;
  EXPECT_NE(teste::Ler(sistema + "/velbrak-noite.service").find("/auto"), std::string::npos);
  EXPECT_FALSE(fs::exists(c.u.Unidades() + "/velbrak-noite.timer"));
  // The rule itself: root gets the system's units, anyone else the user's own.
  const TEscopoUnidades e = EscopoUnidades();
  // Which branch runs depends on who runs the tests. Both just read the scope, and nothing is
  // written to the system's folder.
  if (::geteuid() == 0) {
    EXPECT_TRUE(e.Sistema);
    EXPECT_EQ(e.Pasta, "/etc/systemd/system");
  } else {
    EXPECT_FALSE(e.Sistema);
    EXPECT_EQ(e.Pasta, PastaUnidadesUsuario());
  }
}
