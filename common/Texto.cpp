// Text helpers: tokens, trimming, case and replacing.
#include "common/Texto.h"

#include "common/platform/plataforma.h"

namespace nutil {

std::string MaiusculasAscii(std::string_view s) {
  std::string r(s);
  for (auto& ch : r)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  return r;
}

std::string MinusculasAscii(std::string_view s) {
  std::string r(s);
  for (auto& ch : r)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  return r;
}

namespace {

char32_t MaiusculaDe(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c < 0x80) return c;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c == 0xB5) return 0x39C;
  // Latin Extended-A: upper and lower case alternate in pairs.
  if (c >= 0x100 && c <= 0x137 && (c & 1)) return c - 1;
  if (c >= 0x139 && c <= 0x148 && !(c & 1)) return c - 1;
  if (c >= 0x14A && c <= 0x177 && (c & 1)) return c - 1;
  if (c == 0x17A || c == 0x17C || c == 0x17E) return c - 1;
  // Greek and Cyrillic basic letters.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

}  // namespace

std::string Maiusculas(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
      r += (b0 >= 'a' && b0 <= 'z') ? static_cast<char>(b0 - 32) : static_cast<char>(b0);
      ++i;
      continue;
    }
    size_t n = (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 1;
    if (n == 1 || i + n > s.size()) {
      r += s[i++];
      continue;
    }
    char32_t c = n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    bool ok = true;
    for (size_t k = 1; k < n; ++k) {
      unsigned char b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (b & 0x3F);
    }
    if (!ok || n != 2) {  // the letters handled above are all two-byte sequences
      r.append(s.substr(i, ok ? n : 1));
      i += ok ? n : 1;
      continue;
    }
    char32_t u = MaiusculaDe(c);
    if (u < 0x800) {
      plataforma::AnexarUtf8(r, u);
    } else {
      r.append(s.substr(i, n));
    }
    i += n;
  }
  return r;
}

bool IguaisSemCaixa(std::string_view a, std::string_view b) { return Maiusculas(a) == Maiusculas(b); }

bool TerminaCom(std::string_view s, std::string_view sufixo) {
  return s.size() >= sufixo.size() && s.substr(s.size() - sufixo.size()) == sufixo;
}

bool TerminaComSemCaixa(std::string_view s, std::string_view sufixo) {
  return s.size() >= sufixo.size() && IguaisSemCaixa(s.substr(s.size() - sufixo.size()), sufixo);
}

std::string Aparar(std::string_view s) {
  size_t i = 0, f = s.size();
  while (i < f && static_cast<unsigned char>(s[i]) <= 32) ++i;
  while (f > i && static_cast<unsigned char>(s[f - 1]) <= 32) --f;
  return std::string(s.substr(i, f - i));
}

std::optional<int32_t> LerInteiro32(std::string_view t, TOpcoesInteiro opcoes) {
  size_t i = 0;
  if (opcoes.pularBrancos)
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  bool negativo = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negativo = t[i++] == '-';
  int base = 10;
  if (i < t.size() && t[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= t.size()) return std::nullopt;
  const bool padrao32 = base == 16 && opcoes.hexComo32Bits;
  const int64_t limite = padrao32 ? 0xFFFFFFFFLL : 2147483648LL;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    const char ch = t[i];
    int d;
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (base == 16 && ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (base == 16 && ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else return std::nullopt;
    v = v * base + d;
    if (v > limite) return std::nullopt;
  }
  if (padrao32) {
    const int64_t r = static_cast<int32_t>(static_cast<uint32_t>(v));
    return static_cast<int32_t>(static_cast<uint32_t>(negativo ? -r : r));
  }
  if (negativo) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(v);
}

std::string SubstituirTodos(std::string s, std::string_view de, std::string_view para) {
  if (de.empty()) return s;
  size_t p = s.find(de);
  if (p == std::string::npos) return s;
  // Built anew in one pass: replacing in place moves the rest of the text at every match.
  std::string r;
  r.reserve(s.size());
  size_t i = 0;
  for (; p != std::string::npos; p = s.find(de, i)) {
    r.append(s, i, p - i);
    r.append(para);
    i = p + de.size();
  }
  r.append(s, i, std::string::npos);
  return r;
}

void AdicionarTexto(std::string& Acumulador, const std::string& Texto, const std::string& Separador,
                    bool SomenteSeAusente) {
  if (SomenteSeAusente) {
    std::string agulha = MaiusculasAscii(Separador + Texto + Separador);
    std::string palheiro = MaiusculasAscii(Separador + Acumulador + Separador);
    if (palheiro.find(agulha) != std::string::npos) return;
  }
  if (!Acumulador.empty()) Acumulador += Separador;
  Acumulador += Texto;
}

std::string TokenNaPosicao(const std::string& Texto, int32_t& Posicao, const std::string& Separador) {
  if (Posicao < 1) Posicao = 1;
  size_t inicio = static_cast<size_t>(Posicao - 1);
  if (inicio >= Texto.size()) {
    Posicao += static_cast<int32_t>(Separador.size());
    return {};
  }
  size_t p = Separador.empty() ? std::string::npos : Texto.find(Separador, inicio);
  std::string token = p == std::string::npos ? Texto.substr(inicio) : Texto.substr(inicio, p - inicio);
  Posicao += static_cast<int32_t>(token.size() + Separador.size());
  return token;
}

std::string RetirarPrimeiro(std::string& Texto, const std::string& Separador) {
  int32_t pos = 1;
  std::string token = TokenNaPosicao(Texto, pos, Separador);
  size_t resto = static_cast<size_t>(pos - 1);
  Texto = resto < Texto.size() ? Texto.substr(resto) : std::string();
  return token;
}

std::string PrimeiroToken(const std::string& Texto, const std::string& Separador) {
  int32_t pos = 1;
  return TokenNaPosicao(Texto, pos, Separador);
}

TListaTextos SepararTexto(const std::string& Texto, const std::string& Separador) {
  TListaTextos r;
  std::string resto = Texto;
  while (!resto.empty()) r.push_back(RetirarPrimeiro(resto, Separador));
  return r;
}

std::string EnvolverSeNaoVazio(const std::string& Prefixo, const std::string& Conteudo,
                               const std::string& Sufixo) {
  return Conteudo.empty() ? std::string() : Prefixo + Conteudo + Sufixo;
}

std::string FormatarMilhares(int64_t n, const std::string& separador) {
  const bool negativo = n < 0;
  // The magnitude as unsigned, so the smallest int64 has one too.
  uint64_t m = negativo ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string digitos = std::to_string(m);
  std::string r;
  const size_t cab = digitos.size() % 3 == 0 ? 3 : digitos.size() % 3;
  r += digitos.substr(0, cab);
  for (size_t i = cab; i < digitos.size(); i += 3) {
    r += separador;
    r += digitos.substr(i, 3);
  }
  return negativo ? "-" + r : r;
}

}  // namespace nutil
