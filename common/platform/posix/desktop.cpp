// The desktop's opener for files and help pages, and whether a display answers.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/platform/plataforma.h"

namespace plataforma {

// True means that the opener was found and the intermediate child exited cleanly. Whether the
// opener started or could show the file is not known here.
bool AbrirComAplicativoPadrao(const std::string& caminho) {
  std::string opener = LocalizarPrograma("xdg-open");
  if (opener.empty()) return false;
  // argv needs writable strings, so the path is copied, and before the fork, so that the child
  // allocates nothing.
  std::string arg = caminho;
  char* argv[] = {opener.data(), arg.data(), nullptr};
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Detached: the opener outlives this program and is reaped by init.
    ::setsid();
    // The intermediate child leaves at once, so the waitpid below returns without waiting for the
    // opener.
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
  // A signal may interrupt the wait; without the retry the child would stay a zombie and its
  // status unread.
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

bool ServidorXResponde(const std::string& display) {
  if (display.empty()) return false;
  // The X connection library is loaded only to ask, so the console build needs no X at all.
  void* xcb = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
  // Without the library no X display can be asked, which counts as no answer.
  if (!xcb) return false;
  using TConectar = void* (*)(const char*, int*);
  using TFuncaoTemErro = int (*)(void*);
  using TDesconectar = void (*)(void*);
  auto conectar = reinterpret_cast<TConectar>(::dlsym(xcb, "xcb_connect"));
  auto temErro = reinterpret_cast<TFuncaoTemErro>(::dlsym(xcb, "xcb_connection_has_error"));
  auto desconectar = reinterpret_cast<TDesconectar>(::dlsym(xcb, "xcb_disconnect"));
  bool responde = false;
  if (conectar && temErro && desconectar) {
    int tela = 0;
    // A failed connection is still an object to free; its error code says what failed.
    if (void* c = conectar(display.c_str(), &tela)) {
      responde = temErro(c) == 0;
      desconectar(c);
    }
  }
  ::dlclose(xcb);
  return responde;
}

bool WaylandResponde(const std::string& nome, const std::string& pastaRuntime) {
  if (nome.empty()) return false;
  // An absolute name is the socket itself; otherwise it lies in the runtime folder: "wayland-0" in
  // "/run/user/1000" gives "/run/user/1000/wayland-0". A relative name without a folder leaves the
  // path empty and is refused below.
  std::string caminho = nome[0] == '/'         ? nome
                        : pastaRuntime.empty() ? std::string()
                                               : pastaRuntime + "/" + nome;
  sockaddr_un endereco{};
  // The size must stay below that of sun_path, because the copy below includes the terminating
  // zero.
  if (caminho.empty() || caminho.size() >= sizeof(endereco.sun_path)) return false;
  endereco.sun_family = AF_UNIX;
  std::memcpy(endereco.sun_path, caminho.c_str(), caminho.size() + 1);
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  int r;
  do {
    r = ::connect(s, reinterpret_cast<sockaddr*>(&endereco), sizeof(endereco));
  } while (r < 0 && errno == EINTR);
  ::close(s);
  // An accepted connection is proof enough; no Wayland message is exchanged.
  return r == 0;
}

bool TelaDisponivel(const std::function<std::string(const std::string&)>& variavel, const TSondaTela& sonda) {
  const std::string x = variavel("DISPLAY"), wayland = variavel("WAYLAND_DISPLAY");
  auto responde = [&](const std::string& plataformaQt) {
    if (plataformaQt == "xcb") return !x.empty() && sonda.X(x);
    // A prefix test, so variants such as "wayland-egl" count too. The probe runs only when its
    // variable is set.
    if (plataformaQt.rfind("wayland", 0) == 0) return !wayland.empty() && sonda.Wayland(wayland);
    return true;  // offscreen, minimal, vnc, eglfs, linuxfb: no display to reach
  };
  auto aparar = [](std::string t) {
    size_t i = 0, f = t.size();
    while (i < f && static_cast<unsigned char>(t[i]) <= 32) ++i;
    while (f > i && static_cast<unsigned char>(t[f - 1]) <= 32) --f;
    return t.substr(i, f - i);
  };
  const std::string qpa = variavel("QT_QPA_PLATFORM");
  // A platform list that is set has the last word: if none of its entries answers, the default
  // pair at the end is not tried.
  if (!qpa.empty()) {
    // "wayland;xcb": the platforms the window library tries in turn; its options follow a ":".
    for (size_t i = 0; i <= qpa.size();) {
      size_t f = qpa.find(';', i);
      if (f == std::string::npos) f = qpa.size();
      const std::string p = qpa.substr(i, f - i);
      // Options are cut before trimming: " xcb:opt" gives "xcb". Empty entries, as in "xcb;;", are
      // passed over.
      const std::string nome = aparar(p.substr(0, p.find(':')));
      if (!nome.empty() && responde(nome)) return true;
      i = f + 1;
    }
    return false;
  }
  return responde("xcb") || responde("wayland");
}

bool TelaDisponivel() {
  // Binds the decision above to the real environment and the real probes; the other overload takes
  // both as arguments, so it can run without a display.
  return TelaDisponivel(VariavelAmbiente, {ServidorXResponde, [](const std::string& nome) {
                                             return WaylandResponde(nome,
                                                                    VariavelAmbiente("XDG_RUNTIME_DIR"));
                                           }});
}

std::string TelaNomeada(const std::function<std::string(const std::string&)>& variavel) {
  // The first variable with a value wins, in this order, and is returned as "DISPLAY=:0"; with
  // none set the result is empty.
  for (const char* v : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"})
    if (!variavel(v).empty()) return std::string(v) + "=" + variavel(v);
  return {};
}

}  // namespace plataforma
