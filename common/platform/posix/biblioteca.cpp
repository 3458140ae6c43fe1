// Where the dynamic loader finds a shared library, without loading it, and which file a loaded
// library came from.
#include "common/platform/plataforma.h"

#include <dirent.h>
#include <dlfcn.h>
#include <glob.h>
#include <link.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace plataforma {
namespace {

#if defined(__x86_64__)
// The multiarch folder name that PastasDeBusca appends to /lib and /usr/lib.
constexpr const char* kTripla = "x86_64-linux-gnu";
#elif defined(__aarch64__)
constexpr const char* kTripla = "aarch64-linux-gnu";
#elif defined(__i386__)
constexpr const char* kTripla = "i386-linux-gnu";
#elif defined(__arm__)
constexpr const char* kTripla = "arm-linux-gnueabihf";
#else
// With no name for this architecture, PastasDeBusca leaves those two folders out.
constexpr const char* kTripla = "";
#endif

bool ArquivoRegular(const std::string& caminho) {
  struct stat st {};
  return ::stat(caminho.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Trailing slashes are dropped first, so "/usr/lib/" and "/usr/lib" count as one folder. Empty and
// relative paths are ignored. A repeated folder keeps its first place, since the order of the list
// is the order of search.
void AdicionarPasta(std::vector<std::string>& pastas, std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty() || p[0] != '/') return;
  if (std::find(pastas.begin(), pastas.end(), p) == pastas.end()) pastas.push_back(std::move(p));
}

// The folders of ld.so.conf, following its "include" lines (a glob, relative to /etc).
void LerConf(const std::string& arquivo, std::vector<std::string>& pastas, int profundidade) {
  // Stops files that include each other from recursing without end. A file that cannot be opened
  // simply adds nothing.
  if (profundidade > 8) return;
  std::ifstream in(arquivo);
  std::string linha;
  while (std::getline(in, linha)) {
    auto h = linha.find('#');
    if (h != std::string::npos) linha.erase(h);
    auto ini = linha.find_first_not_of(" \t\r");
    if (ini == std::string::npos) continue;
    linha.erase(0, ini);
    while (!linha.empty() && std::strchr(" \t\r", linha.back())) linha.pop_back();
    if (linha.rfind("include", 0) == 0 && linha.size() > 7 && (linha[7] == ' ' || linha[7] == '\t')) {
      std::string padrao = linha.substr(8);
      auto p = padrao.find_first_not_of(" \t");
      if (p == std::string::npos) continue;
      padrao.erase(0, p);
      if (padrao[0] != '/') padrao = "/etc/" + padrao;
      glob_t g{};
      if (::glob(padrao.c_str(), 0, nullptr, &g) == 0) {
        for (size_t i = 0; i < g.gl_pathc; ++i) LerConf(g.gl_pathv[i], pastas, profundidade + 1);
      }
      ::globfree(&g);
      continue;
    }
    // Such lines describe hardware capabilities, not folders.
    if (linha.rfind("hwcap", 0) == 0) continue;
    // A folder, possibly followed by "=type" or separated by blanks/commas.
    size_t fim = linha.find_first_of(" \t,=:");
    AdicionarPasta(pastas, linha.substr(0, fim));
  }
}

// The list runs from highest to lowest priority: LD_LIBRARY_PATH, the loader's configuration, the
// multiarch folders, then the usual system ones.
std::vector<std::string> PastasDeBusca() {
  std::vector<std::string> pastas;
  std::string llp = VariavelAmbiente("LD_LIBRARY_PATH");
  size_t i = 0;
  while (i <= llp.size()) {
    size_t p = llp.find_first_of(":;", i);
    if (p == std::string::npos) p = llp.size();
    AdicionarPasta(pastas, llp.substr(i, p - i));
    i = p + 1;
  }
  LerConf("/etc/ld.so.conf", pastas, 0);
  std::string t = kTripla;
  if (!t.empty()) {
    AdicionarPasta(pastas, "/lib/" + t);
    AdicionarPasta(pastas, "/usr/lib/" + t);
  }
  for (const char* p : {"/lib", "/usr/lib", "/lib64", "/usr/lib64", "/usr/local/lib"})
    AdicionarPasta(pastas, p);
  return pastas;
}

// "1.22.3" compared part by part as numbers.
bool VersaoMenor(const std::string& a, const std::string& b) {
  // A part that is missing counts as 0, so "1.2" and "1.2.0" are equal, while "1.9" is less than
  // "1.10" because 9 < 10. Both strings must have passed SoDigitosEPontos, as the digits are not
  // checked here.
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    unsigned long long x = 0, y = 0;
    while (i < a.size() && a[i] != '.') x = x * 10 + static_cast<unsigned>(a[i++] - '0');
    while (j < b.size() && b[j] != '.') y = y * 10 + static_cast<unsigned>(b[j++] - '0');
    if (x != y) return x < y;
    ++i;
    ++j;
  }
  return false;
}

bool SoDigitosEPontos(const std::string& s) {
  if (s.empty() || s.front() == '.' || s.back() == '.' || s.size() > 40) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '.') {
      // Reading s[i + 1] stays in range because a dot in the last position was refused above.
      if (s[i + 1] == '.') return false;
    } else if (s[i] < '0' || s[i] > '9') {
      return false;
    }
  }
  return true;
}

}  // namespace

// Tries the copy already in the process, then the exact name in each search folder, then numbered
// versions of a name ending in ".so". An empty result means nothing was found.
std::string CaminhoBiblioteca(const std::string& nome) {
  if (nome.empty()) return {};
  // A name with a slash is a path, which dlopen also takes without searching.
  if (nome.find('/') != std::string::npos) return ArquivoRegular(nome) ? nome : std::string();

  // Already loaded into this process: that is the copy the loader uses. RTLD_NOLOAD never maps
  // a library that is not loaded yet, so nothing of it runs.
  if (void* h = ::dlopen(nome.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
    // The path is copied before dlclose, because the link map belongs to the loader. dlclose gives
    // back only the reference that dlopen added.
    std::string caminho;
    link_map* mapa = nullptr;
    if (::dlinfo(h, RTLD_DI_LINKMAP, &mapa) == 0 && mapa && mapa->l_name && mapa->l_name[0] == '/')
      caminho = mapa->l_name;
    ::dlclose(h);
    // The file may have been removed or replaced since it was loaded; the search below then gets
    // its turn.
    if (!caminho.empty() && ArquivoRegular(caminho)) return caminho;
  }

  const std::vector<std::string> pastas = PastasDeBusca();
  for (const auto& p : pastas) {
    std::string c = p + "/" + nome;
    if (ArquivoRegular(c)) return c;
  }
  if (nome.size() > 3 && nome.compare(nome.size() - 3, 3, ".so") == 0) {
    const std::string prefixo = nome + ".";
    // The first folder with any numbered version wins, even if a later one has a higher number.
    // Within a folder, libx.so.1.10 beats libx.so.1.9.
    for (const auto& p : pastas) {
      std::string melhor;
      if (DIR* d = ::opendir(p.c_str())) {
        while (dirent* e = ::readdir(d)) {
          std::string n = e->d_name;
          if (n.size() <= prefixo.size() || n.compare(0, prefixo.size(), prefixo) != 0) continue;
          std::string v = n.substr(prefixo.size());
          if (!SoDigitosEPontos(v) || !ArquivoRegular(p + "/" + n)) continue;
          if (melhor.empty() || VersaoMenor(melhor, v)) melhor = v;
        }
        ::closedir(d);
      }
      if (!melhor.empty()) return p + "/" + prefixo + melhor;
    }
  }
  return {};
}

// Finds the loaded object that contains the address. The name is empty when the loader knows it
// only by a relative path, as can happen for the main program.
std::string BibliotecaCarregada(const void* endereco) {
  Dl_info info{};
  if (!endereco || ::dladdr(endereco, &info) == 0 || !info.dli_fname || info.dli_fname[0] != '/') return {};
  char real[PATH_MAX];
  // Links are resolved to the real file; if that fails, the loader's own path is still returned.
  if (::realpath(info.dli_fname, real)) return real;
  return info.dli_fname;
}

}  // namespace plataforma
