// Whole lines kept within a budget, for what is kept of a tool's output that may be endless: the
// first ones, the last ones, and how many were left out between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nutil {

// The first lines up to inicio bytes, then the last ones up to fim bytes, and how many were left
// out between them. Memory stays bounded however many lines come.
class TLinhasGuardadas {
 public:
  TLinhasGuardadas(size_t inicio, size_t fim) : orcamentoInicio_(inicio), orcamentoFim_(fim) {}
  void Adicionar(std::string linha);
  bool Vazio() const { return inicio_.empty() && fim_.empty(); }
  uint64_t Omitidas() const { return omitidas_; }
  // The lines, each followed by separador, with "[... N linhas omitidas ...]" where lines were
  // left out; ultima (a line without its end) goes last, without the separator.
  std::string Texto(const std::string& separador, const std::string& ultima = "") const;

 private:
  size_t orcamentoInicio_;
  size_t orcamentoFim_;
  std::vector<std::string> inicio_;
  size_t bytesInicio_ = 0;
  std::vector<std::string> fim_;  // a ring of the last lines, from primeiroFim_
  size_t primeiroFim_ = 0;
  size_t bytesFim_ = 0;
  uint64_t omitidas_ = 0;
};

// The most a message made of a tool's output keeps (the failure's line, the summary, the
// notice, the mail, the history): its first and its last lines, 4 KiB of each, every line at
// most 2 KiB (a path of any usual length fits).
inline constexpr size_t kInicioMensagem = size_t{4} * 1024;
inline constexpr size_t kFimMensagem = size_t{4} * 1024;
inline constexpr size_t kMaximoLinhaMensagem = size_t{2} * 1024;

// A line of at most maximo bytes: a longer one keeps its beginning and its last bytes (where
// the runner's mark of a line it cut, with the line's real length, is) with " [...] " between
// them; a UTF-8 character is never split.
std::string CortarLinha(std::string_view linha, size_t maximo = kMaximoLinhaMensagem);

// A text cut to those budgets: lines (CR LF, LF or CR) longer than maximoLinha cut (CortarLinha),
// the first lines up to inicio bytes and the last up to fim, "[... N linhas omitidas ...]"
// between them, CR LF between lines. A text within the budgets comes back as it was.
std::string ResumirTexto(std::string_view texto, size_t inicio = kInicioMensagem, size_t fim = kFimMensagem,
                         size_t maximoLinha = kMaximoLinhaMensagem);

}  // namespace nutil
