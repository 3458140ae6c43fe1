// The table of commands of a console program: each row names its switches, its arguments as the
// help shows them, its help text and what runs it. Both programs find the switch typed in their
// table and write their --help from it; what a row runs (its action) is each program's own.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nutil {

template <class TAcao>
struct TComando {
  std::vector<std::string> chaves;  // "--mostrar"; "-v", "--verboso" (the help joins them with ", ")
  std::string argumentos;           // as the help shows them: "DB", "N M"; "" when it takes none
  std::string ajuda;                // the help's lines, "\n" between them; "" keeps the row out of it
  TAcao acao{};
};

// The row one of whose switches is exactly chave; nullptr when there is none.
template <class TAcao>
const TComando<TAcao>* AcharComando(const std::vector<TComando<TAcao>>& tabela, std::string_view chave) {
  for (const auto& c : tabela)
    for (const auto& k : c.chaves)
      if (k == chave) return &c;
  return nullptr;
}

// How the help sets a row out: its switches and arguments from the third column, its help from
// coluna, each further line of the help indented to coluna.
struct TFormatoAjuda {
  size_t coluna;
  size_t espacoMinimo;        // blanks at least between the switches and the help
  bool longoNaLinhaSeguinte;  // switches too long for coluna put the help on the next line;
                              // else it follows them after espacoMinimo blanks
};

// One row of the help, every line ended by "\n".
std::string TextoAjudaComando(const std::vector<std::string>& chaves, const std::string& argumentos,
                              const std::string& ajuda, const TFormatoAjuda& formato);

// The help of the rows of tabela that have one and that incluir takes, in the table's order.
template <class TAcao, class TFiltro>
std::string TextoAjudaTabela(const std::vector<TComando<TAcao>>& tabela, const TFormatoAjuda& formato,
                             TFiltro incluir) {
  std::string t;
  for (const auto& c : tabela)
    if (!c.ajuda.empty() && incluir(c)) t += TextoAjudaComando(c.chaves, c.argumentos, c.ajuda, formato);
  return t;
}

template <class TAcao>
std::string TextoAjudaTabela(const std::vector<TComando<TAcao>>& tabela, const TFormatoAjuda& formato) {
  return TextoAjudaTabela(tabela, formato, [](const TComando<TAcao>&) { return true; });
}

// What the program prints for a command line it cannot use: "programa: motivo" and the hint to
// its --help, each on a line of its own.
std::string TextoErroUso(const std::string& programa, const std::string& motivo);

// A password for a console command: read without echo (after pergunta on the standard error)
// when entrada is the standard input and a person types at a terminal, else the next line of
// entrada; without its line end either way. nullopt at the end of the input.
std::optional<std::string> LerSenhaConsole(std::istream& entrada, const std::string& pergunta);

}  // namespace nutil
