// The backup program assembled: the run with every step of this build plugged in.
#pragma once

#include "backup/run/Execucao.h"

namespace velbrak {

// The destinations of the run's job, in the order the run walks them: its folders, then the
// FTP family's server folder, the bucket of object storage and e-mail where the job asks for
// them. The one place a kind of destination joins the program.
TListaDestinos DestinosDoJob(TExecucao& execucao);

// The hooks of the steps that live in their own libraries: 7-Zip, the destinations,
// hibernation (the console's countdown; a window sets its own PerguntarHibernar).
TPassosExternos PassosDoPrograma();

// Runs one backup of the session's job with every step of this build; what the run hook of the
// window and of the console calls. Raises a stopping error after the run's clean-ups.
TResultadoExecucao ExecutarBackup(TSessaoBackup& sessao);

}  // namespace velbrak
