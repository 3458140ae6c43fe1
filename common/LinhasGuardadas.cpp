#include "common/LinhasGuardadas.h"

#include <algorithm>
#include <utility>

namespace nutil {

void TLinhasGuardadas::Adicionar(std::string linha) {
  if (fim_.empty() && (inicio_.empty() || bytesInicio_ + linha.size() <= orcamentoInicio_)) {
    bytesInicio_ += linha.size();
    inicio_.push_back(std::move(linha));
    return;
  }
  // The ring of the last lines: the oldest go once the budget is passed (the newest one stays).
  bytesFim_ += linha.size();
  fim_.push_back(std::move(linha));
  while (bytesFim_ > orcamentoFim_ && fim_.size() - primeiroFim_ > 1) {
    bytesFim_ -= fim_[primeiroFim_].size();
    std::string().swap(fim_[primeiroFim_]);
    ++primeiroFim_;
    ++omitidas_;
  }
  // The vector is compacted now and then, so it never holds more than twice the lines kept.
  if (primeiroFim_ > 64 && primeiroFim_ * 2 > fim_.size()) {
    fim_.erase(fim_.begin(), fim_.begin() + static_cast<std::ptrdiff_t>(primeiroFim_));
    primeiroFim_ = 0;
  }
}

std::string TLinhasGuardadas::Texto(const std::string& separador, const std::string& ultima) const {
  std::string r;
  for (const auto& l : inicio_) r += l + separador;
  if (omitidas_ > 0) r += "[... " + std::to_string(omitidas_) + " linhas omitidas ...]" + separador;
  for (size_t i = primeiroFim_; i < fim_.size(); ++i) r += fim_[i] + separador;
  r += ultima;
  return r;
}

std::string CortarLinha(std::string_view linha, size_t maximo) {
  if (linha.size() <= maximo) return std::string(linha);
  constexpr std::string_view kMeio = " [...] ";
  const size_t fim = std::min<size_t>(64, maximo / 4);
  const size_t inicio = maximo > fim + kMeio.size() ? maximo - fim - kMeio.size() : 0;
  auto continuacao = [&linha](size_t i) { return (static_cast<unsigned char>(linha[i]) & 0xC0) == 0x80; };
  size_t a = inicio;
  while (a > 0 && continuacao(a)) --a;
  size_t b = linha.size() - fim;
  while (b < linha.size() && continuacao(b)) ++b;
  std::string r(linha.substr(0, a));
  r += kMeio;
  r += linha.substr(b);
  return r;
}

std::string ResumirTexto(std::string_view texto, size_t inicio, size_t fim, size_t maximoLinha) {
  if (texto.size() <= inicio + fim && texto.size() <= maximoLinha) return std::string(texto);
  TLinhasGuardadas linhas(inicio, fim);
  size_t i = 0;
  while (i < texto.size()) {
    const size_t f = texto.find_first_of("\r\n", i);
    const size_t ate = f == std::string_view::npos ? texto.size() : f;
    linhas.Adicionar(CortarLinha(texto.substr(i, ate - i), maximoLinha));
    if (f == std::string_view::npos) break;
    i = f + 1;
    if (texto[f] == '\r' && i < texto.size() && texto[i] == '\n') ++i;
  }
  std::string r = linhas.Texto("\r\n");
  if (r.size() >= 2) r.resize(r.size() - 2);  // no break after the last line
  return r;
}

}  // namespace nutil
