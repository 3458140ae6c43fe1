// The mutable state of one backup run that its steps share: the working folder, the last tools'
// output, the archive password and the run's cancel token, which every step receives (the
// cancel button, on the window's thread, asks it to abandon the archive being written or to
// stop the run). The failures are records in the run (TExecucao::Falhas).
#pragma once

#include <atomic>
#include <string>

#include "common/Cancelamento.h"

namespace velbrak {

struct TContextoExecucao {
  std::string DirDestino;    // working folder (first destination line), with its "/"
  std::string LogGbak;       // output of the last gbak call
  std::string Log7Zip;       // output of the last 7-Zip call
  std::string Programa7Zip;  // the 7-Zip program found
  std::string Senha;         // archive password taken at archiving time
  bool EmFTP = false;
  nutil::TCancelamento Cancelamento;
  // The copy-retry question is being asked (it shows the run's failures; the window gives it
  // its own caption).
  std::atomic<bool> PerguntandoCopias{false};

  TContextoExecucao() = default;
  // A run is moved or copied with the flags' current values (the atomics alone would not be).
  TContextoExecucao(const TContextoExecucao& o) { *this = o; }
  TContextoExecucao& operator=(const TContextoExecucao& o) {
    if (this == &o) return *this;
    DirDestino = o.DirDestino;
    LogGbak = o.LogGbak;
    Log7Zip = o.Log7Zip;
    Programa7Zip = o.Programa7Zip;
    Senha = o.Senha;
    EmFTP = o.EmFTP;
    Cancelamento = o.Cancelamento;
    PerguntandoCopias = o.PerguntandoCopias.load();
    return *this;
  }
};

}  // namespace velbrak
