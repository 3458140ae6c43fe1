// The console's commands on the job's archives: the list of them at every destination, and a
// database (or a set's files) brought back from one.
#pragma once

#include <iosfwd>
#include <string>

#include "backup/job/SessaoBackup.h"

namespace velbrak {

// What --restaurar was asked on the command line.
struct TOpcoesRestauroConsole {
  std::string Arquivo;  // the archive named; empty: the newest that fits
  size_t Base = 0;
  std::string Para;
  std::string Extrair;
  bool Substituir = false;
};

// --listar [--json]: 0 when every destination answered, 2 when one could not be reached (it
// has its line; the others are listed), 1 when nothing could be read.
int ListarArquivosConsole(TSessaoBackup& sessao, bool json, std::ostream& saida, std::ostream& erro);
// --restaurar: 0 restored (or extracted), 1 failed or stopped by a signal (nothing left under
// the target, a replaced database back in place), 2 an extraction that left files of the
// folder as they were. Progress goes through the session's prompt seam, the summary to saida.
int RestaurarConsole(TSessaoBackup& sessao, const TOpcoesRestauroConsole& opcoes, std::ostream& saida,
                     std::ostream& erro);

}  // namespace velbrak
