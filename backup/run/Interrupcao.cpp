#include "backup/run/Interrupcao.h"

#include <csignal>

#include "common/platform/plataforma.h"

namespace velbrak {

namespace {

// The one state of a run kept in static storage: a signal handler reaches nothing else. Guards
// nest (a run inside a run keeps the outer handlers), so the depth is counted here as well.
volatile std::sig_atomic_t gSinal = 0;
constexpr int kSinais[] = {SIGTERM, SIGINT, SIGHUP};
using Tratador = void (*)(int);
Tratador gAnteriores[3] = {SIG_DFL, SIG_DFL, SIG_DFL};
int gProfundidade = 0;
bool gInformado = false;

extern "C" void AoSinal(int sinal) {
  gSinal = sinal;
  plataforma::EncerrarTodosOsFilhos();
}

}  // namespace

TGuardaInterrupcao::TGuardaInterrupcao() {
  if (gProfundidade++ > 0) return;
  gSinal = 0;
  gInformado = false;
  plataforma::RetomarFilhos();
  for (int i = 0; i < 3; ++i) gAnteriores[i] = std::signal(kSinais[i], AoSinal);
}

TGuardaInterrupcao::~TGuardaInterrupcao() {
  if (--gProfundidade > 0) return;
  for (int i = 0; i < 3; ++i) std::signal(kSinais[i], gAnteriores[i] == SIG_ERR ? SIG_DFL : gAnteriores[i]);
  // A signal that came after the run's last look at it is not lost: it reaches the handler
  // that was there before.
  if (gSinal != 0 && !gInformado) std::raise(gSinal);
}

int SinalRecebido() { return gSinal; }

void MarcarSinalInformado() { gInformado = true; }

}  // namespace velbrak
