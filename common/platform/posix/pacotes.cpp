// Which files the distribution's package manager owns.
#include "common/platform/plataforma.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace plataforma {
namespace {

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

// Asks the package manager's own query tool (never its database files, whose layout is
// private to it): dpkg-query -S exits 0 when a package lists exactly this absolute path.
bool DpkgConheceArquivo(const std::string& nome) {
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  posix_spawn_file_actions_addopen(&acoes, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&acoes, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&acoes, 2, "/dev/null", O_WRONLY, 0);
  std::string a0 = "dpkg-query", a1 = "-S", a2 = nome;
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  pid_t pid = -1;
  const int erro = ::posix_spawnp(&pid, "dpkg-query", &acoes, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&acoes);
  if (erro != 0) return false;  // no dpkg on this system
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

}  // namespace

bool ArquivoDePacote(const std::string& caminho) {
  if (caminho.empty() || caminho[0] != '/') return false;
  for (const std::string& nome : NomesPossiveis(caminho)) {
    // A name with wildcard characters would be taken as a pattern: such a name is not asked.
    if (nome.find_first_of("*?[]\\") != std::string::npos) continue;
    if (DpkgConheceArquivo(nome)) return true;
  }
  return false;
}

}  // namespace plataforma
