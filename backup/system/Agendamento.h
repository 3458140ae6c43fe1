// The schedule of a daily task: its record, the systemd calendar expressions that run it, the
// unit files that carry it, and the schedule page (the window binds to TPaginaAgendamento; the
// console asks the same through the prompt seam).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backup/job/MascaraData.h"
#include "common/Interacao.h"

namespace velbrak {

inline constexpr int kIntervaloMaximoDias = 365;
// How far ahead the calendar of a task that runs every N > 1 days is written (saving the
// schedule again writes the next years).
inline constexpr int kMesesCalendario = 120;

struct TAgendamento {
  TDataHora Inicio;        // the first day of the cycle, and the time of day (Hora, Minuto)
  int IntervaloDias = 1;   // runs on Inicio, Inicio + N days, Inicio + 2N days, ...
  bool Habilitada = true;  // the timer is enabled and started
};

// The OnCalendar= values of a schedule, for a timer written today (hoje). Every day from a
// start that is not in the future: "*-*-* HH:MM:00". Otherwise one value per month, from the
// month of the first run that is not before today for kMesesCalendario months:
// "YYYY-MM-DD/N HH:MM:00", the first day of the cycle in that month repeated every N days
// inside the month ("YYYY-MM-DD HH:MM:00" when the month holds only that one run, since systemd
// refuses a repetition that reaches past the month's end). systemd repeats a day only within
// its month, so a cycle that crosses months needs its own start in every month; none of these
// runs before the start date.
std::vector<std::string> ExpressoesCalendario(const TAgendamento& a, const TDataHora& hoje);

// The timer unit of a task: Description, the OnCalendar= lines, Persistent=true (a run missed
// while the machine was off is made up when it starts; nothing runs before the start, which
// the calendar never names), installed into timers.target, and the schedule itself in the
// section [X-Velbrak], which systemd ignores.
std::string TextoTimer(const TAgendamento& a, const std::string& comentario, const TDataHora& hoje);
// The service unit: Description, a one-shot run of programa with argumentos in the folder
// pastaTrabalho (written with a trailing "/"). programa must pass ProblemaProgramaSystemd.
// unidadeFalha, when not empty, is started by systemd when the run fails (OnFailure=).
std::string TextoService(const std::string& comentario, const std::string& pastaTrabalho,
                         const std::string& programa, const std::vector<std::string>& argumentos,
                         const std::string& unidadeFalha = "");
// The schedule kept in a timer's text (Habilitada is not in the file: it stays true). A timer
// without the section [X-Velbrak] gives the time of its "*-*-* HH:MM" calendar, every day,
// starting on padrao's date; anything unreadable keeps padrao's values.
TAgendamento LerAgendamentoTimer(const std::string& texto, const TDataHora& padrao);
// The Description= of a unit's text, "%%" read back as "%"; "" when there is none.
std::string DescricaoUnidade(const std::string& texto);

// "HH:MM" (or "H:MM"), hours 0 to 23 and minutes 0 to 59, blanks around allowed.
bool LerHora(const std::string& texto, int& hora, int& minuto);
std::string TextoHora(int hora, int minuto);  // "HH:MM"

// The schedule page of a task: its texts, its three fields and their checks.
class TPaginaAgendamento {
 public:
  static constexpr const char* kCaption = "Agendamento";
  static constexpr const char* kLabelHora = "Hora de início (HH:MM)";
  static constexpr const char* kLabelIntervalo = "Repetir a cada quantos dias";
  static constexpr const char* kCheckBoxHabilitada = "Habilitada";
  static constexpr const char* kLabelUsuario = "Executar como";
  static constexpr const char* kButtonOK = "OK";
  static constexpr const char* kButtonCancelar = "Cancelar";

  TPaginaAgendamento(const std::string& nomeTarefa, const TAgendamento& atual, const std::string& usuario);

  std::string Caption;  // "Agendamento - " + the task name
  std::string NomeTarefa;
  std::string Usuario;        // the account the task runs as (shown, not edited)
  std::string LabelInicio;    // "Desde DD/MM/AAAA" (shown, not edited)
  std::string EditHora;       // "HH:MM"
  std::string EditIntervalo;  // whole number of days
  bool CheckBoxHabilitada;

  // The message for a field that cannot be used, "" when it is fine.
  std::string ErroHora() const;
  std::string ErroIntervalo() const;
  // The schedule the fields give (the start day kept); nullopt while a field is wrong.
  std::optional<TAgendamento> Resultado() const;
  const TAgendamento& Original() const { return original_; }

 private:
  TAgendamento original_;
};

// The page through the prompt seam: the time, the interval and "Habilitada (s/n)", each asked
// again after an error message until it fits. False when a question was cancelled (the page is
// then left as it was given).
bool PerguntarAgendamento(nutil::TInteracao& interacao, TPaginaAgendamento& pagina);

}  // namespace velbrak
