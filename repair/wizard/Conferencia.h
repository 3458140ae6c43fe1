// What the wizard checks after gbak said it was done: the closing line of its log, the tables
// and rows the backup held, and that the restored database attaches, is online and holds them.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "repair/wizard/Contagem.h"

namespace tornafix {

// The last line gbak -v writes into the log of a backup that it finished and of a restore.
inline constexpr const char* kFimBackupGbak = "closing file, committing, and finishing";
inline constexpr const char* kFimRestauracaoGbak = "finishing, closing, and going home";

// What a gbak -v log tells about the tables: their names in the order given, and the rows
// written (backup) or restored (restore) for each one whose data was reached.
struct TTabelasDoLog {
  std::vector<std::string> tabelas;
  std::map<std::string, int64_t> linhas;
  bool terminou = false;       // the closing line is there
  int64_t bytesEscritos = -1;  // a backup's closing line: the size of the file gbak wrote
};
// A log of gbak -v read line by line. At most kMaximoTabelas tables are kept.
class TLeitorTabelasDoLog {
 public:
  static constexpr size_t kMaximoTabelas = 100000;
  explicit TLeitorTabelasDoLog(bool restauracao) : restauracao_(restauracao) {}
  void Linha(const std::string& linha);
  const TTabelasDoLog& Resultado() const { return r_; }

 private:
  bool restauracao_;
  TTabelasDoLog r_;
  std::set<std::string> vistas_;
  std::string atual_;
};
// Reads a log of gbak -v with bounded memory; a log that cannot be read gives an empty result.
TTabelasDoLog LerTabelasDoLog(const std::string& log, bool restauracao);
// The same on the log's text (for tests of recorded logs).
TTabelasDoLog TabelasDoTextoDoLog(const std::string& texto, bool restauracao);

// What the restored database holds, read through the client library.
struct TBancoConferido {
  bool abriu = false;
  bool online = false;
  std::string erro;                       // the engine's text when it did not attach
  size_t tabelas = 0;                     // user tables of every kind (views not counted)
  std::map<std::string, int64_t> linhas;  // every ordinary user table and its row count
};
// Attaches the database (a local path: the embedded engine; or server/port:path) with the
// given user and password and counts the rows of every user table.
TBancoConferido ConferirBanco(const std::string& banco, const std::string& usuario, const std::string& senha);

// What gfix -mend reported: its summary lines ("Number of data page errors : 4"), and whether
// they name errors that the mend removes (every kind but those of indices, which a restore
// builds anew).
struct TRelatoGfix {
  std::vector<std::string> linhas;
  bool removeu = false;
};
TRelatoGfix RelatoGfix(const std::string& texto);

// What a recovery kept: for each table its rows before gfix -mend and after the restore, with
// the difference, "não contável" where the rows could not be counted, and the blobs that could
// not be read before; perdas when a count went down, a table is missing or not countable, a
// blob could not be read, or the counts could not be made.
struct TComparacaoContagem {
  std::vector<std::string> linhas;
  std::vector<std::string> perdas;  // what was lost, one item each ("172 linhas de A")
};
TComparacaoContagem CompararContagem(const TContagemBanco& antes,
                                     const std::map<std::string, int64_t>& depois);

// The lines "Linhas por tabela ..." that show what a rebuild kept: for each table its rows
// before (from the backup's log; "?" when the original could not be read) and after.
std::vector<std::string> LinhasContagem(const std::map<std::string, int64_t>& antes,
                                        const std::map<std::string, int64_t>& depois);

}  // namespace tornafix
