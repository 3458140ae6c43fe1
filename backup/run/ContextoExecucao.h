// The mutable state of one backup run that its steps share: the working folder, the last tools'
// output, the archive password and what is working now (the cancel button, on the window's
// thread, reads which archiver works and asks it to stop). The failures are records in the run
// (TExecucao::Falhas).
#pragma once

#include <atomic>
#include <string>

namespace velbrak {

struct TContextoExecucao {
  std::string DirDestino;    // working folder (first destination line), with its "/"
  std::string LogGbak;       // output of the last gbak call
  std::string Log7Zip;       // output of the last 7-Zip call
  std::string Programa7Zip;  // the 7-Zip program found
  std::string Senha;         // archive password taken at archiving time
  std::atomic<bool> EmZip{false};
  bool EmFTP = false;
  std::atomic<bool> Em7Zip{false};
  std::atomic<bool> Cancelado{false};  // the user asked the archiver (ZIP or 7-Zip) to stop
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
    EmZip = o.EmZip.load();
    EmFTP = o.EmFTP;
    Em7Zip = o.Em7Zip.load();
    Cancelado = o.Cancelado.load();
    PerguntandoCopias = o.PerguntandoCopias.load();
    return *this;
  }
};

}  // namespace velbrak
