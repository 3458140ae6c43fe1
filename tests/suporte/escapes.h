// The escapes the small test programs decode in their arguments: \r \n \0 \\ and \xHH.
#pragma once

#include <cstdlib>
#include <string>

namespace teste {

inline std::string DecodificarEscapes(const char* s) {
  std::string r;
  for (size_t i = 0; s[i]; ++i) {
    if (s[i] != '\\' || !s[i + 1]) {
      r += s[i];
      continue;
    }
    char c = s[++i];
    if (c == 'r') r += '\r';
    else if (c == 'n') r += '\n';
    else if (c == '0') r += '\0';
    else if (c == 'x' && s[i + 1] && s[i + 2]) {
      char h[3] = {s[i + 1], s[i + 2], 0};
      r += static_cast<char>(std::strtol(h, nullptr, 16));
      i += 2;
    } else r += c;
  }
  return r;
}

}  // namespace teste
