// The order to stop that long work hands to each of its steps, as restic passes its context:
// one token, two meanings. "Stop the run": a signal, the user's stop, the program's order to end
// its children; every step ends at its next block and the run cleans up. "Abandon this
// archive": the user's cancel while an archive is written; that archive is given up and the
// run goes on with the next one. Every member may be used from any thread; a signal handler
// touches only the atomic that the token is tied to (its signal's number), nothing of the token.
#pragma once

#include <atomic>

#include "common/platform/plataforma.h"

namespace nutil {

class TCancelamento {
 public:
  // What Motivo answers for a stop that no signal gave (the user, the program's order to end).
  static constexpr int kParadaDoUsuario = -1;

  TCancelamento() = default;
  // A token is copied with its current orders (a run copied while idle keeps them).
  TCancelamento(const TCancelamento& o) { *this = o; }
  TCancelamento& operator=(const TCancelamento& o) {
    if (this == &o) return *this;
    sinal_ = o.sinal_.load();
    parada_ = o.parada_.load();
    emArquivo_ = o.emArquivo_.load();
    abandono_ = o.abandono_.load();
    return *this;
  }

  // Ties the token to the number a signal handler stores (0 while none came); nullptr unties it.
  void LigarSinal(const std::atomic<int>* sinal) { sinal_ = sinal; }

  // Stops the run: the running children are ordered to end at once, transfers and copies stop
  // at their next block.
  void Parar() {
    parada_ = true;
    plataforma::EncerrarTodosOsFilhos();
  }
  // Why the work stops: the signal's number, kParadaDoUsuario, or 0 while it goes on.
  int Motivo() const {
    if (const std::atomic<int>* sinal = sinal_.load())
      if (const int s = sinal->load(); s != 0) return s;
    return parada_.load() || plataforma::EncerramentoPedido() ? kParadaDoUsuario : 0;
  }
  bool Parada() const { return Motivo() != 0; }
  // The stop was asked through Parar (not by a signal, nor by the program's order alone).
  bool ParadaPedida() const { return parada_.load(); }

  // While it lives an archive is being written: the user's cancel abandons it (a former
  // abandon is forgotten when it begins).
  class TArquivoEmCurso {
   public:
    explicit TArquivoEmCurso(TCancelamento& c) : c_(c) {
      c_.abandono_ = false;
      c_.emArquivo_ = true;
    }
    ~TArquivoEmCurso() { c_.emArquivo_ = false; }
    TArquivoEmCurso(const TArquivoEmCurso&) = delete;
    TArquivoEmCurso& operator=(const TArquivoEmCurso&) = delete;

   private:
    TCancelamento& c_;
  };
  bool EmArquivo() const { return emArquivo_.load(); }
  // The next archive starts afresh: a former abandon is forgotten.
  void RetomarArquivo() { abandono_ = false; }
  // The user's cancel, once confirmed: abandons the archive being written or, when none is,
  // stops the run.
  void Cancelar() {
    if (emArquivo_.load()) abandono_ = true;
    else Parar();
  }
  // The archive being written is to be given up (the run itself may go on); false while none is.
  bool ArquivoAbandonado() const { return emArquivo_.load() && abandono_.load(); }

 private:
  std::atomic<const std::atomic<int>*> sinal_{nullptr};
  std::atomic<bool> parada_{false};
  std::atomic<bool> emArquivo_{false};
  std::atomic<bool> abandono_{false};
};

// Whether work that was given the token c (nullptr: none) must stop: the token's stop or,
// without one, the program's order to end.
inline bool ParadaPedida(const TCancelamento* c) {
  return c ? c->Parada() : plataforma::EncerramentoPedido();
}

}  // namespace nutil
