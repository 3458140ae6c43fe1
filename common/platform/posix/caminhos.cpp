// What a name is in the file system, and paths as the system resolves them.
#include <sys/stat.h>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/platform/plataforma.h"

namespace plataforma {

namespace fs = std::filesystem;

// The two empty outcomes differ: a name that does not exist gives an entry left at its default
// type, while nullopt means the system would not say, as with a folder that may not be searched. A
// link to a missing target is absent when followed, but a link when not.
std::optional<TEstadoEntrada> EstadoEntrada(const std::string& caminho, bool seguirLigacoes) {
  TEstadoEntrada e;
  struct stat st {};
  const int r = seguirLigacoes ? ::stat(caminho.c_str(), &st) : ::lstat(caminho.c_str(), &st);
  if (r != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return e;  // Falta
    return std::nullopt;
  }
  if (S_ISREG(st.st_mode)) e.tipo = TTipoEntrada::Arquivo;
  else if (S_ISDIR(st.st_mode)) e.tipo = TTipoEntrada::Pasta;
  else if (S_ISLNK(st.st_mode)) e.tipo = TTipoEntrada::Ligacao;
  else e.tipo = TTipoEntrada::Outro;
  // Only a regular file reports a size; a folder's own st_size is dropped to 0.
  e.tamanho = e.tipo == TTipoEntrada::Arquivo ? static_cast<int64_t>(st.st_size) : 0;
  // The cast comes first so the product is 64-bit: 2 s and 5 ns give 2000000005.
  e.modificadoNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  e.modo = st.st_mode & 07777;
  return e;
}

bool EhLigacao(const std::string& caminho) {
  const auto e = EstadoEntrada(caminho, false);
  return e && e->tipo == TTipoEntrada::Ligacao;
}

bool ArquivoExecutavel(const std::string& caminho) {
  const auto e = EstadoEntrada(caminho);
  // One execute bit of the three is enough, so true does not promise that this user may run it.
  return e && e->tipo == TTipoEntrada::Arquivo && (e->modo & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

bool DefinirModo(const std::string& caminho, unsigned modo) {
  return ::chmod(caminho.c_str(), static_cast<mode_t>(modo & 07777)) == 0;
}

namespace {

// A path the file system works out; on failure errno tells why.
template <typename TCalculo>
std::optional<std::string> CaminhoPor(const std::string& caminho, TCalculo calcular) {
  std::error_code ec;
  const fs::path p = calcular(caminho, ec);
  if (ec) {
    // Callers read errno, so the library's error code is copied there.
    errno = ec.value();
    return std::nullopt;
  }
  return p.string();
}

}  // namespace

// Works on the text alone: "a/./b/../c" becomes "a/c" even if b is a link leading elsewhere.
std::string CaminhoNormalizado(const std::string& caminho) {
  return fs::path(caminho).lexically_normal().string();
}

std::optional<std::string> CaminhoAbsoluto(const std::string& caminho) {
  return CaminhoPor(caminho, [](const std::string& c, std::error_code& ec) { return fs::absolute(c, ec); });
}

// The part that exists has its links resolved and the rest is appended, so the path need not
// exist, unlike in CaminhoReal.
std::optional<std::string> CaminhoResolvido(const std::string& caminho) {
  return CaminhoPor(caminho,
                    [](const std::string& c, std::error_code& ec) { return fs::weakly_canonical(c, ec); });
}

std::optional<std::string> CaminhoReal(const std::string& caminho) {
  return CaminhoPor(caminho, [](const std::string& c, std::error_code& ec) { return fs::canonical(c, ec); });
}

}  // namespace plataforma
