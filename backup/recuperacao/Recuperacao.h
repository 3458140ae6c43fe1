// A database brought back from one of the job's archives, wherever it is, in one call; or the
// files of a set extracted into a folder.
//
// The archive: the one named, or the newest complete one that holds the entry's backup. A
// whole copy in a folder of this machine is read where it is; otherwise it is fetched from the
// next destination that holds one, volume by volume, into a folder of the restore's own in the
// working folder (removed at the end), each volume's size checked against what the destination
// and the history tell. The entry's backup streams from 7-Zip into gbak -c (no backup file is
// written on the way), 7-Zip checking its CRC or AES authentication code as it goes; an
// extraction tests the whole archive first (every CRC and code).
//
// The new database is restored under a name of its own beside the target and checked as the test
// restore checks a backup (it attaches, it is online, every table and its rows against the
// backup's own log, or against the totals the run's test restore recorded); only then does it
// take the target's name. A target that exists is refused, unless it is to be replaced: then
// the live database is moved aside under its old-copy name (refused while a Firebird process
// holds it), the new one takes its place with its owner, group and mode, and any failure on the
// way puts the old one back. However the restore ends, no partial database is found under the
// target's name.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "backup/recuperacao/Acervo.h"

namespace velbrak {

class TSessaoBackup;

namespace recuperacao {

// What went wrong, in words that say what and where.
class TErroRecuperacao : public std::runtime_error {
 public:
  explicit TErroRecuperacao(const std::string& texto, bool cancelado = false)
      : std::runtime_error(texto), cancelado_(cancelado) {}
  bool Cancelado() const { return cancelado_; }

 private:
  bool cancelado_;
};

struct TPedidoRestauro {
  std::string Arquivo;  // the archive (or one of its volumes) by name; empty: the newest that fits
  size_t Base = 0;      // the job's database entry whose backup is restored
  std::string Para;     // the new database (a path of this machine)
  std::string Extrair;  // instead of a restore: the folder the set's files go into
  bool Substituir = false;
};

struct TResumoRestauro {
  std::string Arquivo;  // the archive's name
  std::string Origem;   // where it came from
  std::string Entrada;  // the backup's name inside it ("" for an extraction)
  std::string Destino;  // the new database, or the extraction's folder
  int64_t Tabelas = 0;
  int64_t Registros = 0;
  std::string Conferencia;  // what the rows were checked against
  bool Substituiu = false;  // a live database was replaced
  std::vector<std::string> Extraidos;
  std::vector<std::string> Mantidos;  // files of the folder the extraction left as they were
  int64_t Segundos = 0;
  std::string Texto() const;  // the summary as the console and the window show it
};

// Restores (or extracts) as asked; the session's prompt seam hears the progress (fetching,
// testing, gbak's tables and records) and parar is asked along the way (true ends the work,
// with everything put back). Raises TErroRecuperacao for every failure.
TResumoRestauro Restaurar(TSessaoBackup& sessao, TAcervo& acervo, const TPedidoRestauro& pedido,
                          const std::function<bool()>& parar = {});

// The archive a restore of entry base takes when none is named: the newest complete one of the
// first set whose run backed the entry up, or, when the history knows none, the newest of the
// first set it does not know; nullptr when there is none.
const TArquivoDoTrabalho* ArquivoParaRestauro(const TAcervo& acervo, const TSessaoBackup& sessao,
                                              size_t base);

}  // namespace recuperacao
}  // namespace velbrak
