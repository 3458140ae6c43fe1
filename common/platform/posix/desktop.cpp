// The desktop's opener for files and help pages.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/platform/plataforma.h"

namespace plataforma {

bool AbrirComAplicativoPadrao(const std::string& caminho) {
  std::string opener = LocalizarPrograma("xdg-open");
  if (opener.empty()) return false;
  std::string arg = caminho;
  char* argv[] = {opener.data(), arg.data(), nullptr};
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Detached: the opener outlives this program and is reaped by init.
    ::setsid();
    if (::fork() != 0) ::_exit(0);
    int nulo = ::open("/dev/null", O_RDWR);
    if (nulo >= 0) {
      ::dup2(nulo, 0);
      ::dup2(nulo, 1);
      ::dup2(nulo, 2);
    }
    ::execv(opener.c_str(), argv);
    ::_exit(127);
  }
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

}  // namespace plataforma
