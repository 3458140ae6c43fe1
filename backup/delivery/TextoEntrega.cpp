/*
 * Offers independent text helpers that keep no state between calls. Integer parsing and text
 * replacement are delegated to nutil and UTF-16 decoding to plataforma, while two local helpers
 * turn the locale's separator into UTF-8 and percent-encode a secret so that its URL form can be
 * masked too.
 */
#include "backup/delivery/TextoEntrega.h"

#include <cctype>
#include <locale>

#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace velbrak::entrega {

namespace {

// One character in UTF-8, through the platform's UTF-16 codec (little-endian code units).
std::string Utf8DeCodigo(char32_t c) {
  std::u16string unidades;
  // Characters above U+FFFF need a surrogate pair: U+1F600 leaves 0xF600, which splits into D83D
  // and DE00.
  if (c >= 0x10000 && c <= 0x10FFFF) {
    c -= 0x10000;
    unidades = {static_cast<char16_t>(0xD800 + (c >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
  } else {
    unidades = {static_cast<char16_t>(c)};
  }
  std::string bytes;
  for (char16_t u : unidades) {
    // Low byte first, so U+00A0 becomes the bytes A0 00.
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return plataforma::Utf16ParaUtf8(bytes, false);
}

std::string PercentCodificado(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string r;
  // The byte must be unsigned: a negative char would be invalid for std::isalnum and would index
  // outside hex. "@" (0x40) becomes "%40".
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      r += static_cast<char>(c);
    } else {
      r += '%';
      r += hex[c >> 4];
      r += hex[c & 15];
    }
  }
  return r;
}

}  // namespace

std::optional<int32_t> LerInteiro32(std::string_view texto) {
  // Blanks before the number; hexadecimal texts may spell the 32-bit pattern of a negative number.
  return nutil::LerInteiro32(texto, {.pularBrancos = true, .hexComo32Bits = true});
}

std::string TextoMemo(std::string_view texto) {
  std::string r;
  size_t i = 0;
  while (i < texto.size()) {
    size_t fim = texto.find_first_of("\r\n", i);
    if (fim == std::string_view::npos) {
      r.append(texto.substr(i));
      r += "\r\n";
      break;
    }
    r.append(texto.substr(i, fim - i));
    r += "\r\n";
    // CR LF is skipped as one break, otherwise it would add an empty line. After "a\n" the index
    // reaches the end and the loop stops, giving just "a\r\n".
    i = fim + ((texto[fim] == '\r' && fim + 1 < texto.size() && texto[fim + 1] == '\n') ? 2 : 1);
  }
  return r;
}

std::string SeparadorMilharLocal() {
  std::locale loc = std::locale::classic();
  try {
    loc = std::locale("");
  } catch (const std::exception&) {
    // An environment naming a locale that is not installed: the C locale's rules.
  }
  wchar_t sep = std::use_facet<std::numpunct<wchar_t>>(loc).thousands_sep();
  if (sep == 0) sep = L',';
  return Utf8DeCodigo(static_cast<char32_t>(sep));
}

std::string OcultarSegredo(std::string texto, const std::string& segredo) {
  if (segredo.empty()) return texto;
  texto = nutil::SubstituirTodos(std::move(texto), segredo, "****");
  const std::string codificado = PercentCodificado(segredo);
  // When encoding changes nothing, the first pass has already covered it; "p@ss" also needs
  // "p%40ss" masked.
  if (codificado != segredo) texto = nutil::SubstituirTodos(std::move(texto), codificado, "****");
  return texto;
}

}  // namespace velbrak::entrega
