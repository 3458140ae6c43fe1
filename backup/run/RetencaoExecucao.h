// The run's side of retention: which destination folders received this run's archives whole.
#pragma once

#include <string>
#include <vector>

#include "backup/conjuntos/Conjuntos.h"

namespace velbrak {

class TExecucao;

// After the copies: each destination folder keeps the archives of the job's newest
// EditManterBackups runs (this one included) and loses the older ones. A run that lost a
// database backup or an archive deletes nothing anywhere; a folder that did not receive every
// archive whole deletes nothing there. Returns the files deleted (full paths); each is also a
// status line, and what could not be done is a failure of the run.
std::vector<std::string> AplicarRetencao(TExecucao& execucao, const TListaConjuntos& conjuntos);

// Whether the run made a whole new group of archives to take the older ones' place, as far as
// the steps before the deliveries tell: no database entry failed, and no failure but those of
// the destinations themselves and of a notice. Each destination adds its own part: whether
// every archive reached it whole.
bool GrupoNovoInteiro(const TExecucao& execucao);

}  // namespace velbrak
