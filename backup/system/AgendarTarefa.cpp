/*
 * Ties an open backup session to a daily task. AgendarTarefaDiaria insists on a saved job, derives
 * the task name from the job file's name, and then edits, replaces or creates the task through the
 * functions of TarefaDiaria.h. AgendarConsole fills the session from the command line and enters
 * the same dialogue. Failures travel as exceptions, which AgendarConsole turns into a message and
 * exit code 1.
 */
#include "backup/system/AgendarTarefa.h"

#include "backup/job/ArquivoJob.h"

#include <ostream>

#include "backup/system/TarefaDiaria.h"
#include "common/Caminhos.h"
#include "common/Processo.h"
#include "common/platform/plataforma.h"

namespace velbrak {

namespace {

std::string CaminhoCompleto(const std::string& caminho) {
  // When no absolute path can be determined, the path goes into the task exactly as given.
  const auto p = plataforma::CaminhoAbsoluto(caminho);
  return p ? plataforma::CaminhoNormalizado(*p) : caminho;
}

}  // namespace

std::string NomeTarefaJob(const std::string& arquivoJob) {
  // The folder plays no part: "/a/noite.job" and "/b/noite.job" both give "noite" and so share one
  // task.
  return nutil::TrocarExtensao(nutil::ExtrairNome(arquivoJob), "");
}

std::string ParametrosTarefa(const std::string& arquivoJob, bool restore) {
  // The timer starts the run without anyone at the screen: on the console, whatever display the
  // user's session has.
  return nutil::ArgumentoEntreAspas(CaminhoCompleto(arquivoJob)) + " /auto" + (restore ? " /restore" : "") +
         " --console";
}

TDataHora InicioTarefa(const TDataHora& agora) {
  TDataHora r;
  // The day is never moved: called at 15:00, it still gives 12:10 of that same day, already past.
  r.Ano = agora.Ano;
  r.Mes = agora.Mes;
  r.Dia = agora.Dia;
  r.Hora = 12;
  r.Minuto = 10;
  return r;
}

std::string TextoTarefaExiste(const std::string& nomeTarefa, const std::string& pergunta) {
  return "O agendamento \"" + nomeTarefa + "\" já existe.\r\n" + pergunta;
}

void AgendarTarefaDiaria(TSessaoBackup& janela, const TPerguntaAgendamento& pergunta) {
  nutil::TInteracao& ui = janela.Interacao();
  if (janela.Alterado) {
    ui.Mensagem("É necessário Salvar antes de agendar.");
    janela.PerguntarGravar();
    // Still changed means the job was not saved, so no task is touched.
    if (janela.Alterado) return;
  }
  const std::string nome = NomeTarefaJob(janela.CaminhoJob);
  if (TarefaExiste(nome)) {
    switch (ui.SimNaoCancelar(TextoTarefaExiste(nome, "Dejeja altear?"))) {
      case nutil::TResposta::Sim:
        EditarTarefa(nome, ui, pergunta);
        return;
      case nutil::TResposta::Nao:
        if (!ui.SimNao(TextoTarefaExiste(nome, "Dejeja Recriar?"))) return;
        // Must come before CriarTarefa, which refuses a name that already exists.
        ApagarTarefa(nome);
        break;
      case nutil::TResposta::Cancelar:
        return;
    }
  }
  const std::string programa = janela.CaminhoDoPrograma;
  CriarTarefa(nome, nutil::ExtrairPasta(programa), programa,
              ParametrosTarefa(janela.CaminhoJob, janela.Job.RestaurarAposBackup), kComentarioTarefa,
              InicioTarefa(DataHoraAtual()), TTipoGatilho::Diario, TDetalhesGatilho{1}, true, ui, pergunta);
}

int AgendarConsole(const std::vector<std::string>& argumentos, TSessaoBackup& sessao, std::ostream& erro) {
  try {
    sessao.CaminhoJob = NomeArquivoJob(argumentos, sessao.CaminhoDoPrograma);
    sessao.Caption = std::string(TSessaoBackup::kCaption) + " [" + sessao.CaminhoJob + "]";
    // The timer runs an existing job file, never the built-in defaults.
    ExigirArquivoJob(sessao.CaminhoJob);
    // A true result marks the job as changed, so the dialogue below begins by asking to save it.
    sessao.Alterado = sessao.CarregarArquivo(sessao.CaminhoJob);
    AgendarTarefaDiaria(sessao);
    return 0;
  } catch (const std::exception& e) {
    erro << "velbrak: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace velbrak
