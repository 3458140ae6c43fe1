// The wizard's machinery for running gfix and gbak: the capture-all runner with its terminal
// rules, the log check, the patient file removal, free numbered names and the command lines
// with their password channel.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/LinhasGuardadas.h"

namespace tornafix {

inline constexpr const char* CRLF = "\r\n";

// An error that ends a wizard operation; its text is shown in an error box.
class TErroTornafix : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using nutil::TLinhasGuardadas;

// The budgets of what is kept of a tool's output for the memo and the messages: the first and
// the last 4 KiB of its lines, each line at most 2 KiB (longer ones cut and marked).
inline constexpr size_t kInicioGuardado = size_t{4} * 1024;
inline constexpr size_t kFimGuardado = size_t{4} * 1024;
inline constexpr size_t kMaximoLinhaGuardada = size_t{2} * 1024;

// The bytes a tool wrote, turned into text as a terminal shows them: CR LF and a lone LF end a
// line with CR LF, a CR sends the writing back to the start of the line (what follows
// overwrites it and the line then ends after the last character written), and a last line
// that ended with a lone CR is dropped. Works on bytes as they come, in linear time; what is
// kept stays within the budgets (by default the first and last lines, kInicioGuardado and
// kFimGuardado, each cut at kMaximoLinhaGuardada). The result is still in the tool's encoding.
class TSaidaTerminal {
 public:
  TSaidaTerminal(size_t inicio = kInicioGuardado, size_t fim = kFimGuardado,
                 size_t maximoLinha = kMaximoLinhaGuardada)
      : linhas_(inicio, fim), maximoLinha_(maximoLinha == 0 ? 1 : maximoLinha) {}
  void Receber(std::string_view bytes);
  std::string Texto() const;

 private:
  // The current line's first comprimento bytes, as far as they are kept (marked when cut).
  std::string LinhaAtual(uint64_t comprimento) const;
  TLinhasGuardadas linhas_;
  size_t maximoLinha_;
  std::string linha_;  // the current line as far as it is kept
  uint64_t w_ = 0;     // where the next byte goes
  uint64_t e_ = 0;     // just after the last byte written
};
// The same on a whole text, keeping everything (for recorded output).
std::string AplicarRegrasTerminal(std::string_view bytes);

// Reads a log line by line with bounded memory (lines at most maximoLinha bytes, longer ones
// cut and marked): a byte-order mark selects its encoding, otherwise the locale's; lines end at
// CR LF, LF or CR; each reaches linha as UTF-8. False (last error set) when the file cannot be
// read.
bool LerLinhasDoLog(const std::string& log, const std::function<void(const std::string&)>& linha,
                    size_t maximoLinha = kMaximoLinhaGuardada);

// Runs a command line hidden and without a shell (split into arguments by the Windows rules),
// waits for it and returns what it wrote to its standard output and error, after the terminal
// rules, decoded from the locale's encoding. entrada, when given, is the child's standard
// input (the password channel); otherwise the child reads nothing. A program that cannot be
// started raises TErroTornafix: an empty text would read as "no error found".
std::string ExecutarCapturando(const std::string& linha,
                               const std::optional<std::string>& entrada = std::nullopt);

// How a tool's run ended.
struct TResultadoFerramenta {
  std::string texto;    // what it wrote, as ExecutarCapturando returns it
  int codigo = 0;       // its exit code
  int sinal = 0;        // the signal that ended it, 0 when it exited by itself
  bool parado = false;  // ended here: no progress for too long, or the user stopped it
  bool Terminou() const { return codigo == 0 && sinal == 0 && !parado; }
  // Why the run did not end well, in words ("" when it did): the exit code, the signal, or
  // that it was stopped.
  std::string Motivo(const std::string& programa) const;
};

// Watching a tool while it runs. Output, or growth of one of the files, counts as progress.
struct TVigiaFerramenta {
  int segundosSemProgresso = 0;              // 0: no limit
  std::vector<std::string> arquivos;         // files whose growth counts as progress
  std::function<bool()> continuarEsperando;  // asked when the limit passed; false ends the tool
  std::function<bool()> pararPedido;         // true ends the tool at once
  std::function<void()> bombear;             // let the window breathe while waiting
  bool somenteDono = false;                  // files the tool creates are owner-only (umask 077)
  // The clock the time limit is measured with, in milliseconds (it may wrap); empty: the
  // system's monotonic one. A test that makes a tool hang moves its own clock on.
  std::function<uint32_t()> relogio;
  // Every line of output as it comes (UTF-8, cut at nutil::kMaximoLinha), besides what is kept.
  std::function<void(const std::string&)> aoLinha;
};

// As ExecutarCapturando, with the exit code and signal, under a watchdog: a tool that makes no
// progress for the time limit is ended (SIGKILL to its process group) unless
// continuarEsperando says to wait another period; pararPedido ends it at once.
TResultadoFerramenta ExecutarFerramenta(const std::string& linha, const std::optional<std::string>& entrada,
                                        const TVigiaFerramenta& vigia);

// The lines of a gbak log that contain "ERROR:", joined with CR LF; "" when there are none.
// A byte-order mark selects the log's encoding, otherwise the locale's. The first and last of
// them are kept (TLinhasGuardadas), however large the log. Raises TErroTornafix when the log
// cannot be read.
std::string ErrosDoLog(const std::string& log);

// Removes a file if it exists: up to 31 attempts, each after 100 ms. A file that a Firebird
// engine holds open (or any other holder of its lock) counts as not removable yet, as on
// systems where an open file cannot be deleted. Raises TErroTornafix with the system error of
// the last failed attempt. esperar, when given, is the wait before each attempt (milliseconds).
void ApagarComEspera(const std::string& caminho, const std::function<void(uint32_t)>& esperar = {});

// The first of N.E, N_1.E, N_2.E ... that does not exist (N = the path without its extension,
// E = the extension). A name without an extension gives N, N_1, N_2 ...
// With companheiros, the name + each of them must be free too ("base_1.fbk" and
// "base_1.fbk.log"), so that a file and the ones named after it keep one number.
std::string NomeLivre(const std::string& caminho, std::initializer_list<const char*> companheiros = {});

// The file nbackup keeps a locked database's changes in, beside it: the database's name + this.
inline constexpr const char* kSufixoDelta = ".delta";
// Renames a file to a name no entry has (RenomearSemSubstituir), and its .delta with it when
// one lies beside it; when the .delta cannot follow, the file goes back. False with the last
// error set when either rename failed.
bool RenomearComDelta(const std::string& origem, const std::string& destino);
// Renames an existing file (and its .delta) to NomeLivre of its own path. True when it was
// moved or does not exist; false with the system's last error set when the rename failed.
bool MoverDeLado(const std::string& caminho, std::string* novoNome = nullptr);
// The number a file and its log (caminho + ".log") are set aside under together: the first N
// for which N, N.log and N.delta are all free ("base_1.fbk" and "base_1.fbk.log").
inline std::string NomeDoPar(const std::string& caminho) {
  return NomeLivre(caminho, {".log", kSufixoDelta});
}

// The current date and time: the short date and long time of the user's locale, or
// "dd/mm/aaaa hh:mm:ss" when the locale has no formats of its own.
std::string DataHoraAtual();

// A value inserted into a command line: quoted when it contains blanks or quotes, so that the
// shared splitter gives it back whole; as typed otherwise.
std::string CitarValor(const std::string& valor);
// The program at the start of a command line: quoted when it contains blanks.
std::string CitarPrograma(const std::string& programa);
// The tool's file name from its command line ("gbak"), for messages; "a ferramenta" for none.
std::string NomeDoPrograma(const std::string& linha);

// One command line of a tool: the text that runs, the text the memo shows (the password
// masked) and the text for the child's standard input (the password, when there is one).
struct TComando {
  std::string linha;
  std::string exibicao;
  std::optional<std::string> entrada;
};

// Builds a TComando piece by piece; every piece goes into both texts except the password.
class TMontadorComando {
 public:
  explicit TMontadorComando(const std::string& programa);
  TMontadorComando& Texto(std::string_view fixo);     // switches and blanks, as given
  TMontadorComando& Valor(const std::string& valor);  // a field's value, quoted if needed
  // The password: the memo shows " " + opcaoExibida + " ********"; the tool gets
  // " " + opcaoCanal + " stdin" and the password on its standard input. An empty password
  // adds nothing (the tools refuse an empty password file).
  TMontadorComando& Senha(const std::string& opcaoExibida, const std::string& opcaoCanal,
                          const std::string& senha);
  TComando Pronto() const { return c_; }

 private:
  TComando c_;
};

inline constexpr const char* kSenhaMascarada = "********";

}  // namespace tornafix
