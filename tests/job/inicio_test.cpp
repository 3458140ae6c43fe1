// Start-up, command-line rules, close-time questions and the window's small operations.
#include <gtest/gtest.h>

#include <deque>

#include "backup/job/ArquivoJob.h"
#include "backup/job/SessaoBackup.h"
#include "job/auxiliar.h"
#include "suporte/InteracaoRoteiro.h"

using namespace velbrak;

// One table drives three functions. An empty first argument counts as none and letter case is
// ignored. Auto is chosen when the first argument's base name ends in that word, as in
// diarioauto.vqx, or when the second argument is the word itself, so /autox does not count.
// Restore is found as the second or the third argument.
TEST(Inicio, RegrasDaLinhaDeComando) {
  using V = std::vector<std::string>;
  struct Caso {
    V args;
    bool automatico, restore;
    const char* job;  // nullptr: the program's path with ".vqx"
  } casos[] = {
      {{}, false, false, nullptr},
      {{""}, false, false, nullptr},
      {{"C:\\Jobs\\noite.vqx"}, false, false, "C:\\Jobs\\noite.vqx"},
      {{"C:\\Jobs\\noite.vqx", "/AUTO"}, true, false, "C:\\Jobs\\noite.vqx"},
      {{"C:\\Jobs\\noite.vqx", "/auto", "/restore"}, true, true, "C:\\Jobs\\noite.vqx"},
      {{"C:\\Jobs\\noite.vqx", "auto", "restore"}, true, true, "C:\\Jobs\\noite.vqx"},
      {{"C:\\Jobs\\noite.vqx", "restore"}, false, true, "C:\\Jobs\\noite.vqx"},  // restore alone: no auto
      {{"C:\\Jobs\\diarioauto.vqx"}, true, false, "C:\\Jobs\\diarioauto.vqx"},
      {{"/srv/jobs/DiarioAuto.vqx"}, true, false, "/srv/jobs/DiarioAuto.vqx"},
      {{"/srv/jobs.auto/diario"}, false, false, "/srv/jobs.auto/diario"},  // the folder does not count
      {{"auto"}, true, false, "auto"},  // the first argument is always the job file
      {{"j.vqx", "x", "/restore"}, false, true, "j.vqx"},
      {{"j.vqx", "/auto.txt", "c:restore.x"}, true, true, "j.vqx"},
      {{"j.vqx", "x", "y", "/auto"}, false, false, "j.vqx"},  // only arguments 1 and 2 select auto
      {{"j.vqx", "/autox"}, false, false, "j.vqx"},
  };
  for (const auto& c : casos) {
    // Only the first argument labels a failure, so rows that share a job file show the same label.
    std::string nome = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(ArgumentosModoAutomatico(c.args), c.automatico) << nome;
    // Restore counts only in automatic mode; the rule itself is checked on its own here.
    if (c.automatico) {
      EXPECT_EQ(ArgumentosRestore(c.args), c.restore) << nome;
    }
    // The program path here has no extension, so a null job expects ".vqx" simply added to it.
    EXPECT_EQ(NomeArquivoJob(c.args, "/opt/mirvato/velbrak"), c.job ? c.job : "/opt/mirvato/velbrak.vqx")
        << nome;
  }
  // The folder and the last extension are dropped, and both kinds of slash end a folder. That is
  // why "/auto" and "auto" give the same word, and why "/auto.txt" in the table still selects
  // automatic mode.
  EXPECT_EQ(NomeBaseArgumento("C:\\Jobs\\noite.vqx"), "noite");
  EXPECT_EQ(NomeBaseArgumento("/auto"), "auto");
  EXPECT_EQ(NomeBaseArgumento("a.b.c"), "a.b");
  // An extension the program already has is replaced: velbrak.bin gives velbrak.vqx, not
  // velbrak.bin.vqx.
  EXPECT_EQ(NomeArquivoJob({}, "/opt/x/velbrak.bin"), "/opt/x/velbrak.vqx");
}

namespace {

// A session with scripted answers and a folder of its own. The order of the fields matters: ui and
// config are built before the session that receives them, and temp exists by the time the
// constructor body uses it. Placing the program in temp keeps the default job file and the help
// page there too.
struct Sessao {
  nutil::TInteracaoRoteiro ui;
  nutil::TConfig config;
  TSessaoBackup s{ui, config};
  teste::PastaTemp temp;
  Sessao() { s.CaminhoDoPrograma = temp / "velbrak"; }
};

}  // namespace

// A start with no arguments takes the default job path, gives the job one database entry and
// leaves it unchanged. Neither opening nor closing creates the file.
TEST(Inicio, SemArgumentoNemArquivo) {
  Sessao t;
  EXPECT_EQ(t.s.Abrir({}), TSessaoBackup::TInicio::Interativo);
  EXPECT_EQ(t.s.CaminhoJob, t.temp / "velbrak.vqx");
  EXPECT_EQ(t.s.Caption, "Corvane - Backup [" + t.temp / "velbrak.vqx" + "]");
  ASSERT_EQ(t.s.Job.Bases.size(), 1u);
  EXPECT_FALSE(t.s.Alterado);
  EXPECT_FALSE(t.s.ModoAutomatico);
  EXPECT_TRUE(t.s.Fechar());
  EXPECT_TRUE(t.ui.transcricao.empty());  // closing asked nothing
  EXPECT_FALSE(plataforma::CaminhoExiste(t.temp / "velbrak.vqx"));
}

TEST(Inicio, ModoAutomaticoChamaAExecucao) {
  Sessao t;
  TJob job;
  job.RestaurarAposBackup = true;
  SalvarArquivo(job, t.temp / "noite.vqx");
  int execucoes = 0;
  // Starts as true, so finding it false later proves that the run was called and saw the option
  // switched off.
  bool restoreNaExecucao = true;
  t.s.Executar = [&](TSessaoBackup& s) {
    ++execucoes;
    restoreNaExecucao = s.Job.RestaurarAposBackup;
    EXPECT_TRUE(s.ModoAutomatico);
    EXPECT_EQ(t.ui.bombeamentos, 2);  // the window was let to paint before the run
  };
  EXPECT_EQ(t.s.Abrir({t.temp / "noite.vqx", "/AUTO"}), TSessaoBackup::TInicio::AutomaticoConcluido);
  EXPECT_EQ(execucoes, 1);
  EXPECT_FALSE(restoreNaExecucao);  // unchecked whatever the file said
  t.s.Alterado = true;
  EXPECT_TRUE(t.s.Fechar());  // automatic mode asks nothing
  EXPECT_TRUE(t.ui.transcricao.empty());

  // A second session opens the first one's file, which exists as long as t does. The flag is false
  // by now, so only this run can turn it true.
  Sessao r;
  r.s.Executar = [&](TSessaoBackup& s) { restoreNaExecucao = s.Job.RestaurarAposBackup; };
  EXPECT_EQ(r.s.Abrir({t.temp / "noite.vqx", "/auto", "/restore"}),
            TSessaoBackup::TInicio::AutomaticoConcluido);
  EXPECT_TRUE(restoreNaExecucao);
}

// The word restore without auto neither starts a run nor changes the option: the true value comes
// from the file.
TEST(Inicio, RestoreSemAutoMantemOArquivo) {
  Sessao t;
  TJob job;
  job.RestaurarAposBackup = true;
  SalvarArquivo(job, t.temp / "noite.vqx");
  t.s.Executar = [](TSessaoBackup&) { FAIL() << "no run in interactive mode"; };
  EXPECT_EQ(t.s.Abrir({t.temp / "noite.vqx", "restore"}), TSessaoBackup::TInicio::Interativo);
  EXPECT_TRUE(t.s.Job.RestaurarAposBackup);
}

// Four failures give the same start-up result but differ in what the user is told: a missing file,
// no run function, an exception with a text, and a silent stop.
TEST(Inicio, ExecucaoQueFalhaOuFalta) {
  // A job file that is not there: its error, and no run of the built-in defaults.
  Sessao n;
  n.s.Executar = [](TSessaoBackup&) { FAIL() << "no run without a job file"; };
  EXPECT_EQ(n.s.Abrir({n.temp / "j.vqx", "/auto"}), TSessaoBackup::TInicio::AutomaticoFalhou);
  EXPECT_EQ(n.ui.transcricao,
            std::vector<std::string>{"Erro: O arquivo de trabalho não existe: " + n.temp / "j.vqx"});
  EXPECT_TRUE(n.s.ModoAutomatico);  // closing asks nothing

  // No run in this build: a clear message and a failed start-up.
  Sessao t;
  // The job file is written first, so that the failure comes from the absent run function and not
  // from an absent file.
  SalvarArquivo(t.s.Job, t.temp / "j.vqx");
  EXPECT_EQ(t.s.Abrir({t.temp / "j.vqx", "/auto"}), TSessaoBackup::TInicio::AutomaticoFalhou);
  // Stops the test here if there is no message, since the next line reads the first entry of the
  // transcript.
  ASSERT_EQ(t.ui.Contar("Erro: "), 1);
  EXPECT_NE(t.ui.transcricao[0].find("não está disponível"), std::string::npos);

  Sessao f;
  SalvarArquivo(f.s.Job, f.temp / "j.vqx");
  f.s.Executar = [](TSessaoBackup&) { throw std::runtime_error("Falha no gbak"); };
  EXPECT_EQ(f.s.Abrir({f.temp / "j.vqx", "/auto"}), TSessaoBackup::TInicio::AutomaticoFalhou);
  EXPECT_EQ(f.ui.transcricao, std::vector<std::string>{"Erro: Falha no gbak"});

  Sessao c;
  SalvarArquivo(c.s.Job, c.temp / "j.vqx");
  // This exception type fails the start-up like any other, but no error is shown for it.
  c.s.Executar = [](TSessaoBackup&) { throw TParadaSilenciosa(); };
  EXPECT_EQ(c.s.Abrir({c.temp / "j.vqx", "/auto"}), TSessaoBackup::TInicio::AutomaticoFalhou);
  EXPECT_TRUE(c.ui.transcricao.empty());
}

// Loading a file in the older MemoFirebird layout marks the job as changed although the user
// touched nothing. The file itself is not rewritten until the user agrees, so answering "no"
// leaves the old text on disk.
TEST(Inicio, JobConvertidoPedeGravarAoFechar) {
  Sessao t;
  teste::Escrever(t.temp / "velho.vqx", "[nfrmBackup]\r\nMemoFirebird=srv/3050:C:\\d.fdb -user SYSDBA\r\n");
  EXPECT_EQ(t.s.Abrir({t.temp / "velho.vqx"}), TSessaoBackup::TInicio::Interativo);
  EXPECT_TRUE(t.s.Alterado);
  t.ui.respostasSimNao = {false};
  EXPECT_TRUE(t.s.Fechar());
  EXPECT_EQ(t.ui.transcricao, std::vector<std::string>{"SimNao: Gravar Origem/Destino?\r\n" +
                                                       t.temp / "velho.vqx" + " -> Nao"});
  EXPECT_NE(teste::Ler(t.temp / "velho.vqx").find("MemoFirebird"), std::string::npos);  // untouched
}

// Closing a changed job asks whether to save it, then whether to overwrite its file; "no"
// picks another file (the default extension added), and cancelling the picker saves nothing.
TEST(Inicio, PerguntarGravar) {
  const struct {
    const char* oQue;
    const char* arquivo;      // the job file opened (missing: a new job)
    std::deque<bool> simNao;  // "Gravar Origem/Destino?", then "Sobrescrever arquivo?"
    const char* escolhido;    // the picker's answer; nullptr: cancelled
    bool fecha;
    const char* gravado;  // the file that holds the job afterwards; nullptr: none
  } casos[] = {
      {"yes_overwrite", "j.vqx", {true, true}, nullptr, true, "j.vqx"},
      {"yes_not_overwrite", "j.vqx", {true, false}, "outro", true, "outro.vqx"},
      {"the_picker_cancelled", "j.vqx", {true, false}, nullptr, true, nullptr},
      {"a_save_that_fails", "falta/j.vqx", {true, true}, nullptr, false, nullptr},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.oQue);
    Sessao t;
    // No row creates its file beforehand. Interactive mode still opens the path as a new job,
    // unlike automatic mode, which reports an error.
    t.s.Abrir({t.temp / c.arquivo});
    t.s.DefinirCampo("EditHost", "ftp1");
    ASSERT_TRUE(t.s.Alterado);
    t.ui.respostasSimNao = c.simNao;
    // With no answer queued the picker behaves as cancelled.
    if (c.escolhido) t.ui.respostasArquivo = {t.temp / c.escolhido};
    EXPECT_EQ(t.s.Fechar(), c.fecha);
    // The overwrite question names the path that was opened, and it is asked even though no file
    // is there yet.
    EXPECT_EQ(t.ui.Contar("SimNao: Sobrescrever arquivo?\r\n" + t.temp / c.arquivo), 1);
    // Only a successful save clears the flag. After a cancelled picker the window closes with the
    // job still marked as changed.
    EXPECT_EQ(t.s.Alterado, !c.gravado);
    if (c.gravado) {
      // Saving elsewhere moves the session to the new file: choosing "outro" makes outro.vqx the
      // current job.
      EXPECT_EQ(t.s.CaminhoJob, t.temp / c.gravado);
      EXPECT_EQ(TIniMemoria::Ler(t.temp / c.gravado).LerTexto("nfrmBackup", "EditHost"), "ftp1");
    }
    if (!c.gravado || std::string(c.gravado) != c.arquivo) {
      EXPECT_FALSE(plataforma::CaminhoExiste(t.temp / c.arquivo));
    }
    // A save that fails shows its error, the window stays open and asks again next time.
    EXPECT_EQ(t.ui.Contar("Erro: "), c.fecha ? 0 : 1);
    if (!c.fecha) {
      // The failed save left the job changed, so the second close asks again, which makes two
      // questions in total. A "no" now lets the window close.
      t.ui.respostasSimNao = {false};
      EXPECT_TRUE(t.s.Fechar());
      EXPECT_EQ(t.ui.Contar("SimNao: Gravar Origem/Destino?"), 2);
    }
  }
}

// The restore box and the current page can be set without marking the job as changed, so closing
// asks nothing. Other fields do mark it. A false result means that the value or the field name was
// refused.
TEST(Inicio, ControlesSemRegistroDeMudanca) {
  Sessao t;
  t.s.Abrir({t.temp / "j.vqx"});
  EXPECT_TRUE(t.s.DefinirCampo("CheckBoxRestore", "1"));
  EXPECT_TRUE(t.s.DefinirCampo("PageControl1", "0"));
  EXPECT_FALSE(t.s.Alterado);
  EXPECT_TRUE(t.s.Fechar());
  EXPECT_TRUE(t.ui.transcricao.empty());
  EXPECT_TRUE(t.s.DefinirCampo("checkboxhibernar", "1"));  // names without regard to case
  EXPECT_TRUE(t.s.Alterado);
  EXPECT_FALSE(t.s.DefinirCampo("CheckBoxUsar7Zip", "talvez"));
  EXPECT_FALSE(t.s.DefinirCampo("Label7", "x"));
}

TEST(Inicio, BasesEDestino) {
  Sessao t;
  t.s.NovaEntrada();
  t.s.AdicionarBase();
  EXPECT_TRUE(t.s.Alterado);
  // Entries are counted from zero, so this fills the one just added. The password must not appear
  // in the listing below.
  t.s.DefinirCampoBase(1, "EditSenha", "segredo");
  // With server and port empty the listing shows the path alone, without the "server/port:"
  // prefix.
  t.s.DefinirCampoBase(1, "EditServidor", "");
  t.s.DefinirCampoBase(1, "EditPorta", "");
  t.s.DefinirCampoBase(1, "EditBase", "/d/b.fdb");
  EXPECT_EQ(t.s.ListarBases(), "Servidor/3050:Corvane -USER SYSDBA\r\n/d/b.fdb -USER SYSDBA\r\n");
  t.s.Alterado = false;
  EXPECT_TRUE(t.s.RemoverBase(0));
  EXPECT_TRUE(t.s.Alterado);
  // One entry is left, at index 0, so index 1 is refused and the list stays as it is.
  EXPECT_FALSE(t.s.RemoverBase(1));
  EXPECT_EQ(t.s.ListarBases(), "/d/b.fdb -USER SYSDBA\r\n");

  t.s.Job.PastasDestino = "/velho/\r\n/copia/";
  // The destination is a list with one folder per line. The picked folder replaces the first line
  // only and loses its final slash; /copia/ is left as it was.
  t.ui.respostasArquivo = {"/novo/destino/"};
  t.s.EscolherPastaDestino();
  EXPECT_EQ(t.s.Job.PastasDestino, "/novo/destino\r\n/copia/");
  EXPECT_EQ(t.ui.transcricao.back(), "Pasta: Selecione o Diretório/Pasta: -> /novo/destino/");
  // The single queued answer is already used up, so this call counts as a cancelled picker.
  t.s.EscolherPastaDestino();  // cancelled
  EXPECT_EQ(t.s.Job.PastasDestino, "/novo/destino\r\n/copia/");
}

TEST(Inicio, NomePelaMascara) {
  Sessao t;
  TDataHora q{2021, 9, 8, 15, 30, 7, 42};
  EXPECT_EQ(t.s.NomePelaMascara(q), "2109081530");
  EXPECT_FALSE(t.s.Alterado);
  t.s.Job.MascaraNome = "'Backup_'YYYY-MM-DD";
  EXPECT_EQ(t.s.NomePelaMascara(q), "Backup_2021-09-08");
  // Five D's in a row are not a valid picture. The name falls back to year, month, day, hour and
  // minute, giving 2109081530, and the job's picture is replaced by the message, which marks the
  // job as changed.
  t.s.Job.MascaraNome = "YYDDDDD";
  EXPECT_EQ(t.s.NomePelaMascara(q), "2109081530");
  EXPECT_EQ(t.s.Job.MascaraNome, "Mascara inválida: YYDDDDD");
  EXPECT_TRUE(t.s.Alterado);
  // An empty picture falls back too; the next run formats the new text as a picture.
  t.s.Job.MascaraNome = "";
  EXPECT_EQ(t.s.NomePelaMascara(q), "2109081530");
  EXPECT_EQ(t.s.Job.MascaraNome, "Mascara inválida: ");
  // Cleared so that the last check shows that a picture which can be formatted alters neither the
  // job's text nor the flag.
  t.s.Alterado = false;
  EXPECT_NE(t.s.NomePelaMascara(q), "2109081530");
  EXPECT_EQ(t.s.Job.MascaraNome, "Mascara inválida: ");
  EXPECT_FALSE(t.s.Alterado);
}

TEST(Inicio, Ajuda) {
  // Each ".htm" is removed, the dots that remain become underscores and ".html" is added:
  // x.htm.y.htm becomes x.y, then x_y.html.
  EXPECT_EQ(NomePaginaAjuda("Salvora.htm"), "Salvora.html");
  EXPECT_EQ(NomePaginaAjuda("a.b.htm"), "a_b.html");
  EXPECT_EQ(NomePaginaAjuda("x.htm.y.htm"), "x_y.html");

  Sessao t;
  std::vector<std::string> abertos;
  // Records the path instead of opening a viewer, so the test can see what would have been opened.
  t.s.AbrirDocumento = [&](const std::string& p) {
    abertos.push_back(p);
    return true;
  };
  t.s.AbrirAjudaPrincipal();
  EXPECT_EQ(t.ui.transcricao, std::vector<std::string>{"Erro: Arquivo de ajuda não encontrado!"});
  EXPECT_TRUE(abertos.empty());
  // The page is looked for in the program's folder, which is temp here.
  teste::Escrever(t.temp / "Salvora.html", "<html></html>");
  t.s.AbrirAjudaPrincipal();
  EXPECT_EQ(abertos, std::vector<std::string>{t.temp / "Salvora.html"});
  // Still only the earlier error: opening the page with success adds no message.
  EXPECT_EQ(t.ui.transcricao.size(), 1u);
}
