/*
 * Turns gbak's verbose output into a progress text and keeps that output as a log of limited size.
 * Pieces of output go through Receber, which cuts them into lines for Linha; Linha updates the
 * table, index and record count that Texto puts into words. The log is driven separately by its
 * caller: Abrir, then Escrever for each line, then Fechar, which also adds the tail kept in memory
 * after the limit. TSeguirArquivo and FimDoLog instead read a log back from disk, the first by
 * what was added, the second from its end.
 */
#include "common/firebird/ProgressoGbak.h"

#include <cctype>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "common/Processo.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace nutil {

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

// "N records written" (backup) or "N records restored" (restore): N, or nullopt.
std::optional<int64_t> RegistrosDaLinha(const std::string& m) {
  for (const std::string fim : {" records written", " records restored"}) {
    if (m.size() <= fim.size() || !m.ends_with(fim)) continue;
    const std::string n = m.substr(0, m.size() - fim.size());
    // Digits only and at most 18 of them, so the number fits int64_t and std::stoll cannot throw.
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos || n.size() > 18)
      return std::nullopt;
    return std::stoll(n);
  }
  return std::nullopt;
}

}  // namespace

std::string TProgressoGbak::Texto() const {
  std::string r = rotulo_ + ": " + base_;
  if (!indice_.empty()) r += " — índice " + indice_;
  else if (!tabela_.empty())
    r += " — tabela " + tabela_ + ", " + FormatarMilhares(registros_, ".") + " registros";
  return r;
}

std::optional<std::string> TProgressoGbak::Linha(const std::string& linha) {
  const auto m = Mensagem(linha);
  if (!m) return std::nullopt;
  // "writing table X" and "restoring table X" are the metadata; the data follows later.
  for (const std::string tabela : {"writing data for table ", "restoring data for table "}) {
    if (m->starts_with(tabela) && m->size() > tabela.size()) {
      tabela_ = m->substr(tabela.size());
      indice_.clear();
      registros_ = 0;
      return Texto();
    }
  }
  // A restore builds the indices after the data: on a large table that takes a while.
  static const std::string kIndice = "activating and creating deferred index ";
  if (m->starts_with(kIndice) && m->size() > kIndice.size()) {
    indice_ = m->substr(kIndice.size());
    return Texto();
  }
  // Counts belong to the table being copied: with no table yet, or once an index is named, a
  // records line is ignored.
  if (tabela_.empty() || !indice_.empty()) return std::nullopt;
  if (const auto n = RegistrosDaLinha(*m)) {
    // The count replaces the previous one: 10000 followed by 20000 shows 20.000, not 30.000.
    registros_ = *n;
    return Texto();
  }
  return std::nullopt;
}

std::optional<std::string> TProgressoGbak::Receber(const std::string& pedaco) {
  // A piece that completes several lines applies them all to the state but returns only the last
  // text; one that completes none returns nullopt.
  std::optional<std::string> r;
  cortador_.Receber(pedaco, [&](const std::string& l) {
    if (auto t = Linha(l)) r = t;
  });
  return r;
}

bool LinhaDoRelatorioGbak(const std::string& linha) {
  if (!linha.empty() && linha[0] == '\t') return true;
  size_t i = 0;
  while (i < linha.size() && linha[i] == ' ') ++i;
  return linha.compare(i, 5, "gbak:") == 0;
}

std::string TSeguirArquivo::Novo() {
  std::ifstream f(caminho_, std::ios::binary | std::ios::ate);
  if (!f) return {};
  const int64_t tamanho = static_cast<int64_t>(f.tellg());
  // Progress needs the latest lines only: of more than kMaximoNovo new bytes, the last ones.
  if (tamanho - lidos_ > static_cast<int64_t>(kMaximoNovo))
    lidos_ = tamanho - static_cast<int64_t>(kMaximoNovo);
  f.seekg(lidos_);
  if (!f) return {};
  char buf[8192];
  std::string novo;
  while (novo.size() < kMaximoNovo && (f.read(buf, sizeof buf) || f.gcount() > 0))
    novo.append(buf, static_cast<size_t>(f.gcount()));
  // Advances by the bytes really read, not to the size measured above, so bytes appended meanwhile
  // are neither skipped nor returned twice.
  lidos_ += static_cast<int64_t>(novo.size());
  return novo;
}

bool TLogGbak::Abrir(const std::string& caminho) {
  Fechar();
  erro_.clear();
  caminho_ = caminho;
  escrito_ = 0;
  cortado_ = false;
  fim_ = TLinhasGuardadas(0, kFimLogGbak);
  // Made owner-only before anything is in it; "wb" then keeps that mode.
  try {
    plataforma::GravarArquivoAtomico(caminho, "", true);
  } catch (const std::system_error& e) {
    erro_ = TextoErroSistema(e.code().value()) + " (" + caminho + ")";
    return false;
  }
  f_ = std::fopen(caminho.c_str(), "wb");
  if (!f_) erro_ = TextoErroSistema(errno) + " (" + caminho + ")";
  return f_ != nullptr;
}

void TLogGbak::Gravar(const std::string& linha) {
  if (!f_ || !erro_.empty()) return;
  if (std::fwrite(linha.data(), 1, linha.size(), f_) != linha.size() || std::fputc('\n', f_) == EOF ||
      std::fflush(f_) != 0)
    erro_ = TextoErroSistema(errno) + " (" + caminho_ + ")";
  escrito_ += linha.size() + 1;
}

void TLogGbak::Escrever(const std::string& linha) {
  if (cortado_) {
    fim_.Adicionar(linha);
    return;
  }
  // The line break counts too: with a limit of 100 and 95 bytes written, a line of 4 bytes fits
  // and one of 5 starts the cut.
  if (escrito_ + linha.size() + 1 > maximo_) {
    cortado_ = true;
    constexpr uint64_t kMiB = uint64_t{1024} * 1024;
    const std::string limite =
        maximo_ >= kMiB ? std::to_string(maximo_ / kMiB) + " MiB" : std::to_string(maximo_) + " bytes";
    // The notice is not held to the limit, nor is the tail that Fechar adds, so a cut log can end
    // larger than maximo_.
    Gravar("[... o log passou de " + limite + " e parou de crescer aqui; seguem só as últimas linhas ...]");
    fim_.Adicionar(linha);
    return;
  }
  Gravar(linha);
}

bool TLogGbak::Fechar() {
  if (!f_) return erro_.empty();
  if (cortado_ && !fim_.Vazio()) {
    const std::string fim = fim_.Texto("\n");
    if (std::fwrite(fim.data(), 1, fim.size(), f_) != fim.size() && erro_.empty())
      erro_ = TextoErroSistema(errno) + " (" + caminho_ + ")";
    fim_ = TLinhasGuardadas(0, kFimLogGbak);
  }
  // fclose stands first in the condition so that the file is closed even when an earlier error is
  // already kept in erro_.
  if (std::fclose(f_) != 0 && erro_.empty()) erro_ = TextoErroSistema(errno) + " (" + caminho_ + ")";
  f_ = nullptr;
  return erro_.empty();
}

std::string FimDoLog(const std::string& caminho, size_t maximo) {
  // A missing file gives -1, so desde becomes 0 and it is LerTrecho that throws.
  const int64_t tamanho = plataforma::TamanhoDe(caminho);
  const int64_t desde = tamanho > static_cast<int64_t>(maximo) ? tamanho - static_cast<int64_t>(maximo) : 0;
  std::string r = plataforma::LerTrecho(caminho, desde, maximo);
  // A line cut by where the reading began is not gbak's line.
  if (desde > 0) {
    const size_t quebra = r.find('\n');
    // Drops everything up to and including the first line break; a stretch without one is kept
    // whole.
    r.erase(0, quebra == std::string::npos ? 0 : quebra + 1);
  }
  return r;
}

}  // namespace nutil
