// The mask scan written out step by step, with its whole stack of resumption points, on
// code points. The library keeps only the newest point; the tests and the fuzzer compare the
// two on many inputs. Exponential on some inputs: keep them small.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace referencia {

// Valid UTF-8 only (callers check); returns false on anything else.
inline bool DecodificarUtf8(std::string_view s, std::u32string& r) {
  r.clear();
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < n; ++k) {
      unsigned char x = static_cast<unsigned char>(s[i + k]);
      if ((x >> 6) != 2) return false;
      c = (c << 6) | (x & 0x3F);
    }
    r.push_back(c);
    i += n;
  }
  return true;
}

// Positions count from 1, as the matcher's description does. "Past the end of the text" is
// read as beyond the position just past the end; with estrito, as beyond the last character
// (both readings give the same answers, which the tests check too).
inline bool ConfereMascara(const std::u32string& texto, const std::u32string& mascara, bool estrito = false) {
  if (mascara.empty()) return false;
  const size_t len = texto.size();
  size_t mp = 1;  // mask position, 1-based
  size_t tp = 1;  // text position, 1-based
  bool estrela = false;
  size_t pular = 0;
  bool negar = false;
  std::vector<std::pair<size_t, size_t>> pilha;  // (mask position, text position)
  bool resultado = false;

  auto retomar = [&]() -> bool {
    if (pilha.empty()) return false;
    auto [m, t] = pilha.back();
    pilha.pop_back();
    mp = m;
    tp = t;
    estrela = true;
    pular = 0;
    return true;
  };

  for (;;) {
    bool falhou = false, precisaRetomar = false;
    while (mp <= mascara.size()) {
      char32_t c = mascara[mp - 1];
      if (c == U'*') {
        estrela = true;
      } else if (c == U'>' && mp == 1) {
        negar = true;
      } else if (c == U'?') {
        ++pular;
      } else {
        tp += pular;
        if (tp > len + (estrito ? 0 : 1)) {
          falhou = true;
          break;
        }
        if (estrela) {
          size_t p = tp;
          while (p <= len && texto[p - 1] != c) ++p;
          if (p > len) {
            precisaRetomar = true;
            break;
          }
          tp = p;
        } else if (tp > len || texto[tp - 1] != c) {
          precisaRetomar = true;
          break;
        }
        ++tp;
        pular = 0;
        if (estrela) pilha.push_back({mp, tp});
        estrela = false;
      }
      ++mp;
    }
    if (falhou) {
      resultado = false;
      break;
    }
    if (!precisaRetomar) {
      tp += pular;
      pular = 0;
      if (tp == len + 1 || estrela) {
        resultado = true;
        break;
      }
    }
    if (!retomar()) {
      resultado = false;
      break;
    }
  }
  return negar ? !resultado : resultado;
}

}  // namespace referencia
