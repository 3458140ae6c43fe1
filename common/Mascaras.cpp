// Wildcard masks: "*", "?" and the leading ">" that negates, over the characters of UTF-8 text.
#include "common/Mascaras.h"

#include <string_view>

#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace nutil {
namespace {

// Characters of a mask or a name: Unicode code points, so "?" stands for one character of a
// UTF-8 name. A byte that does not begin a valid sequence becomes a value above the Unicode
// range of its own, which matches only itself (or "?", or a star).
void DecodificarEm(std::string_view s, std::u32string& r) {
  r.clear();
  r.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    char32_t cp = 0;
    const size_t len = plataforma::DecodificarUtf8(s, i, cp);
    if (len > 0) {
      r.push_back(cp);
      i += len;
    } else {
      r.push_back(static_cast<char32_t>(0x110000u + static_cast<unsigned char>(s[i])));
      ++i;
    }
  }
}

std::u32string Decodificar(std::string_view s) {
  std::u32string r;
  DecodificarEm(s, r);
  return r;
}

// The characters of a name as the masks compare them: ASCII names, the most common, are
// brought to upper case as they are read.
void CaracteresDoTexto(const std::string& texto, bool diferenciarCaixa, std::u32string& r) {
  if (diferenciarCaixa) return DecodificarEm(texto, r);
  bool ascii = true;
  for (char c : texto) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (!ascii) return DecodificarEm(Maiusculas(texto), r);
  r.clear();
  r.reserve(texto.size());
  for (char c : texto) r.push_back(static_cast<char32_t>(c >= 'a' && c <= 'z' ? c - 32 : c));
}

// The mask scan: the text position, the pending star, the pending "?" count and the resumption
// points. Two shortcuts keep it linear in practice and give the same answers as retrying every
// point: resuming only ever moves literals further on in the text, so
// - only the newest point is kept: once the literal after the newest star can no longer be
//   placed, moving an older star's literal further on starts the same searches later still;
// - a literal after a star that does not occur in the rest of the text fails the whole mask,
//   since every resumption would search it again from a later position.
bool Casar(const std::u32string& t, const std::u32string& m, size_t inicio) {
  const size_t n = t.size();
  size_t mp = inicio;  // mask position
  size_t tp = 0;       // text position (0-based; n is "just past the end")
  bool estrela = false;
  size_t pular = 0;
  bool temRetomada = false;
  size_t retomadaMascara = 0;
  size_t retomadaTexto = 0;

  for (;;) {
    bool retomar = false;
    while (mp < m.size()) {
      const char32_t c = m[mp];
      if (c == U'*') {
        estrela = true;
      } else if (c == U'?') {
        ++pular;
      } else {
        if (pular > n - tp) return false;  // past the end of the text: the mask fails
        tp += pular;
        if (estrela) {
          size_t p = tp;
          while (p < n && t[p] != c) ++p;
          if (p >= n) return false;
          tp = p;
        } else if (tp >= n || t[tp] != c) {
          retomar = true;
          break;
        }
        ++tp;
        pular = 0;
        if (estrela) {
          temRetomada = true;
          retomadaMascara = mp;
          retomadaTexto = tp;
        }
        estrela = false;
      }
      ++mp;
    }
    if (!retomar) {
      if (estrela) return true;  // "?" after a pending star demand nothing
      if (pular <= n - tp && tp + pular == n) return true;
    }
    // Resume at the newest point: search the same literal again, further on.
    if (!temRetomada) return false;
    temRetomada = false;
    mp = retomadaMascara;
    tp = retomadaTexto;
    estrela = true;
    pular = 0;
  }
}

}  // namespace

TListaMascaras::TListaMascaras(const std::string& Mascaras, char Separador, bool DiferenciarCaixa)
    : diferenciarCaixa_(DiferenciarCaixa) {
  if (Mascaras.empty()) return;
  size_t i = 0;
  for (;;) {
    const size_t p = Mascaras.find(Separador, i);
    const std::string mascara =
        Aparar(std::string_view(Mascaras).substr(i, p == std::string::npos ? std::string::npos : p - i));
    if (!mascara.empty()) {
      TMascara m;
      m.negar = mascara[0] == '>';
      m.caracteres = Decodificar(DiferenciarCaixa ? mascara : Maiusculas(mascara));
      tudo_ = tudo_ || mascara == "*";
      mascaras_.push_back(std::move(m));
    }
    if (p == std::string::npos) break;
    i = p + 1;
  }
}

bool TListaMascaras::Confere(const std::string& Texto) const {
  if (tudo_) return true;
  if (mascaras_.empty()) return false;
  CaracteresDoTexto(Texto, diferenciarCaixa_, texto_);
  for (const auto& m : mascaras_) {
    const bool r = Casar(texto_, m.caracteres, m.negar ? 1 : 0);
    if (m.negar ? !r : r) return true;
  }
  return false;
}

bool ConfereMascaraSemNegacao(const std::string& Texto, const std::string& Mascara, bool DiferenciarCaixa) {
  if (Mascara.empty()) return false;
  const std::u32string t = Decodificar(DiferenciarCaixa ? Texto : Maiusculas(Texto));
  const std::u32string m = Decodificar(DiferenciarCaixa ? Mascara : Maiusculas(Mascara));
  return Casar(t, m, 0);
}

bool ConfereMascara(const std::string& Texto, const std::string& Mascara, bool DiferenciarCaixa) {
  if (Mascara.empty()) return false;
  const bool negar = Mascara[0] == '>';
  const std::u32string t = Decodificar(DiferenciarCaixa ? Texto : Maiusculas(Texto));
  const std::u32string m = Decodificar(DiferenciarCaixa ? Mascara : Maiusculas(Mascara));
  const bool r = Casar(t, m, negar ? 1 : 0);
  return negar ? !r : r;
}

bool ConfereListaMascaras(const std::string& Texto, const std::string& Mascaras, char Separador,
                          bool DiferenciarCaixa) {
  if (Mascaras.empty()) return false;
  size_t i = 0;
  for (;;) {
    const size_t p = Mascaras.find(Separador, i);
    const std::string mascara =
        Aparar(std::string_view(Mascaras).substr(i, p == std::string::npos ? std::string::npos : p - i));
    if (ConfereMascara(Texto, mascara, DiferenciarCaixa)) return true;
    if (p == std::string::npos) return false;
    i = p + 1;
  }
}

}  // namespace nutil
