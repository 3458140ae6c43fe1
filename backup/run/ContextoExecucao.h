// The mutable state of one backup run that its steps share: the working folder, the last tools'
// output, the archive password and what is working now (the cancel button asks only while an
// archiver or an upload works). The failures are records in the run (TExecucao::Falhas).
#pragma once

#include <string>

namespace velbrak {

struct TContextoExecucao {
  std::string DirDestino;    // working folder (first destination line), with its "/"
  std::string LogGbak;       // output of the last gbak call
  std::string Log7Zip;       // output of the last 7-Zip call
  std::string Programa7Zip;  // the 7-Zip program found
  std::string Senha;         // archive password taken at archiving time
  bool EmZip = false;
  bool EmFTP = false;
  bool Em7Zip = false;
  bool Cancelado = false;  // the user asked the archiver (ZIP or 7-Zip) to stop
  // The copy-retry question is being asked (it shows the run's failures; the window gives it
  // its own caption).
  bool PerguntandoCopias = false;
};

}  // namespace velbrak
