// The signal handlers of a repair.
#include "repair/wizard/Sinais.h"

#include <atomic>
#include <csignal>

#include "common/platform/plataforma.h"

namespace tornafix {

namespace {

// The one state a signal handler reaches: lock-free, as the handler may run on any thread.
std::atomic<int> gSinal{0};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int kSinais[] = {SIGINT, SIGTERM, SIGHUP};
plataforma::TTratadorSinal gAnteriores[3] = {SIG_DFL, SIG_DFL, SIG_DFL};
int gProfundidade = 0;

extern "C" void AoSinal(int sinal) {
  gSinal.store(sinal);
  plataforma::EncerrarTodosOsFilhos();
}

}  // namespace

TGuardaSinais::TGuardaSinais() {
  if (gProfundidade++ > 0) return;
  gSinal = 0;
  plataforma::RetomarFilhos();
  for (int i = 0; i < 3; ++i) gAnteriores[i] = plataforma::TratarSinalSemReinicio(kSinais[i], AoSinal);
}

TGuardaSinais::~TGuardaSinais() {
  if (--gProfundidade > 0) return;
  for (int i = 0; i < 3; ++i)
    plataforma::TratarSinalSemReinicio(kSinais[i], gAnteriores[i] == SIG_ERR ? SIG_DFL : gAnteriores[i]);
}

int SinalRecebido() { return gSinal.load(); }

}  // namespace tornafix
