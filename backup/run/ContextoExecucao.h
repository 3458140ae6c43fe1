// The mutable state of one backup run that its steps share: the working folder, the error text
// that the outside steps append to, the last tools' output, the archive password and what is
// working now (the cancel button, on the window's thread, reads which archiver works and asks
// it to stop).
#pragma once

#include <atomic>
#include <string>

namespace velbrak {

struct TContextoExecucao {
  std::string DirDestino;    // working folder (first destination line), with its "/"
  std::string Erro;          // the run's error lines, CR LF between them
  std::string LogGbak;       // output of the last gbak call
  std::string Log7Zip;       // output of the last 7-Zip call
  std::string Programa7Zip;  // the 7-Zip program found
  std::string Senha;         // archive password taken at archiving time
  std::atomic<bool> EmZip{false};
  bool EmFTP = false;
  std::atomic<bool> Em7Zip{false};
  std::atomic<bool> Cancelado{false};  // the user asked the archiver (ZIP or 7-Zip) to stop

  TContextoExecucao() = default;
  // A run is moved or copied with the flags' current values (the atomics alone would not be).
  TContextoExecucao(const TContextoExecucao& o) { *this = o; }
  TContextoExecucao& operator=(const TContextoExecucao& o) {
    if (this == &o) return *this;
    DirDestino = o.DirDestino;
    Erro = o.Erro;
    LogGbak = o.LogGbak;
    Log7Zip = o.Log7Zip;
    Programa7Zip = o.Programa7Zip;
    Senha = o.Senha;
    EmZip = o.EmZip.load();
    EmFTP = o.EmFTP;
    Em7Zip = o.Em7Zip.load();
    Cancelado = o.Cancelado.load();
    return *this;
  }
};

}  // namespace velbrak
