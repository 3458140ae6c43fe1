// The Windows command-line splitter on any bytes, and the round trip: any argument list,
// each argument quoted with CitarArgumento and joined by blanks, splits back to the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/Processo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  const std::string entrada(reinterpret_cast<const char*>(dados), n);
  (void)nutil::DividirLinhaComando(entrada);

  // The same bytes as an argument list: zero bytes separate the arguments. The program name
  // comes first and follows its own simpler rule, so a fixed one is used.
  std::vector<std::string> argumentos{"programa"};
  size_t i = 0;
  while (i <= entrada.size()) {
    size_t p = entrada.find('\0', i);
    if (p == std::string::npos) p = entrada.size();
    argumentos.push_back(entrada.substr(i, p - i));
    i = p + 1;
  }
  std::string linha;
  for (size_t k = 0; k < argumentos.size(); ++k) {
    if (k) linha += ' ';
    linha += nutil::CitarArgumento(argumentos[k]);
  }
  if (nutil::DividirLinhaComando(linha) != argumentos) std::abort();
  return 0;
}
