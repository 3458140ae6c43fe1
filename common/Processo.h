// Running command-line tools: one child at a time, its output delivered line by line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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

// Cuts the lines out of pendente as the runner does: CR LF, a lone CR or a lone LF ends a line;
// a CR at the very end waits for more text. Calls entregar for each line; exposed for tests.
void CortarLinhas(std::string& pendente, const std::function<void(const std::string&)>& entregar);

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
