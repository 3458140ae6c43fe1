// SIGTERM, SIGINT and SIGHUP while a run lasts: the handler only notes the signal in an atomic
// that the run's cancel token reads, and orders the running children (gbak, 7-Zip) to end; the
// run then puts everything back in place (a database moved aside for its restore,
// half-written archives) and stops with a message. The user stopping the run from the window
// goes through the same token (nutil::TCancelamento::Parar).
#pragma once

#include "common/Cancelamento.h"
#include "common/platform/SemCopia.h"

namespace velbrak {

// Installs the handlers for as long as it lives, with the token tied to the signal they note,
// and restores the earlier ones afterwards; a signal the run did not report by then is raised
// again for the earlier handler.
class TGuardaInterrupcao : private plataforma::TSemCopia {
 public:
  explicit TGuardaInterrupcao(nutil::TCancelamento& cancelamento);
  ~TGuardaInterrupcao();

 private:
  nutil::TCancelamento& cancelamento_;
};

// Once the run is over: a stop of the user no longer holds children and transfers back (a
// signal's order stands: the program is ending).
void EncerrarParada(const nutil::TCancelamento& cancelamento);
// The run stopped with a message for the signal: the guard need not raise it again.
void MarcarSinalInformado();

}  // namespace velbrak
