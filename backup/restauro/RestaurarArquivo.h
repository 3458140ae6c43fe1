// A database brought back from an entry of an archive: 7-Zip streams the entry ("x -so") into
// gbak's standard input ("gbak -c stdin NEW"), both children of this process and chained
// without a shell, and no backup file is written on the way.
#pragma once

#include <functional>
#include <string>

#include "backup/restauro/LeitorArquivo.h"
#include "backup/run/RestauroFluxo.h"
#include "common/Cancelamento.h"
#include "common/Interacao.h"
#include "common/Marcadores.h"

namespace velbrak {

// Restores entry (a gbak backup) of the archive leitor reads into destino.base.EditBase, a new
// database (TRestauroFluxo says how it is written and judged). Both 7-Zip and gbak are judged
// by their exit status. Raises TErroArquivo when the archive is the cause (a wrong password, a
// missing volume, a truncated or corrupt archive, 7-Zip missing, the entry not there) and
// TErroRestauro for gbak and the new database (an existing file, gbak's failure, a disk that
// fills, a cancel: parar answering true, or the program's order to end). No database is left
// under the new name by a failure.
TResultadoRestauro RestaurarDoArquivo(const TLeitorArquivo& leitor, const std::string& entrada,
                                      nutil::TConfig& config, const TDestinoRestauro& destino,
                                      nutil::TInteracao* interacao = nullptr,
                                      const std::function<bool()>& parar = {});
// The same, stopped by a cancel token (a run's, or a restore command's own).
TResultadoRestauro RestaurarDoArquivo(const TLeitorArquivo& leitor, const std::string& entrada,
                                      nutil::TConfig& config, const TDestinoRestauro& destino,
                                      nutil::TInteracao* interacao, const nutil::TCancelamento& cancelamento);

}  // namespace velbrak
