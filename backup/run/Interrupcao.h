// SIGTERM, SIGINT and SIGHUP while a run lasts: the handler only notes the signal and ends the
// running children (gbak, 7-Zip); the run then puts everything back in place (a database moved
// aside for its restore, half-written archives) and stops with a message.
#pragma once

namespace velbrak {

// Installs the handlers for as long as it lives and restores the earlier ones afterwards; a
// signal the run did not report by then is raised again for the earlier handler.
class TGuardaInterrupcao {
 public:
  TGuardaInterrupcao();
  ~TGuardaInterrupcao();
  TGuardaInterrupcao(const TGuardaInterrupcao&) = delete;
  TGuardaInterrupcao& operator=(const TGuardaInterrupcao&) = delete;
};

// The signal that arrived since the guard was installed; 0 when none.
int SinalRecebido();
// The run stopped with a message for the signal: the guard need not raise it again.
void MarcarSinalInformado();

}  // namespace velbrak
