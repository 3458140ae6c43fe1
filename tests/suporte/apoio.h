// What every test program shares: a fresh folder per test, whole-file reads and writes, an
// environment variable set for one scope, and the coordinates of the private Firebird server
// that tests/services/firebird-server started (tests/run exports them).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/firebird/FbCliente.h"
#include "common/platform/SemCopia.h"
#include "common/platform/plataforma.h"

namespace teste {

namespace fs = std::filesystem;

// libfbclient converts file names with the LC_CTYPE of the process at its first call, as the
// programs set it at their start: the tests do the same, with UTF-8 also where the
// environment names no locale.
inline const bool kLocaleUtf8 = [] {
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_CTYPE, "C.UTF-8");
  return true;
}();

// A fresh folder under CORVANE_TEST_WORK (or the system's temporary folder), removed with
// everything in it, read-only subfolders included.
class PastaTemp : private plataforma::TSemCopia {
 public:
  explicit PastaTemp(const std::string& prefixo = "teste") {
    const char* base = std::getenv("CORVANE_TEST_WORK");
    fs::path raiz = base && *base ? fs::path(base) : fs::temp_directory_path();
    std::string modelo = (raiz / (prefixo + ".XXXXXX")).string();
    if (!::mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp " + modelo);
    caminho_ = modelo;
  }
  ~PastaTemp() {
    std::error_code ec;
    fs::permissions(caminho_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it =
             fs::recursive_directory_iterator(caminho_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(caminho_, ec);
  }
  std::string str() const { return caminho_ + "/"; }  // with the trailing "/"
  std::string operator/(const std::string& nome) const { return caminho_ + "/" + nome; }
  fs::path caminho() const { return caminho_; }
  std::string Caminho() const { return caminho_; }  // without the trailing "/"

 private:
  std::string caminho_;
};

// n bytes that do not compress, the same for the same seed.
inline std::string Bytes(size_t n, uint32_t semente) {
  std::mt19937 g(semente);
  std::string r(n, '\0');
  for (char& c : r) c = static_cast<char>(g() & 0xFF);
  return r;
}

inline void Gravar(const std::string& caminho, const std::string& conteudo) {
  fs::create_directories(fs::path(caminho).parent_path());
  std::ofstream out(caminho, std::ios::binary | std::ios::trunc);
  out << conteudo;
  if (!out.good()) throw std::runtime_error("cannot write " + caminho);
}

inline std::string Ler(const std::string& caminho) {
  std::ifstream in(caminho, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes bytes into a file, making its folder first; a failure shows as the missing file.
inline void Escrever(const std::string& caminho, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(fs::path(caminho).parent_path(), ec);
  std::ofstream(caminho, std::ios::binary | std::ios::trunc) << bytes;
}

inline bool SouRoot() { return ::geteuid() == 0; }

struct Saida {
  int codigo = -1;
  std::string texto;  // standard output
  std::string erro;   // standard error
};

// Runs a program (a path, or a name found on PATH) with the given standard input.
inline Saida Rodar(const std::string& programa, const std::vector<std::string>& args,
                   const std::optional<std::string>& entrada = std::string()) {
  plataforma::TProcesso p;
  plataforma::TOpcoesProcesso op;
  op.entrada = entrada;
  op.separarErro = true;
  Saida s;
  if (!p.Iniciar(programa, args, op)) return s;
  // Standard error is drained beside standard output, so a child that writes much to it never
  // blocks on a full pipe.
  std::thread erro([&] {
    char b[4096];
    long m;
    while ((m = p.LerErro(b, sizeof b)) > 0) s.erro.append(b, static_cast<size_t>(m));
  });
  char buf[4096];
  long n;
  while ((n = p.Ler(buf, sizeof buf)) > 0) s.texto.append(buf, static_cast<size_t>(n));
  erro.join();
  s.codigo = p.Aguardar();
  return s;
}

// Environment variables changed for the life of the object (a value of nullopt unsets one),
// then given back their old values, the last changed first.
class Ambiente : private plataforma::TSemCopia {
 public:
  Ambiente() = default;
  ~Ambiente() {
    for (auto it = antigos_.rbegin(); it != antigos_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }
  void Definir(const std::string& nome, const std::optional<std::string>& valor) {
    const char* v = std::getenv(nome.c_str());
    antigos_.emplace_back(nome, v ? std::optional<std::string>(v) : std::nullopt);
    if (valor) ::setenv(nome.c_str(), valor->c_str(), 1);
    else ::unsetenv(nome.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> antigos_;
};

// One environment variable set (or, with nullptr, unset) until the end of the scope.
class AmbienteTemp : public Ambiente {
 public:
  AmbienteTemp(const char* nome, const char* valor) {
    Definir(nome, valor ? std::optional<std::string>(valor) : std::nullopt);
  }
};

// The private test server.
struct Servidor {
  std::string host, porta, usuario, senha, pasta;

  // The connection text of a database on the server, as gbak and gfix take it.
  std::string Nome(const std::string& caminho) const { return host + "/" + porta + ":" + caminho; }
  // A connection to a database file in the server's folder.
  nutil::TParametrosConexao Parametros(const std::string& arquivo) const {
    nutil::TParametrosConexao p;
    p.servidor = host;
    p.porta = porta;
    p.base = pasta + "/" + arquivo;
    p.usuario = usuario;
    p.senha = senha;
    return p;
  }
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

}  // namespace teste
