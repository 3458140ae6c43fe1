/*
 * Turns text into a form that fits one tab-separated field and back, and parses whole integers;
 * nothing is shared between calls, and both readers answer nullopt on bad input.
 */
#include "backup/retencao/CampoDeLista.h"

#include <charconv>
#include <cstdio>

namespace velbrak::retencao {

std::string EscaparCampo(const std::string& t) {
  std::string r;
  for (unsigned char c : t) {
    if (c == '%' || c == '\t' || c == '\r' || c == '\n') {
      // Room for "%", two digits and the terminating zero: a tab becomes "%09".
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", c);
      r += b;
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

namespace {
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<std::string> DesescaparCampo(const std::string& t) {
  std::string r;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '%') {
      r += t[i];
      continue;
    }
    // A trailing "%0" has i + 2 equal to the size, so its second digit is missing.
    if (i + 2 >= t.size()) return std::nullopt;
    const int a = Hex(t[i + 1]), b = Hex(t[i + 2]);
    if (a < 0 || b < 0) return std::nullopt;
    r += static_cast<char>(a * 16 + b);
    i += 2;
  }
  return r;
}

std::optional<int64_t> NumeroDoCampo(const std::string& t) {
  int64_t v = 0;
  const auto [fim, erro] = std::from_chars(t.data(), t.data() + t.size(), v);
  // For "12x" from_chars succeeds with 12 but stops at "x", so the end check rejects it; a value
  // beyond 64 bits sets erro.
  if (t.empty() || erro != std::errc() || fim != t.data() + t.size()) return std::nullopt;
  return v;
}

}  // namespace velbrak::retencao
