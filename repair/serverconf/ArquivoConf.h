// firebird.conf as a list of text lines: reading and writing it whole in the encoding and with
// the line end it already has, finding and writing the tuned keys, and the dated backup copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/platform/plataforma.h"

#include "common/Texto.h"

namespace tornafix {

// How the file's bytes map to text. A byte-order mark names the encoding; without one the file
// is taken as UTF-8 (the locale's encoding, the one the server reads), and a file that is not
// valid UTF-8 is read as Windows-1252, so that every byte comes back unchanged when the file
// is written again.

struct TArquivoConf {
  nutil::TListaTextos Linhas;
  plataforma::TCodificacao Codificacao = plataforma::TCodificacao::Utf8;
  // The line end the file already uses (the first one found); a file with none gets the
  // platform's own.
  std::string FimDeLinha = "\n";
};

// Bytes to lines and back. Lines end at CR LF, LF or CR; a line end at the very end of the
// file does not open another line. Written back, every line is ended by FimDeLinha.
TArquivoConf DecodificarConf(std::string_view bytes);
std::string CodificarConf(const TArquivoConf& arquivo);

// The largest firebird.conf read (1 MiB): the installed one has some 40 kB.
inline constexpr size_t kMaximoArquivoConf = 1 << 20;

// Throws std::system_error when the file cannot be read or written, and std::runtime_error,
// naming the file, for one larger than kMaximoArquivoConf. The write goes to a temporary file
// beside the real file (a link is followed to its target), which is then renamed into place
// with the mode of the file it replaces.
TArquivoConf LerArquivoConf(const std::string& caminho);
void GravarArquivoConf(const std::string& caminho, const TArquivoConf& arquivo);

// The tuned keys.
inline constexpr const char* kDefaultDbCachePages = "DefaultDbCachePages";
inline constexpr const char* kLockMemSize = "LockMemSize";
inline constexpr const char* kCpuAffinityMask = "CpuAffinityMask";
inline constexpr const char* kRemoteServicePort = "RemoteServicePort";
// "Temp", or "TempCache" when Cache is set: the sort-memory keys are "TempBlockSize" and
// "TempCacheLimit".
std::string PrefixoTemp(bool Cache);
std::string ChaveTempBlockSize();
std::string ChaveTempCacheLimit();

// One key as read: the display text (key, " = ", value), the value and the 0-based line it
// was found on (-1 when absent or commented out). A key written without "=" has its value after
// blanks ("DefaultDbCachePages 2048").
struct TValorConf {
  std::string Texto;
  int64_t Valor = -1;
  int32_t Linha = -1;
};
// A line matches when, trimmed and in upper case, it begins with the key in upper case; the
// first match decides. A value that is not a whole number (a unit suffix such as 64M, or a
// trailing comment) reads as -1. An absent key reads as Padrao.
TValorConf LerValor(const nutil::TListaTextos& Linhas, const std::string& Chave, int64_t Padrao);
// Key + " = " + value: replaces line Linha when it is 0 or more and inside the list, else it is
// appended at the end.
void GravarValor(nutil::TListaTextos& Linhas, const std::string& Chave, int32_t Linha, int64_t Valor);
// The processors of a mask, bit 0 first: "CPU 2, CPU 3" for 6; empty for 0 or a negative mask.
std::string ListaCPUs(int64_t Mascara);

// The dated copy kept before a save: the extension becomes "bk" + yymmddhhnnsszzz (local
// time) + the old extension: firebird.conf -> firebirdbk210908173229123.conf.
std::string NomeCopiaBackup(const std::string& caminho, std::chrono::system_clock::time_point quando);

// Whole numbers as the conf file and the fields hold them: optional blanks around, optional
// sign, decimal digits, inside the 64-bit range.
bool LerInteiro64(std::string_view texto, int64_t& valor);

}  // namespace tornafix
