// Helpers of the server configuration tests: a fresh folder per test, whole-file reads and
// writes, an environment variable set for one scope, and the test server's coordinates.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace confteste {

namespace fs = std::filesystem;

class Pasta {
 public:
  Pasta() {
    const char* base = std::getenv("CORVANE_TEST_WORK");
    fs::path raiz = base && *base ? fs::path(base) : fs::temp_directory_path();
    std::string modelo = (raiz / "serverconf.XXXXXX").string();
    if (!::mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp " + modelo);
    caminho_ = modelo;
  }
  ~Pasta() {
    std::error_code ec;
    fs::permissions(caminho_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(caminho_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(caminho_, ec);
  }
  Pasta(const Pasta&) = delete;
  Pasta& operator=(const Pasta&) = delete;
  // The folder with a trailing "/".
  std::string str() const { return caminho_ + "/"; }
  std::string operator/(const std::string& nome) const { return caminho_ + "/" + nome; }

 private:
  std::string caminho_;
};

inline void Gravar(const std::string& caminho, const std::string& conteudo) {
  fs::create_directories(fs::path(caminho).parent_path());
  std::ofstream out(caminho, std::ios::binary | std::ios::trunc);
  out << conteudo;
  ASSERT_TRUE(out.good()) << caminho;
}

inline std::string Ler(const std::string& caminho) {
  std::ifstream in(caminho, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool SouRoot() { return ::geteuid() == 0; }

// The files of a folder whose names begin with prefixo.
inline int ContarComPrefixo(const std::string& pasta, const std::string& prefixo) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(pasta))
    if (e.path().filename().string().rfind(prefixo, 0) == 0) ++n;
  return n;
}

// Sets (or, with nullptr, unsets) an environment variable until the end of the scope.
class Ambiente {
 public:
  Ambiente(const char* nome, const char* valor) : nome_(nome) {
    if (const char* v = std::getenv(nome)) antigo_ = v;
    if (valor) ::setenv(nome, valor, 1);
    else ::unsetenv(nome);
  }
  ~Ambiente() {
    if (antigo_) ::setenv(nome_.c_str(), antigo_->c_str(), 1);
    else ::unsetenv(nome_.c_str());
  }
  Ambiente(const Ambiente&) = delete;
  Ambiente& operator=(const Ambiente&) = delete;

 private:
  std::string nome_;
  std::optional<std::string> antigo_;
};

// The private Firebird server that tests/services/firebird-server started (tests/run exports
// its coordinates).
struct Servidor {
  std::string host, porta, usuario, senha, pasta;
};

inline std::optional<Servidor> ServidorDoAmbiente() {
  auto Var = [](const char* n) {
    const char* v = std::getenv(n);
    return std::string(v ? v : "");
  };
  Servidor s{Var("CORVANE_TEST_FB_HOST"), Var("CORVANE_TEST_FB_PORT"), Var("CORVANE_TEST_FB_USER"),
             Var("CORVANE_TEST_FB_PASSWORD"), Var("CORVANE_TEST_FB_DIR")};
  if (s.host.empty() || s.porta.empty() || s.usuario.empty() || s.pasta.empty()) return std::nullopt;
  return s;
}

}  // namespace confteste
