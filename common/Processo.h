// Running command-line tools: one child at a time, its output delivered line by line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nutil {

// Called for every line of output (without its line-end characters). Setting parar asks the
// runner to stop the child.
using TAoLinha = std::function<void(const std::string& linha, bool& parar)>;

struct TOpcoesExecucao {
  std::optional<std::string> entrada;  // text for the child's standard input (secrets go here)
  std::string pastaTrabalho;           // empty: the caller's current folder
  bool prioridadeAlta = false;
  bool buscarPath = true;  // false: only the program's own and the current folder
  // Called about every aoEsperarMs while the child writes nothing (a tool that writes its
  // progress into a file of its own is followed from here).
  std::function<void()> aoEsperar;
  int aoEsperarMs = 200;
  // The child is ended with calm (plataforma::TOpcoesProcesso::encerrarComCalma): SIGTERM
  // first, SIGKILL after the grace. Give aoEsperar as well, so that a child that stays silent
  // is watched while it runs.
  bool encerrarComCalma = false;
  int mascaraArquivos = -1;  // the child's umask (077: the files it makes are owner-only); -1 keeps ours
};

// Result codes of the runner itself. kResultadoParado: the callback stopped the child. Its
// value is the one the logs have always shown for a cancelled tool ("Erro 1223 executando: ..."),
// so it stays; compare with the name, never with the number.
constexpr int32_t kResultadoParado = 1223;
constexpr int32_t kResultadoNaoIniciou = -2;
constexpr int32_t kResultadoSemCodigo = -1;

// Runs the command line Comando + " " + Parametros, split into arguments by the Windows
// command-line rules (no shell). Standard output and error share one pipe. Returns the child's
// exit code, kResultadoParado when the callback stopped it, kResultadoNaoIniciou when it could
// not start.
int32_t ExecutarProcesso(const std::string& Comando, const std::string& Parametros, const TAoLinha& AoLinha,
                         const TOpcoesExecucao& opcoes = {});

// The longest line the runner delivers whole (64 KiB); what is longer is cut there and marked.
inline constexpr size_t kMaximoLinha = size_t{64} * 1024;

// Cuts the lines out of text that arrives in pieces, as the runner does: CR LF, a lone CR or a
// lone LF ends a line; a CR at the end of a piece waits for the next one, which may bring its
// LF. Every byte is looked at once, and a line longer than maximo keeps its first maximo bytes
// (a UTF-8 character is not split) followed by MarcaLinhaCortada: time stays linear and memory
// bounded whatever a child writes, with or without line ends.
class TCortadorLinhas {
 public:
  using TEntregar = std::function<void(const std::string& linha)>;
  explicit TCortadorLinhas(size_t maximo = kMaximoLinha) : maximo_(maximo == 0 ? 1 : maximo) {}
  void Receber(std::string_view pedaco, const TEntregar& entregar);
  // The text after the last line end, as one last line; nothing when none is left.
  void Terminar(const TEntregar& entregar);

 private:
  void Acrescentar(std::string_view trecho);
  void Entregar(const TEntregar& entregar);
  size_t maximo_;
  std::string linha_;
  uint64_t tamanho_ = 0;  // bytes of the line so far, those cut off included
  bool cr_ = false;       // the line ended with a CR: an LF right after it belongs to it
};
// What follows the kept part of a line that was too long: " [linha cortada: N bytes]".
std::string MarcaLinhaCortada(uint64_t tamanho);

// Splits a command line into arguments by the Windows rules (CommandLineToArgvW and the C
// runtime): blanks separate, double quotes group, 2n backslashes before a quote give n and
// toggle quoting, 2n+1 give n and a literal quote, "" inside quotes is a literal quote.
// The first argument (the program) follows the simpler rule for program names: quotes group
// and backslashes are literal.
std::vector<std::string> DividirLinhaComando(const std::string& linha);
// Quotes one argument so that DividirLinhaComando gives it back unchanged.
std::string CitarArgumento(const std::string& argumento);
// The same, always in double quotes (even a plain word).
std::string ArgumentoEntreAspas(const std::string& argumento);

// "Erro %d - %s" with the system's text for the code (errno on Linux), trailing blanks and
// full stops removed.
std::string TextoErroSistema(int32_t Codigo);
std::string TextoUltimoErroSistema();

}  // namespace nutil
