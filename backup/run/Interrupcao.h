// SIGTERM, SIGINT and SIGHUP while a run lasts: the handler only notes the signal and ends the
// running children (gbak, 7-Zip); the run then puts everything back in place (a database moved
// aside for its restore, half-written archives) and stops with a message. The user stopping
// the run from the window takes the same path.
#pragma once

#include "common/platform/SemCopia.h"

namespace velbrak {

// Installs the handlers for as long as it lives and restores the earlier ones afterwards; a
// signal the run did not report by then is raised again for the earlier handler.
class TGuardaInterrupcao : private plataforma::TSemCopia {
 public:
  TGuardaInterrupcao();
  ~TGuardaInterrupcao();
};

// What SinalRecebido answers once the user stopped the run.
constexpr int kParadaDoUsuario = -1;

// The signal that arrived since the guard was installed; kParadaDoUsuario when the user
// stopped the run (PedirParada); 0 when neither.
int SinalRecebido();
// The run stopped with a message for the signal: the guard need not raise it again.
void MarcarSinalInformado();

// The user stops the run (the window's cancel button; from any thread): the order a signal
// gives. The running children end, copies and transfers stop at their next block, and the run
// cleans up as after a signal and stops with a message of its own.
void PedirParada();
// Once the run is over: a stop of the user is forgotten and children may start again.
void EsquecerParada();

}  // namespace velbrak
