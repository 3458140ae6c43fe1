// Path helpers.
#include "common/Caminhos.h"

#include "common/platform/plataforma.h"

namespace nutil {

// An empty folder becomes "/", the root, so a caller that means the current folder must test for
// empty first.
std::string IncluirDelimitador(const std::string& pasta) {
  if (!pasta.empty() && pasta.back() == plataforma::Delimitador) return pasta;
  return pasta + plataforma::Delimitador;
}

std::string ExcluirDelimitador(const std::string& pasta) {
  std::string r = pasta;
  while (r.size() > 1 && r.back() == plataforma::Delimitador) r.pop_back();
  return r;
}

std::string PastaXdg(const char* variavel, const char* padrao) {
  const std::string v = plataforma::VariavelAmbiente(variavel);
  if (!v.empty() && v[0] == '/') return ExcluirDelimitador(v);
  return plataforma::PastaPessoal() + "/" + padrao;
}

std::string ExtrairPasta(const std::string& caminho) {
  auto p = caminho.find_last_of(plataforma::Delimitador);
  return p == std::string::npos ? std::string() : caminho.substr(0, p + 1);
}

std::string ExtrairNome(const std::string& caminho) {
  auto p = caminho.find_last_of(plataforma::Delimitador);
  return p == std::string::npos ? caminho : caminho.substr(p + 1);
}

// Searches the name alone, so the dot in "/a.d/b" starts no extension. A name like ".x" is all
// extension.
std::string ExtrairExtensao(const std::string& caminho) {
  std::string nome = ExtrairNome(caminho);
  auto p = nome.find_last_of('.');
  return p == std::string::npos ? std::string() : nome.substr(p);
}

// Only the last extension goes: "a.tar.gz" with ".zip" gives "a.tar.zip". extensao must bring its
// own dot.
std::string TrocarExtensao(const std::string& caminho, const std::string& extensao) {
  std::string ext = ExtrairExtensao(caminho);
  return caminho.substr(0, caminho.size() - ext.size()) + extensao;
}

}  // namespace nutil
