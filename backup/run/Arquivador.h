// What writes a run's archives: one archive per backup set in the working folder, each one
// marked ready in the run once it is whole under its final name. The built-in ZIP writer and
// the outside program 7-Zip are the two; the run picks one by the job ("Usar 7-Zip").
#pragma once

#include <memory>
#include <string>

#include "backup/conjuntos/Conjuntos.h"

namespace velbrak {

class TExecucao;
struct TPassosExternos;

class TArquivador {
 public:
  virtual ~TArquivador() = default;
  virtual std::string Nome() const = 0;      // "ZIP", "7-Zip"
  virtual std::string Extensao() const = 0;  // of the archive names: ".zip", ".7z"
  // Writes the sets' archives with the run's password. A failure is recorded in the run; what
  // must stop the run raises. A cancel request (TContextoExecucao::Cancelado) abandons the
  // archive being written, which is recorded as a failure, and the next set goes on.
  virtual void Compactar(TListaConjuntos& conjuntos, TExecucao& execucao) = 0;
};

// The archiver the job asks for: 7-Zip through the run's hook, or the ZIP writer.
std::unique_ptr<TArquivador> ArquivadorDoJob(bool usar7Zip, const TPassosExternos& passos);

}  // namespace velbrak
