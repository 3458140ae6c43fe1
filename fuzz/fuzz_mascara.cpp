// ConfereMascara and ConfereListaMascaras on any bytes. Input: one flag byte, then the text,
// a zero byte, and the mask (or mask list). Small inputs are also checked against the scan
// written out with its whole stack of resumption points.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/Mascaras.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"
#include "tests/arquivos/referencia_mascara.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t n) {
  if (n == 0) return 0;
  const bool diferenciar = dados[0] & 1;
  const char separador = (dados[0] & 2) ? '|' : ';';
  std::string resto(reinterpret_cast<const char*>(dados + 1), n - 1);
  const size_t zero = resto.find('\0');
  const std::string texto = resto.substr(0, zero);
  const std::string mascara = zero == std::string::npos ? std::string() : resto.substr(zero + 1);

  const bool r = nutil::ConfereMascara(texto, mascara, diferenciar);
  (void)nutil::ConfereListaMascaras(texto, mascara, separador, diferenciar);
  (void)nutil::ConfereMascara(mascara, texto, !diferenciar);

  // Differential check on small, valid UTF-8 inputs.
  if (texto.size() <= 24 && mascara.size() <= 16 && plataforma::Utf8Valido(texto) &&
      plataforma::Utf8Valido(mascara)) {
    std::u32string t, m;
    const std::string t8 = diferenciar ? texto : nutil::Maiusculas(texto);
    const std::string m8 = diferenciar ? mascara : nutil::Maiusculas(mascara);
    if (referencia::DecodificarUtf8(t8, t) && referencia::DecodificarUtf8(m8, m)) {
      if (referencia::ConfereMascara(t, m) != r) std::abort();
    }
  }
  return 0;
}
