// The mutable state of one backup run that its steps share: the working folder, the error text
// that the outside steps append to, the last tools' output, the archive password and what is
// working now (the cancel button asks only while an archiver or an upload works).
#pragma once

#include <string>

namespace velbrak {

struct TContextoExecucao {
  std::string DirDestino;    // working folder (first destination line), with its "/"
  std::string Erro;          // the run's error lines, CR LF between them
  std::string LogGbak;       // output of the last gbak call
  std::string Log7Zip;       // output of the last 7-Zip call
  std::string Programa7Zip;  // the 7-Zip program found
  std::string Senha;         // archive password taken at archiving time
  bool EmZip = false;
  bool EmFTP = false;
  bool Em7Zip = false;
  bool Cancelado = false;  // the user asked the archiver (ZIP or 7-Zip) to stop
};

}  // namespace velbrak
