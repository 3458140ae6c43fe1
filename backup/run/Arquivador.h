// What writes a run's archives: one archive per backup set in the working folder, each one
// reported ready to the run once it is whole under its final name. The built-in ZIP writer
// (TArquivadorZip) and the outside program 7-Zip are the two; the run picks one by the job
// ("Usar 7-Zip") and hands it what it needs when it makes it.
#pragma once

#include <string>

#include "backup/conjuntos/Conjuntos.h"

namespace velbrak {

class TArquivador {
 public:
  virtual ~TArquivador() = default;
  virtual std::string Nome() const = 0;      // "ZIP", "7-Zip"
  virtual std::string Extensao() const = 0;  // of the archive names: ".zip", ".7z"
  // Writes the sets' archives. A failure is recorded in the run; what must stop the run raises.
  // A cancel request (TContextoExecucao::Cancelado) abandons the archive being written, which
  // is recorded as a failure, and the next set goes on.
  virtual void Compactar(TListaConjuntos& conjuntos) = 0;
};

// The extension of the archives of the job's archiver: ".7z" with 7-Zip, ".zip" otherwise.
std::string ExtensaoDoArquivador(bool usar7Zip);

}  // namespace velbrak
