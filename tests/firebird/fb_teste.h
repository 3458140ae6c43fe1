// Helpers of the Firebird tests: the test server's coordinates, unique database names and an
// environment variable set for one test only.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

#include "arquivos/pasta_temp.h"
#include "common/firebird/FbCliente.h"

namespace fbteste {

// libfbclient converts file names with the LC_CTYPE of the process at its first call, as the
// programs set it at their start: the tests do the same, with UTF-8 also where the
// environment names no locale.
inline const bool kLocaleUtf8 = [] {
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_CTYPE, "C.UTF-8");
  return true;
}();

// The private server that tests/services/firebird-server started (tests/run exports its lines).
struct Servidor {
  std::string host, porta, usuario, senha, pasta;

  nutil::ParametrosConexao Parametros(const std::string& arquivo) const {
    nutil::ParametrosConexao p;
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

#define FB_EXIGIR_SERVIDOR(s)                                                                   \
  auto s##_ = fbteste::ServidorDoAmbiente();                                                    \
  if (!s##_)                                                                                    \
    GTEST_SKIP() << "no Firebird test server: CORVANE_TEST_FB_HOST/_PORT/_USER/_PASSWORD/_DIR " \
                    "are not set (tests/run starts one with tests/services/firebird-server)";   \
  const fbteste::Servidor& s = *s##_

// A database file name no other test process uses at the same time.
inline std::string NomeUnico(const std::string& prefixo) {
  static int n = 0;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string nome = prefixo + "-" + (info ? std::string(info->name()) : "x") + "-" +
                     std::to_string(::getpid()) + "-" + std::to_string(++n) + ".fdb";
  return nome;
}

// Removes a database file the test server created, once the test is over.
struct ArquivoServidor {
  std::string caminho;
  ~ArquivoServidor() {
    std::error_code ec;
    std::filesystem::remove(caminho, ec);
  }
};

// Sets (or, with nullptr, unsets) an environment variable until the end of the scope.
class AmbienteTemp {
 public:
  AmbienteTemp(const char* nome, const char* valor) : nome_(nome) {
    if (const char* v = std::getenv(nome)) antigo_ = v;
    if (valor) ::setenv(nome, valor, 1);
    else ::unsetenv(nome);
  }
  ~AmbienteTemp() {
    if (antigo_) ::setenv(nome_.c_str(), antigo_->c_str(), 1);
    else ::unsetenv(nome_.c_str());
  }
  AmbienteTemp(const AmbienteTemp&) = delete;
  AmbienteTemp& operator=(const AmbienteTemp&) = delete;

 private:
  std::string nome_;
  std::optional<std::string> antigo_;
};

}  // namespace fbteste
