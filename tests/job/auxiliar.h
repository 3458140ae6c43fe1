// Helpers of the job tests: a temporary folder per test, whole-file reads and writes, and
// running a program with its output collected.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/platform/plataforma.h"

namespace teste {

class PastaTemp {
 public:
  PastaTemp() {
    std::random_device rd;
    const char* base = std::getenv("CORVANE_TEST_WORK");
    std::filesystem::path raiz = base && *base ? std::filesystem::path(base) : std::filesystem::temp_directory_path();
    for (;;) {
      caminho_ = raiz / ("job-" + std::to_string(rd()));
      if (std::filesystem::create_directories(caminho_)) break;
    }
  }
  ~PastaTemp() {
    std::error_code ec;
    std::filesystem::permissions(caminho_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(caminho_, ec);
  }
  PastaTemp(const PastaTemp&) = delete;
  PastaTemp& operator=(const PastaTemp&) = delete;
  std::string operator/(const std::string& nome) const { return (caminho_ / nome).string(); }
  std::string Caminho() const { return caminho_.string(); }

 private:
  std::filesystem::path caminho_;
};

inline std::string Ler(const std::string& caminho) {
  std::ifstream f(caminho, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void Escrever(const std::string& caminho, const std::string& bytes) {
  std::ofstream f(caminho, std::ios::binary | std::ios::trunc);
  f << bytes;
}

struct Saida {
  int codigo = -1;
  std::string texto;  // standard output
  std::string erro;   // standard error
};

// Runs a program (a path, or a name found on PATH) with the given standard input.
inline Saida Rodar(const std::string& programa, const std::vector<std::string>& args,
                   const std::string& entrada = {}) {
  plataforma::Processo p;
  plataforma::OpcoesProcesso op;
  op.entrada = entrada;
  op.separarErro = true;
  Saida s;
  if (!p.Iniciar(programa, args, op)) return s;
  char buf[4096];
  long n;
  while ((n = p.Ler(buf, sizeof buf)) > 0) s.texto.append(buf, static_cast<size_t>(n));
  while ((n = p.LerErro(buf, sizeof buf)) > 0) s.erro.append(buf, static_cast<size_t>(n));
  s.codigo = p.Aguardar();
  return s;
}

}  // namespace teste
