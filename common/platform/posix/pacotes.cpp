// Which files the distribution's package manager owns.
#include "common/platform/plataforma.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace plataforma {
namespace {

constexpr const char* kListasDpkg = "/var/lib/dpkg/info";

// The names under which the package database may list the file.
std::vector<std::string> NomesPossiveis(const std::string& caminho) {
  std::vector<std::string> nomes;
  auto Adicionar = [&](const std::string& n) {
    if (n.empty() || n[0] != '/') return;
    if (std::find(nomes.begin(), nomes.end(), n) == nomes.end()) nomes.push_back(n);
    // With /bin, /sbin and /lib links into /usr, a package may list either spelling.
    for (const char* raiz : {"/bin/", "/sbin/", "/lib/", "/lib64/", "/lib32/"}) {
      const std::string comUsr = std::string("/usr") + raiz;
      if (n.rfind(comUsr, 0) == 0) {
        std::string sem = n.substr(4);
        if (std::find(nomes.begin(), nomes.end(), sem) == nomes.end()) nomes.push_back(sem);
      } else if (n.rfind(raiz, 0) == 0) {
        std::string com = "/usr" + n;
        if (std::find(nomes.begin(), nomes.end(), com) == nomes.end()) nomes.push_back(com);
      }
    }
  };
  Adicionar(caminho);
  std::error_code ec;
  const auto real = std::filesystem::canonical(caminho, ec);
  if (!ec) Adicionar(real.string());
  return nomes;
}

}  // namespace

bool ArquivoDePacote(const std::string& caminho) {
  if (caminho.empty() || caminho[0] != '/') return false;
  const std::vector<std::string> nomes = NomesPossiveis(caminho);
  DIR* d = ::opendir(kListasDpkg);
  if (!d) return false;
  bool achou = false;
  std::string linha;
  while (!achou) {
    dirent* e = ::readdir(d);
    if (!e) break;
    const size_t n = std::strlen(e->d_name);
    if (n <= 5 || std::strcmp(e->d_name + n - 5, ".list") != 0) continue;
    std::ifstream lista(std::string(kListasDpkg) + "/" + e->d_name);
    while (!achou && std::getline(lista, linha))
      achou = std::find(nomes.begin(), nomes.end(), linha) != nomes.end();
  }
  ::closedir(d);
  return achou;
}

}  // namespace plataforma
