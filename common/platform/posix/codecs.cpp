// Text codecs: Windows-1252, UTF-16 and the locale's encoding, all to and from UTF-8.
#include "common/platform/plataforma.h"

#include <iconv.h>
#include <langinfo.h>
#include <clocale>
#include <cstring>

namespace plataforma {
namespace {

// Windows-1252 bytes 0x80..0x9F. The five bytes the code page leaves undefined map to the C1
// control with the same value, as Windows' own conversion does, so every byte round-trips.
constexpr char32_t kW1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Outside 0x80..0x9F a Windows-1252 byte equals its code point, so only that block needs the
// table: 0x80 gives U+20AC, 0xE9 stays U+00E9.
char32_t De1252(unsigned char b) { return (b >= 0x80 && b <= 0x9F) ? kW1252[b - 0x80] : b; }

}  // namespace

// Must run before the first call that reaches LocaleEhUtf8, which keeps its answer for the whole
// run. Only LC_CTYPE is replaced when the environment's encoding is not UTF-8; the other
// categories stay as the environment set them.
void PrepararLocale() {
  std::setlocale(LC_ALL, "");
  const char* cs = nl_langinfo(CODESET);
  if (!cs || std::strcmp(cs, "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

namespace {

bool LocaleEhUtf8() {
  static const bool utf8 = [] {
    const char* cs = nl_langinfo(CODESET);
    if (!cs) return true;
    std::string c(cs);
    // The C locale reports ASCII; the programs then still speak UTF-8, the encoding of every
    // current Linux system.
    return c == "UTF-8" || c == "utf8" || c == "ANSI_X3.4-1968" || c == "ASCII";
  }();
  return utf8;
}

std::string Iconv(std::string_view in, const char* de, const char* para) {
  // When the system knows no such conversion, the text goes back unconverted.
  iconv_t cd = iconv_open(para, de);
  // (iconv_t)-1 is how iconv_open says it failed. NOLINTNEXTLINE(performance-no-int-to-ptr)
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  // A first guess at the room needed, 56 bytes for 10 of input; the loop doubles it when it runs
  // out.
  out.resize(in.size() * 4 + 16);
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  while (il > 0) {
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
      if (errno == E2BIG) {
        // iconv has already moved ip and op past what it converted, so the work resumes there.
        // resize may move the buffer, so op is rebuilt from its offset and ol counted again.
        size_t usado = op - out.data();
        out.resize(out.size() * 2);
        op = out.data() + usado;
        ol = out.size() - usado;
        continue;
      }
      // An unconvertible or broken byte becomes '?'.
      ++ip;
      --il;
      // The '?' is written without iconv, so its one byte of room is checked here.
      if (ol == 0) {
        size_t usado = op - out.data();
        out.resize(out.size() * 2);
        op = out.data() + usado;
        ol = out.size() - usado;
      }
      *op++ = '?';
      --ol;
    }
  }
  // Cuts off the unused tail of the buffer.
  out.resize(op - out.data());
  iconv_close(cd);
  return out;
}

}  // namespace

// The lead byte carries the length and the top bits, each later byte six more: U+20AC takes three
// bytes, E2 82 AC. The value is not checked, so surrogates and numbers above 0x10FFFF must be kept
// out by the caller.
void AnexarUtf8(std::string& s, char32_t c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when it is not valid.
size_t DecodificarUtf8(std::string_view s, size_t i, char32_t& c) {
  // The index i must lie inside s, since the first byte is read unchecked. The cast keeps bytes
  // from 0x80 up from turning negative where char is signed.
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = b(i);
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  size_t n;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2;
    c = b0 & 0x1F;
    // The smallest value that needs this length. The final check uses it to refuse overlong forms:
    // C0 80 decodes to 0, below 0x80.
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3;
    c = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4;
    c = b0 & 0x07;
    min = 0x10000;
  } else return 0;
  // A sequence cut off by the end of the text is invalid, and the bytes past the end are never
  // read.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(i + k) & 0x3F);
  }
  // Surrogates and values above U+10FFFF are not characters, however well formed their bytes.
  // After a 0 return c may hold a partial value, so callers must look at the length first.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

bool Utf8Valido(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    size_t n = DecodificarUtf8(s, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string Win1252ParaUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  // The unsigned loop variable matters: De1252 compares against 0x80 and indexes its table with
  // the difference.
  for (unsigned char b : bytes) AnexarUtf8(out, De1252(b));
  return out;
}

std::string Utf8ParaWin1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t c;
    size_t n = DecodificarUtf8(utf8, i, c);
    if (n == 0) {  // a byte that is not UTF-8 is taken as it stands
      out += utf8[i];
      ++i;
      continue;
    }
    i += n;
    // These code points have the same number as their byte. The rest is looked up backwards in the
    // table, where U+20AC at index 0 gives 0x80; what is not there becomes '?'.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out += static_cast<char>(c);
      continue;
    }
    char r = '?';
    for (int k = 0; k < 32; ++k)
      if (kW1252[k] == c) {
        r = static_cast<char>(0x80 + k);
        break;
      }
    out += r;
  }
  return out;
}

std::string LocalParaUtf8(std::string_view bytes) {
  if (!LocaleEhUtf8()) return Iconv(bytes, nl_langinfo(CODESET), "UTF-8");
  // Valid UTF-8 stays; a byte that is not part of a valid sequence is read as Windows-1252,
  // which is what tools on a misconfigured system most often print.
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    char32_t c;
    size_t n = DecodificarUtf8(bytes, i, c);
    if (n == 0) {
      // Only the one bad byte is consumed, so decoding picks up again at the next. A lone E9 at
      // the end of "caf" becomes C3 A9.
      AnexarUtf8(out, De1252(static_cast<unsigned char>(bytes[i])));
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string Utf8ParaLocal(std::string_view utf8) {
  // In a UTF-8 locale the text passes through unchecked, invalid bytes included.
  if (LocaleEhUtf8()) return std::string(utf8);
  return Iconv(utf8, "UTF-8", nl_langinfo(CODESET));
}

std::string Utf16ParaUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  auto unidade = [&](size_t i) -> char16_t {
    unsigned char a = bytes[i], b = bytes[i + 1];
    return bigEndian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a);
  };
  // Needs a full pair of bytes, so an odd last byte is dropped.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t c = unidade(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
      char32_t d = unidade(i + 2);
      if (d >= 0xDC00 && d <= 0xDFFF) {
        // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // U+1F600. The extra step over the second half follows.
        c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
        i += 2;
      } else {
        // Only the unpaired first half is replaced; the unit after it is read on its own in the
        // next round.
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AnexarUtf8(out, c);
  }
  return out;
}

std::string Utf8ParaUtf16(std::string_view utf8, bool bigEndian) {
  std::string out;
  out.reserve(utf8.size() * 2);
  auto poe = [&](char16_t u) {
    char a = static_cast<char>(u >> 8), b = static_cast<char>(u & 0xFF);
    if (bigEndian) {
      out += a;
      out += b;
    } else {
      out += b;
      out += a;
    }
  };
  for (size_t i = 0; i < utf8.size();) {
    char32_t c;
    size_t n = DecodificarUtf8(utf8, i, c);
    if (n == 0) {
      // An invalid byte is read as Windows-1252, as in LocalParaUtf8, and consumed alone.
      c = De1252(static_cast<unsigned char>(utf8[i]));
      n = 1;
    }
    i += n;
    if (c >= 0x10000) {
      // The reverse of the pairing in Utf16ParaUtf8: the 20 bits left after the subtraction are
      // split into two tens, so U+1F600 becomes D83D DE00.
      c -= 0x10000;
      poe(static_cast<char16_t>(0xD800 + (c >> 10)));
      poe(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      poe(static_cast<char16_t>(c));
    }
  }
  return out;
}

// The mark is removed and the text returned as UTF-8. No mark gives nullopt, which leaves the
// encoding undecided; the bytes after a UTF-8 mark are not validated.
std::optional<std::pair<TCodificacao, std::string>> TextoComMarca(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF"))
    return std::pair(TCodificacao::Utf8Bom, std::string(bytes.substr(3)));
  if (bytes.starts_with("\xFF\xFE"))
    return std::pair(TCodificacao::Utf16LE, Utf16ParaUtf8(bytes.substr(2), false));
  if (bytes.starts_with("\xFE\xFF"))
    return std::pair(TCodificacao::Utf16BE, Utf16ParaUtf8(bytes.substr(2), true));
  return std::nullopt;
}

// The inverse of TextoComMarca for the marked encodings: the mark is put back in front, so utf8
// must not already begin with one.
std::string CodificarTexto(std::string_view utf8, TCodificacao codificacao) {
  switch (codificacao) {
    case TCodificacao::Win1252:
      return Utf8ParaWin1252(utf8);
    case TCodificacao::Utf8:
      break;
    case TCodificacao::Utf8Bom:
      return "\xEF\xBB\xBF" + std::string(utf8);
    case TCodificacao::Utf16LE:
      return "\xFF\xFE" + Utf8ParaUtf16(utf8, false);
    case TCodificacao::Utf16BE:
      return "\xFE\xFF" + Utf8ParaUtf16(utf8, true);
  }
  return std::string(utf8);
}

}  // namespace plataforma
