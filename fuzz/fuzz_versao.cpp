// The version readers on any bytes: PE images (headers, sections, resource directories,
// version blocks) and embedded Firebird build strings. They must never read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/CopiasVersao.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  const std::string_view b(reinterpret_cast<const char*>(dados), n);
  const auto pe = nutil::VersaoImagemPE(b);
  const std::string v = nutil::VersaoDeBytes(b);
  if (pe && v != *pe) std::abort();
  (void)nutil::VersaoBuildFirebird(b);
  return 0;
}
