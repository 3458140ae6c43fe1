// The backup program assembled: the run with every step of this build plugged in.
#pragma once

#include "backup/run/Execucao.h"

namespace velbrak {

// The hooks of the steps that live in their own libraries: 7-Zip, FTP, e-mail, hibernation
// (the console's countdown; a window sets its own PerguntarHibernar).
TPassosExternos PassosDoPrograma();

// Runs one backup of the session's job with every step of this build; what the run hook of the
// window and of the console calls. Raises a stopping error after the run's clean-ups.
TResultadoExecucao ExecutarBackup(TSessaoBackup& sessao);

}  // namespace velbrak
