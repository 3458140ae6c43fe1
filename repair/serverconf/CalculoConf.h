// The proposed server resources: page cache, sort memory, lock memory and processor mask, from
// the machine's memory, the share given to Firebird, the page size and the number of users.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Texto.h"

namespace tornafix {

// 128-bit integers for the products that 64 bits cannot hold.
__extension__ typedef __int128 TInt128;

// The inputs as the window's fields hold them, already read as numbers.
struct TEntradaCalculo {
  int64_t MemoriaMB = 0;       // total memory of the machine, MB
  long double Percentual = 0;  // share for Firebird, in percent
  int64_t TamanhoPagina = 0;   // database page size, bytes
  int64_t Usuarios = 0;        // expected users
  bool Classic = false;        // a server where each attachment has its own cache
  std::vector<bool> CPUs;      // the processor entries, ticked or not (entry i is bit i)
  // Also propose the "CpuAffinityMask" line (see IncluirAfinidadePadrao).
  bool IncluirAfinidade = false;
};

struct TResultadoCalculo {
  int64_t FDefaultDbCachePages = 0;
  int64_t FSortMemBlockSize = 0;
  int64_t FSortMemUpperLimit = 0;
  int64_t fLockMemSize = 0;
  int64_t FCpuAffinityMask = 0;
  bool IncluirAfinidade = false;
  // The most memory the proposal lets the server take, bytes (wider than 64 bits, so that no
  // input can wrap it).
  TInt128 MemoriaMaxima = 0;
};

// Round to nearest, ties to even, in extended precision; nullopt when the result does not fit
// in 64 bits.
std::optional<int64_t> ArredondarPar(long double x);

// The computation. nullopt when an input makes it impossible (zero or negative memory, a
// negative share, no page size, no users on a Classic server, a result beyond 64 bits) or
// when no processor is ticked: the memo then stays empty and the save disabled.
//   FB         = round(P / 100 * MB * 1048576)
//   cache      = round(8388608 * FB / 75497472.0) div page size     (one ninth of FB)
//   sort limit = round(67108864 * FB / 75497472.0)                  (eight ninths of FB)
//   Classic: cache div users, sort limit div users
//   lock       = (users div 10) * 1048576 + 1048576
// The products of FB are taken in 128 bits, so a share of 128 GiB or more does not overflow.
std::optional<TResultadoCalculo> Calcular(const TEntradaCalculo& e);

// The memo lines of a result, values in decimal; the "CpuAffinityMask" line follows the
// "LockMemSize" line when the result includes it, and "#Memoria Maxima:" closes the list.
nutil::TListaTextos LinhasMemo(const TResultadoCalculo& r);

// Which processor entries MarcarCPUs ticks: all of them on a Classic server, on a machine
// dedicated to Firebird, or when there is only one; otherwise every entry but the first,
// which is left to the operating system.
std::vector<bool> MarcarCPUs(int quantidade, bool classic, bool dedicado);

// Whether the proposal carries a "CpuAffinityMask" line. Firebird honours that key only in its
// Windows server, and only where one process serves every attachment, not for Classic (one
// process per attachment). So: a Windows build with "Firebird Classic?" unticked; on every
// other platform the server ignores the key, and it is left out of the memo and the file.
bool IncluirAfinidadePadrao(bool classic);

// Text helpers of the fields.
std::string TextoInt128(TInt128 v);
// A decimal number with the given separator (the locale's): blanks around, optional sign,
// digits with at most one separator, optional exponent.
bool LerDecimal(std::string_view texto, char separador, long double& valor);
// The decimal separator of the user's locale ("," on a Portuguese system), "." when the
// locale cannot be read.
char SeparadorDecimalLocal();
// The Firebird share in MB for the label beside the fields: whole numbers only.
std::string TextoMemoriaFirebird(const std::string& memoria, const std::string& percentual);

}  // namespace tornafix
