#include "backup/run/Interrupcao.h"

#include <atomic>
#include <csignal>

#include "common/platform/plataforma.h"

namespace velbrak {

namespace {

// The one state of a run kept in static storage: a signal handler reaches nothing else. Guards
// nest (a run inside a run keeps the outer handlers), so the depth is counted here as well.
// The handler may run on any thread of the program (the window's, while the run works on its
// own), so the signal is kept in a lock-free atomic: a volatile one orders nothing between
// threads.
std::atomic<int> gSinal{0};
static_assert(std::atomic<int>::is_always_lock_free);
constexpr int kSinais[] = {SIGTERM, SIGINT, SIGHUP};
using TTratador = void (*)(int);
TTratador gAnteriores[3] = {SIG_DFL, SIG_DFL, SIG_DFL};
int gProfundidade = 0;
bool gInformado = false;

extern "C" void AoSinal(int sinal) {
  gSinal = sinal;
  plataforma::EncerrarTodosOsFilhos();
}

}  // namespace

TGuardaInterrupcao::TGuardaInterrupcao(nutil::TCancelamento& cancelamento) : cancelamento_(cancelamento) {
  cancelamento_.LigarSinal(&gSinal);
  if (gProfundidade++ > 0) return;
  gSinal = 0;
  gInformado = false;
  plataforma::RetomarFilhos();
  // The user may have stopped the run while it was starting: the order stands.
  if (cancelamento_.ParadaPedida()) plataforma::EncerrarTodosOsFilhos();
  for (int i = 0; i < 3; ++i) gAnteriores[i] = std::signal(kSinais[i], AoSinal);
}

TGuardaInterrupcao::~TGuardaInterrupcao() {
  if (--gProfundidade > 0) return;
  for (int i = 0; i < 3; ++i) std::signal(kSinais[i], gAnteriores[i] == SIG_ERR ? SIG_DFL : gAnteriores[i]);
  // A stop of the user has ended the run's work: what comes after it (the history, a failure
  // report) may start children and transfers again. The token keeps the signal that came.
  const int sinal = gSinal.load();
  if (sinal == 0 && cancelamento_.ParadaPedida()) plataforma::RetomarFilhos();
  // A signal that came after the run's last look at it is not lost: it reaches the handler
  // that was there before.
  if (sinal != 0 && !gInformado) std::raise(sinal);
}

void EncerrarParada(const nutil::TCancelamento& cancelamento) {
  if (cancelamento.ParadaPedida() && gSinal.load() == 0) plataforma::RetomarFilhos();
}

void MarcarSinalInformado() { gInformado = true; }

}  // namespace velbrak
