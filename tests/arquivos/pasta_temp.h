// A fresh folder for one test, removed afterwards, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace teste {

namespace fs = std::filesystem;

class PastaTemp {
 public:
  PastaTemp() {
    const char* base = std::getenv("CORVANE_TEST_WORK");
    fs::path raiz = base && *base ? fs::path(base) : fs::temp_directory_path();
    std::string modelo = (raiz / "arquivos.XXXXXX").string();
    if (!::mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp " + modelo);
    caminho_ = modelo;
  }
  ~PastaTemp() {
    std::error_code ec;
    // Folders a test made read-only must be writable again before they can go.
    for (auto it = fs::recursive_directory_iterator(caminho_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(caminho_, ec);
  }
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

}  // namespace teste
