// Helpers of the Firebird tests: the test server's coordinates, unique database names and an
// environment variable set for one test only.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/firebird/FbCliente.h"
#include "suporte/apoio.h"

namespace fbteste {

using teste::Servidor;
using teste::ServidorDoAmbiente;

// The argument names the variable the macro declares, which cannot stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define FB_EXIGIR_SERVIDOR(s)                                                                   \
  auto s##_ = fbteste::ServidorDoAmbiente();                                                    \
  if (!s##_)                                                                                    \
    GTEST_SKIP() << "no Firebird test server: CORVANE_TEST_FB_HOST/_PORT/_USER/_PASSWORD/_DIR " \
                    "are not set (tests/run starts one with tests/services/firebird-server)";   \
  const fbteste::Servidor& s = *s##_
// NOLINTEND(bugprone-macro-parentheses)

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

using teste::AmbienteTemp;

}  // namespace fbteste
