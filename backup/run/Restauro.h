// What every restore of a gbak backup shares.
#pragma once

#include "common/firebird/FbCliente.h"

namespace velbrak {

// Whether the database of the connection is shut down (mon$shutdown_mode other than 0): gbak
// has reported success for databases that could not be used afterwards, so a restored database
// must attach and be online before it counts as restored.
bool BaseForaDeLinha(nutil::TFbConexao& conexao);

}  // namespace velbrak
