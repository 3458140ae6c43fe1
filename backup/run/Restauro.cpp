// What every restore of a gbak backup shares.
#include "backup/run/Restauro.h"

#include <variant>

namespace velbrak {

bool BaseForaDeLinha(nutil::TFbConexao& conexao) {
  auto modo = conexao.ValorUnico("select mon$shutdown_mode from mon$database");
  const auto* v = std::get_if<int64_t>(&modo);
  return v && *v != 0;
}

}  // namespace velbrak
