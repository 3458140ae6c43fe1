// The button "&Agendar tarefa diária" of the backup window: the daily task that runs the
// job in automatic mode, and the same from the console (velbrak TRABALHO --agendar).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "backup/job/MascaraData.h"
#include "backup/job/SessaoBackup.h"
#include "backup/system/TarefaDiaria.h"

namespace velbrak {

inline constexpr const char* kComentarioTarefa = "backup corvane";

// The task of a job file: its name without folder and extension.
std::string NomeTarefaJob(const std::string& arquivoJob);
// The task's parameters: the job file's full path in double quotes (one argument, by the
// command-line rules), " /auto", " /restore" when asked, and " --console": the timer's run
// never opens a window.
std::string ParametrosTarefa(const std::string& arquivoJob, bool restore);
// The task's first run: 12:10 of the day of agora.
TDataHora InicioTarefa(const TDataHora& agora);
// "O agendamento \"NOME\" já existe.\r\n" followed by pergunta.
std::string TextoTarefaExiste(const std::string& nomeTarefa, const std::string& pergunta);

// The button's dialogue: a changed job must be saved first ("É necessário Salvar antes de
// agendar." and the close-time questions); an existing task is edited ("Dejeja altear?") or,
// after "Dejeja Recriar?", replaced; otherwise the task is created for today at 12:10, every
// day, and its schedule page opens (pergunta: the window's dialog; empty on the console). A
// failing call raises TErroTarefa (the window shows it).
void AgendarTarefaDiaria(TSessaoBackup& janela, const TPerguntaAgendamento& pergunta = {});

// velbrak TRABALHO --agendar: loads the job named by argumentos (the start-up's rules; the
// program itself excluded) and runs the button's dialogue on sessao's prompt seam. A job file
// that does not exist is refused. Messages go to erro; 0 when the dialogue ended, 1 when it
// failed.
int AgendarConsole(const std::vector<std::string>& argumentos, TSessaoBackup& sessao, std::ostream& erro);

}  // namespace velbrak
