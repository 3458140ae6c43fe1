/*
 * Turns gbak's output into a one-line progress text with the current table and its record count.
 * Raw pieces enter through Receber, either directly or from AcompanharLog, which reads what a log
 * file gained since its last call. Linha then updates the table and count that Texto formats, and
 * nullopt means nothing new to show.
 */
#include "backup/run/ProgressoGbak.h"

#include <cctype>
#include <fstream>

#include "common/Processo.h"

namespace velbrak {

namespace {

// The text after "gbak:" and the blanks that follow it; nullopt for any other line.
std::optional<std::string> Mensagem(const std::string& linha) {
  size_t i = 0;
  while (i < linha.size() && std::isspace(static_cast<unsigned char>(linha[i]))) ++i;
  if (linha.compare(i, 5, "gbak:") != 0) return std::nullopt;
  i += 5;
  while (i < linha.size() && std::isspace(static_cast<unsigned char>(linha[i]))) ++i;
  size_t f = linha.size();
  while (f > i && std::isspace(static_cast<unsigned char>(linha[f - 1]))) --f;
  return linha.substr(i, f - i);
}

}  // namespace

std::string NumeroComMilhares(int64_t n) {
  std::string d = std::to_string(n < 0 ? -n : n), r;
  for (size_t k = 0; k < d.size(); ++k) {
    // A dot goes where the digits left are a multiple of three: 1234567 has 6 left at k=1 and 3 at
    // k=4, giving 1.234.567.
    if (k > 0 && (d.size() - k) % 3 == 0) r += '.';
    r += d[k];
  }
  return n < 0 ? "-" + r : r;
}

std::string TProgressoGbak::Texto() const {
  std::string r = "GBAK: " + base_;
  if (!tabela_.empty()) r += " — tabela " + tabela_ + ", " + NumeroComMilhares(registros_) + " registros";
  return r;
}

std::optional<std::string> TProgressoGbak::Linha(const std::string& linha) {
  const auto m = Mensagem(linha);
  if (!m) return std::nullopt;
  static const std::string kTabela = "writing data for table ";
  static const std::string kRegistros = " records written";
  if (m->compare(0, kTabela.size(), kTabela) == 0 && m->size() > kTabela.size()) {
    tabela_ = m->substr(kTabela.size());
    // Otherwise the new table would show the previous one's count.
    registros_ = 0;
    return Texto();
  }
  if (m->size() > kRegistros.size() &&
      m->compare(m->size() - kRegistros.size(), kRegistros.size(), kRegistros) == 0 && !tabela_.empty()) {
    const std::string n = m->substr(0, m->size() - kRegistros.size());
    // Eighteen digits always fit in 64 bits, so stoll cannot throw.
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos || n.size() > 18)
      return std::nullopt;
    registros_ = std::stoll(n);
    return Texto();
  }
  return std::nullopt;
}

std::optional<std::string> TProgressoGbak::Receber(const std::string& pedaco) {
  pendente_ += pedaco;
  std::optional<std::string> r;
  nutil::CortarLinhas(pendente_, [&](const std::string& l) {
    // The last progress text in the piece wins; later lines without progress do not erase it.
    if (auto t = Linha(l)) r = t;
  });
  return r;
}

std::optional<std::string> TProgressoGbak::AcompanharLog() {
  if (log_.empty()) return std::nullopt;
  std::ifstream f(log_, std::ios::binary);
  if (!f) return std::nullopt;
  f.seekg(lidos_);
  char buf[8192];
  std::string novo;
  while (f.read(buf, sizeof buf) || f.gcount() > 0) novo.append(buf, static_cast<size_t>(f.gcount()));
  lidos_ += static_cast<int64_t>(novo.size());
  return novo.empty() ? std::nullopt : Receber(novo);
}

}  // namespace velbrak
