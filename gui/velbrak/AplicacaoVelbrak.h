// The window front-end of velbrak: the application object, the main window, the prompt seam
// implemented with Qt, the start-up sequence and the event loop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "backup/job/SessaoBackup.h"
#include "backup/run/Execucao.h"

namespace velbrak::janela {

class TJanelaBackup;

// The run hooks of the window: every step of the program (velbrak::PassosDoPrograma) and the
// countdown window for the hibernation question, shown over janela.
velbrak::TPassosExternos PassosDaJanela(TJanelaBackup& janela);

// Creates the QApplication (Qt takes its own options out of argc/argv), the Qt prompt seam,
// the session (with config, the program's settings) and its window, then runs the event loop.
// The run hook of the session is the whole backup with PassosDaJanela; configurarRun, when
// given, is called with the session before the window is shown and may replace that hook.
// argumentos are the start-up arguments (the job file first, without the program); without
// them the ones left in argv after Qt's options are used. The window opens on that job file or
// on the default one; in automatic mode it runs the job and closes. Returns the event loop's
// exit code (0: the program sets no code of its own).
int ExecutarJanelaVelbrak(int argc, char** argv, nutil::TConfig& config,
                          const std::vector<std::string>& argumentos,
                          const std::function<void(velbrak::TSessaoBackup&)>& configurarRun = {});
int ExecutarJanelaVelbrak(int argc, char** argv, nutil::TConfig& config,
                          const std::function<void(velbrak::TSessaoBackup&)>& configurarRun = {});

}  // namespace velbrak::janela
