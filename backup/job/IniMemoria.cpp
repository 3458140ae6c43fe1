#include "backup/job/IniMemoria.h"

#include <cerrno>
#include <system_error>

#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace velbrak {

using plataforma::TCodificacao;

namespace {

bool TemNaoAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return true;
  return false;
}

// The text of the file as UTF-8, and the encoding it was found in. Without a mark, plain ASCII
// is taken as Windows-1252, so that a new value is written the way the older files are.
std::string Decodificar(std::string_view bytes, TCodificacao& cod) {
  if (auto marcado = plataforma::TextoComMarca(bytes)) {
    cod = marcado->first;
    // A file that claims UTF-8 but is not still reads, as Windows-1252.
    if (cod == TCodificacao::Utf8Bom && !plataforma::Utf8Valido(marcado->second))
      return plataforma::Win1252ParaUtf8(bytes.substr(3));
    return std::move(marcado->second);
  }
  if (TemNaoAscii(bytes) && plataforma::Utf8Valido(bytes)) {
    cod = TCodificacao::Utf8;
    return std::string(bytes);
  }
  cod = TCodificacao::Win1252;
  return plataforma::Win1252ParaUtf8(bytes);
}

}  // namespace

std::string TIniMemoria::TextoDeBytes(std::string_view bytes) {
  TCodificacao cod;
  return Decodificar(bytes, cod);
}

TIniMemoria TIniMemoria::DeBytes(std::string_view bytes) {
  TIniMemoria ini;
  std::string texto = Decodificar(bytes, ini.codificacao_);
  TSecao* atual = nullptr;
  size_t i = 0;
  const size_t n = texto.size();
  while (i < n) {
    // CR LF, a lone CR and a lone LF each end a line.
    size_t f = texto.find_first_of("\r\n", i);
    if (f == std::string::npos) f = n;
    std::string linha = nutil::Aparar(std::string_view(texto).substr(i, f - i));
    i = f;
    if (i < n && texto[i] == '\r') ++i;
    if (i < n && texto[i] == '\n' && (i == f || texto[i - 1] == '\r')) ++i;
    if (linha.empty() || linha[0] == ';') continue;
    if (linha.front() == '[' && linha.back() == ']' && linha.size() >= 2) {
      ini.secoes_.push_back({nutil::Aparar(std::string_view(linha).substr(1, linha.size() - 2)), {}});
      atual = &ini.secoes_.back();
      continue;
    }
    if (!atual) continue;  // lines before the first section are dropped
    size_t igual = linha.find('=');
    if (igual == std::string::npos) {
      atual->linhas.push_back({linha, {}, true});
    } else {
      atual->linhas.push_back({nutil::Aparar(std::string_view(linha).substr(0, igual)),
                               nutil::Aparar(std::string_view(linha).substr(igual + 1)), false});
    }
  }
  return ini;
}

TIniMemoria TIniMemoria::Ler(const std::string& caminho) {
  if (!plataforma::CaminhoExiste(caminho)) return {};
  if (plataforma::PastaExiste(caminho)) throw std::system_error(EISDIR, std::generic_category(), caminho);
  return DeBytes(plataforma::LerArquivoInteiro(caminho));
}

std::string TIniMemoria::ParaBytes() const {
  std::string texto;
  for (const auto& s : secoes_) {
    texto += "[" + s.nome + "]\r\n";
    for (const auto& l : s.linhas) texto += l.semIgual ? l.chave + "\r\n" : l.chave + "=" + l.valor + "\r\n";
    texto += "\r\n";
  }
  // Text that Windows-1252 cannot hold is not turned into "?": the file becomes UTF-8 with a mark.
  if (codificacao_ == TCodificacao::Win1252) {
    std::string bytes = plataforma::Utf8ParaWin1252(texto);
    if (plataforma::Win1252ParaUtf8(bytes) == texto) return bytes;
    return plataforma::CodificarTexto(texto, TCodificacao::Utf8Bom);
  }
  return plataforma::CodificarTexto(texto, codificacao_);
}

void TIniMemoria::Gravar(const std::string& caminho, bool somenteDono) const {
  // A job file reached through a symbolic link is written where the link points, so the link
  // stays a link.
  std::string destino = caminho;
  if (plataforma::EhLigacao(caminho)) destino = plataforma::CaminhoResolvido(caminho).value_or(caminho);
  // Renaming over a file the user may not write would succeed; a read-only job file is one
  // that cannot be written.
  if (plataforma::ArquivoExiste(destino) && plataforma::SomenteLeitura(destino))
    throw std::system_error(EACCES, std::generic_category(), caminho);
  plataforma::GravarArquivoAtomico(destino, ParaBytes(), somenteDono);
}

TIniMemoria::TSecao* TIniMemoria::Achar(std::string_view secao) {
  for (auto& s : secoes_)
    if (nutil::IguaisSemCaixa(s.nome, secao)) return &s;
  return nullptr;
}

const TIniMemoria::TSecao* TIniMemoria::Achar(std::string_view secao) const {
  for (const auto& s : secoes_)
    if (nutil::IguaisSemCaixa(s.nome, secao)) return &s;
  return nullptr;
}

bool TIniMemoria::SecaoExiste(std::string_view secao) const { return Achar(secao) != nullptr; }

std::vector<std::string> TIniMemoria::Secoes() const {
  std::vector<std::string> r;
  for (const auto& s : secoes_) r.push_back(s.nome);
  return r;
}

std::optional<std::string> TIniMemoria::Valor(std::string_view secao, std::string_view chave) const {
  for (const auto& s : secoes_) {
    if (!nutil::IguaisSemCaixa(s.nome, secao)) continue;
    for (const auto& l : s.linhas)
      if (!l.semIgual && nutil::IguaisSemCaixa(l.chave, chave)) return l.valor;
  }
  return std::nullopt;
}

std::optional<std::string> TIniMemoria::Valor(size_t indice, std::string_view chave) const {
  for (const auto& l : secoes_.at(indice).linhas)
    if (!l.semIgual && nutil::IguaisSemCaixa(l.chave, chave)) return l.valor;
  return std::nullopt;
}

TIniMemoria::TLinha* TIniMemoria::AcharChave(std::string_view secao, std::string_view chave) {
  for (auto& s : secoes_) {
    if (!nutil::IguaisSemCaixa(s.nome, secao)) continue;
    for (auto& l : s.linhas)
      if (!l.semIgual && nutil::IguaisSemCaixa(l.chave, chave)) return &l;
  }
  return nullptr;
}

bool TIniMemoria::ChaveExiste(std::string_view secao, std::string_view chave) const {
  return Valor(secao, chave).has_value();
}

std::string TIniMemoria::LerTexto(std::string_view secao, std::string_view chave,
                                  const std::string& padrao) const {
  auto v = Valor(secao, chave);
  return v ? *v : padrao;
}

std::vector<std::string> TIniMemoria::Chaves(std::string_view secao) const {
  std::vector<std::string> r;
  for (const auto& s : secoes_)
    if (nutil::IguaisSemCaixa(s.nome, secao))
      for (const auto& l : s.linhas)
        if (!l.semIgual) r.push_back(l.chave);
  return r;
}

void TIniMemoria::Escrever(std::string_view secao, std::string_view chave, const std::string& valor) {
  if (TLinha* l = AcharChave(secao, chave)) {
    l->valor = valor;
    return;
  }
  TSecao* s = Achar(secao);
  if (!s) {
    secoes_.push_back({std::string(secao), {}});
    s = &secoes_.back();
  }
  s->linhas.push_back({std::string(chave), valor, false});
}

void TIniMemoria::ApagarChave(std::string_view secao, std::string_view chave) {
  for (auto& s : secoes_)
    if (nutil::IguaisSemCaixa(s.nome, secao))
      std::erase_if(s.linhas,
                    [&](const TLinha& l) { return !l.semIgual && nutil::IguaisSemCaixa(l.chave, chave); });
}

void TIniMemoria::ApagarSecao(std::string_view secao) {
  std::erase_if(secoes_, [&](const TSecao& s) { return nutil::IguaisSemCaixa(s.nome, secao); });
}

}  // namespace velbrak
