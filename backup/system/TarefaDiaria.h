// The daily task of a job on a systemd timer: a timer and a service in the tasks' unit folder
// (EscopoUnidades: the system's for root, where servers have no user session; the user's own
// otherwise), named "velbrak-" + the task name escaped as systemd-escape escapes it, so a job
// can never take the name of another unit. A user timer runs while its user's manager runs
// (a login, or lingering).
//
// The operations create, find, delete and edit a task by its name. Every call into the service
// manager (systemctl, with --user for user units) whose result is checked raises TErroTarefa
// with the manager's own message when it fails; a user manager that cannot be reached adds how
// to keep one running ("loginctl enable-linger USER").
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backup/job/MascaraData.h"
#include "backup/system/Agendamento.h"
#include "common/Interacao.h"

namespace velbrak {

class TErroTarefa : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kPrefixoUnidadeTarefa = "velbrak-";

// One task found in the unit folder.
struct TTarefa {
  std::string Nome;               // the task name its unit carries
  std::string Unidade;            // the unit name without suffix ("velbrak-noite")
  std::string ArquivoTimer;       // <folder>/<Unidade>.timer
  std::string ArquivoService;     // <folder>/<Unidade>.service
  std::string LigacaoHabilitada;  // <folder>/timers.target.wants/<Unidade>.timer
};

enum class TTipoGatilho { Diario };
struct TDetalhesGatilho {
  int IntervaloDias = 1;
};

// The task name without a final ".job" (letter case ignored): "noite" and "noite.job" name the
// same task. Other dots stay, so a task whose name holds a dot is found again by that name.
std::string NomeTarefaSemJob(const std::string& NomeTarefa);
// The unit name (without suffix) of a task; "" when the name is empty or too long for systemd.
std::string NomeUnidadeTarefa(const std::string& NomeTarefa);

// The window's schedule dialog: shows the page and answers whether it was confirmed. Empty (the
// console): the page goes through the prompt seam (PerguntarAgendamento).
using TPerguntaAgendamento = std::function<bool(TPaginaAgendamento& pagina, nutil::TInteracao& interacao)>;

// Creates the task: writes its service (the application with the parameters, split into
// arguments by the command-line rules, in the working folder; the comment as Description) and
// its timer (the trigger from Inicio), each file atomically, then reloads the user's service
// manager and enables and starts the timer. A task of that name that already exists makes it
// fail. When a step fails the task's files are removed again, so a task that could not be
// created does not exist afterwards. With AbrirPaginas, EditarTarefa follows (with pergunta).
void CriarTarefa(const std::string& NomeTarefa, const std::string& PastaTrabalho,
                 const std::string& Aplicativo, const std::string& Parametros, const std::string& Comentario,
                 const TDataHora& Inicio, TTipoGatilho TipoGatilho, const TDetalhesGatilho& Detalhes,
                 bool AbrirPaginas, nutil::TInteracao& interacao, const TPerguntaAgendamento& pergunta = {});
bool TarefaExiste(const std::string& NomeTarefa);
// The task whose name equals NomeTarefa (after NomeTarefaSemJob) without regard to letter case;
// an exact match is preferred. nullopt when there is none.
std::optional<TTarefa> LocalizarTarefa(const std::string& NomeTarefa);
// Disables and stops the timer and removes the task's files; the manager's answers are not
// checked.
void ApagarTarefa(const std::string& NomeTarefa);
// The schedule page of the task (pergunta, the window's dialog, or else the questions of
// PerguntarAgendamento), then the schedule is saved, also when the page was cancelled. Raises
// when the task does not exist or a call fails.
void EditarTarefa(const std::string& NomeTarefa, nutil::TInteracao& interacao,
                  const TPerguntaAgendamento& pergunta = {});
// The logged-on user's name; "" when the system does not give it.
std::string UsuarioAtual();

// The schedule of a task: its timer's record and whether the timer is enabled.
TAgendamento LerAgendamento(const TTarefa& tarefa);
// Rewrites the timer from the schedule, reloads the manager and enables and starts the timer
// (or disables and stops it).
void GravarAgendamento(const TTarefa& tarefa, const TAgendamento& agendamento);

// ---- the calls into the user's service manager ---------------------------------------------------

struct TRespostaSystemctl {
  int Codigo = -1;    // exit code; -2 when systemctl could not be started
  std::string Saida;  // its output and error text
};
using TExecutorSystemctl = std::function<TRespostaSystemctl(const std::vector<std::string>& argumentos)>;
// Runs systemctl with argumentos (no shell).
TRespostaSystemctl ExecutarSystemctl(const std::vector<std::string>& argumentos);
// Replaces the runner of the systemctl calls; an empty function restores ExecutarSystemctl.
// Only tests replace it (the user's manager cannot be reached there).
void DefinirExecutorSystemctl(TExecutorSystemctl executor);

}  // namespace velbrak
