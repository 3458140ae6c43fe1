/*
 * Works out server settings from plain numbers and formats them as configuration lines, keeping no
 * state between calls. Calcular turns the memory share into bytes, splits it one to eight between
 * page cache and sort memory, divides both among the users for Classic, then adds lock memory and
 * the processor mask. A step that cannot give a usable number ends it with nullopt, so no partial
 * result gets out. The remaining functions prepare its inputs or turn numbers into text.
 */
#include "repair/serverconf/CalculoConf.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <locale>

#include "repair/serverconf/ArquivoConf.h"

namespace tornafix {
namespace {

constexpr int64_t kMiB = 1048576;
constexpr int64_t kFatiaCache = 8388608;       // 8 MiB of every 72 MiB: one ninth
constexpr int64_t kFatiaOrdenacao = 67108864;  // 64 MiB of every 72 MiB: eight ninths
constexpr long double kTodo = 75497472.0L;     // 72 MiB

// Extended-precision quotient of an integer product, rounded as the tuning rules demand. The
// product of a 64-bit share and a power of two fits the 64-bit significand exactly.
std::optional<int64_t> FatiaDe(int64_t fatia, int64_t fb) {
  // Widens before multiplying. For a share of 1073741824 bytes the cache slice is 119304647 and
  // the sort slice 954437177, which add up to the share again.
  const TInt128 produto = static_cast<TInt128>(fatia) * fb;
  return ArredondarPar(static_cast<long double>(produto) / kTodo);
}

}  // namespace

std::optional<int64_t> ArredondarPar(long double x) {
  if (!std::isfinite(x)) return std::nullopt;
  // floor keeps the fraction from being negative for negative x as well. 2.5 gives 2, 3.5 gives 4
  // and -2.5 gives -2.
  long double inteiro = std::floor(x);
  const long double fracao = x - inteiro;  // exact: both lie in the same binade
  if (fracao > 0.5L || (fracao == 0.5L && std::fmod(inteiro, 2.0L) != 0.0L)) inteiro += 1.0L;
  constexpr long double limite = 9223372036854775808.0L;  // 2^63
  // Must come before the cast, which is undefined outside the range. -2^63 itself fits, 2^63 does
  // not.
  if (inteiro < -limite || inteiro >= limite) return std::nullopt;
  return static_cast<int64_t>(inteiro);
}

std::optional<TResultadoCalculo> Calcular(const TEntradaCalculo& e) {
  // Negative inputs would only produce negative sizes for the server; they stop the
  // computation like any other invalid field.
  if (e.MemoriaMB < 0 || e.Percentual < 0 || e.Usuarios < 0) return std::nullopt;
  if (e.TamanhoPagina <= 0) return std::nullopt;

  int64_t bytes;
  // Stops memory of 2^43 MB or more, whose byte count no longer fits 64 bits.
  if (__builtin_mul_overflow(e.MemoriaMB, kMiB, &bytes)) return std::nullopt;
  const long double fracao = e.Percentual / 100.0L;
  // 16384 MB at 50 percent gives 8589934592 bytes.
  const auto fb = ArredondarPar(fracao * static_cast<long double>(bytes));
  if (!fb) return std::nullopt;

  TResultadoCalculo r;
  const auto cache = FatiaDe(kFatiaCache, *fb);
  const auto ordenacao = FatiaDe(kFatiaOrdenacao, *fb);
  if (!cache || !ordenacao) return std::nullopt;
  // Whole pages only, rounded down: of 8589934592 bytes the cache gets 954437177, which is 116508
  // pages of 8192 bytes.
  r.FDefaultDbCachePages = *cache / e.TamanhoPagina;
  r.FSortMemUpperLimit = *ordenacao;
  r.FSortMemBlockSize = kMiB;

  const int64_t u = e.Usuarios;
  if (e.Classic) {
    // Users are a divisor only here, so zero users is accepted for the other servers. With 50
    // users, 116508 pages become 2330 for each attachment.
    if (u == 0) return std::nullopt;
    // Each Classic attachment keeps a cache of its own.
    r.FDefaultDbCachePages /= u;
    r.FSortMemUpperLimit /= u;
  }
  int64_t lock;
  // One MiB as a base and one more for each full ten users: 25 users give 3145728.
  if (__builtin_mul_overflow(u / 10, kMiB, &lock) || __builtin_add_overflow(lock, kMiB, &lock))
    return std::nullopt;
  r.fLockMemSize = lock;

  uint64_t mascara = 0;
  // Entries beyond the 64th have no bit and are ignored. Four entries with only the first unticked
  // give 14. The unsigned type lets bit 63 be set without overflow.
  for (size_t i = 0; i < e.CPUs.size() && i < 64; ++i)
    if (e.CPUs[i]) mascara |= uint64_t{1} << i;
  r.FCpuAffinityMask = static_cast<int64_t>(mascara);
  if (mascara == 0) return std::nullopt;
  r.IncluirAfinidade = e.IncluirAfinidade;

  TInt128 maxima = static_cast<TInt128>(r.FDefaultDbCachePages) * e.TamanhoPagina + r.FSortMemUpperLimit;
  // Cache and sort limit were divided per attachment above, so the total multiplies them back by
  // the users.
  if (e.Classic) maxima *= u;
  r.MemoriaMaxima = maxima;
  return r;
}

nutil::TListaTextos LinhasMemo(const TResultadoCalculo& r) {
  nutil::TListaTextos l;
  l.push_back(std::string(kDefaultDbCachePages) + " = " + std::to_string(r.FDefaultDbCachePages));
  l.push_back(ChaveTempBlockSize() + " = " + std::to_string(r.FSortMemBlockSize));
  l.push_back(ChaveTempCacheLimit() + " = " + std::to_string(r.FSortMemUpperLimit));
  l.push_back(std::string(kLockMemSize) + " = " + std::to_string(r.fLockMemSize));
  if (r.IncluirAfinidade)
    l.push_back(std::string(kCpuAffinityMask) + " = " + std::to_string(r.FCpuAffinityMask));
  l.push_back("#Memoria Maxima: " + TextoInt128(r.MemoriaMaxima) + " " +
              TextoInt128(r.MemoriaMaxima / 1024 / 1024) + " MB");
  return l;
}

std::vector<bool> MarcarCPUs(int quantidade, bool classic, bool dedicado) {
  std::vector<bool> marcadas(static_cast<size_t>(quantidade > 0 ? quantidade : 0));
  // A single entry has to be ticked explicitly, since i > 0 would leave it out and Calcular
  // refuses an empty mask. Four entries on a shared, non-Classic machine give one unticked and
  // three ticked.
  for (size_t i = 0; i < marcadas.size(); ++i)
    marcadas[i] = classic || dedicado || marcadas.size() == 1 || i > 0;
  return marcadas;
}

bool IncluirAfinidadePadrao(bool classic) {
#ifdef _WIN32
  return !classic;
#else
  (void)classic;
  return false;
#endif
}

std::string TextoInt128(TInt128 v) {
  if (v == 0) return "0";
  const bool negativo = v < 0;
  std::string s;
  while (v != 0) {
    // The remainder has the sign of v, so each digit is flipped instead of negating v, whose
    // minimum has no positive counterpart. -57 yields 7, then 5, then the sign.
    const int digito = static_cast<int>(v % 10);
    s.insert(s.begin(), static_cast<char>('0' + (negativo ? -digito : digito)));
    v /= 10;
  }
  if (negativo) s.insert(s.begin(), '-');
  return s;
}

// Checks the form by hand and builds a spelling from_chars accepts, because that function takes no
// leading "+" and only "." as separator. With "," as separator, "+12,5" becomes "12.5". valor
// changes only on success.
bool LerDecimal(std::string_view texto, char separador, long double& valor) {
  const std::string t = nutil::Aparar(texto);
  std::string c;  // the same number spelt with "." for from_chars
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    if (t[i] == '-') c += '-';
    ++i;
  }
  bool digitos = false, separadorVisto = false;
  for (; i < t.size(); ++i) {
    const char ch = t[i];
    if (ch >= '0' && ch <= '9') {
      c += ch;
      digitos = true;
    } else if (ch == separador && !separadorVisto) {
      c += '.';
      separadorVisto = true;
    } else {
      break;
    }
  }
  if (!digitos) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    c += 'e';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) c += t[i++];
    bool expoente = false;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
      c += t[i];
      expoente = true;
    }
    if (!expoente) return false;
  }
  // Whatever the scan did not consume, such as "%" or a second separator, makes the text invalid.
  if (i != t.size()) return false;
  long double v = 0;
  auto [p, ec] = std::from_chars(c.data(), c.data() + c.size(), v);
  if (ec != std::errc() || p != c.data() + c.size() || !std::isfinite(v)) return false;
  valor = v;
  return true;
}

char SeparadorDecimalLocal() {
  try {
    const std::locale l("");
    return std::use_facet<std::numpunct<char>>(l).decimal_point();
  } catch (const std::runtime_error&) {
    return '.';  // the environment names a locale this system does not have
  }
}

std::string TextoMemoriaFirebird(const std::string& memoria, const std::string& percentual) {
  int64_t m, p;
  auto inteiro32 = [](int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
  };
  // The 32-bit limit keeps m * p inside 64 bits. 16384 and 50 give "8192 MB"; a share with
  // decimals gives an empty text.
  if (!LerInteiro64(memoria, m) || !LerInteiro64(percentual, p) || !inteiro32(m) || !inteiro32(p)) return "";
  return std::to_string(m * p / 100) + " MB";
}

}  // namespace tornafix
