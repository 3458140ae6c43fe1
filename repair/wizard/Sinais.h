// SIGINT, SIGTERM and SIGHUP while a repair runs: the handler only notes the signal and ends the
// running children (gfix, gbak, the counting helper). The operation then removes what its step
// was writing, says where the original and the copy before the mend are, and the program ends
// with 128 + the signal. The window's "Parar" takes the same path.
#pragma once

#include "common/platform/SemCopia.h"

namespace tornafix {

// Installs the handlers for as long as it lives and puts the earlier ones back afterwards.
class TGuardaSinais : private plataforma::TSemCopia {
 public:
  TGuardaSinais();
  ~TGuardaSinais();
};

// The signal that arrived since the guard was installed; 0 for none.
int SinalRecebido();

}  // namespace tornafix
