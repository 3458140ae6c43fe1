// Helpers of the server configuration tests: a fresh folder per test, whole-file reads and
// writes, an environment variable set for one scope, and the test server's coordinates.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/firebird/FbCliente.h"
#include "comuns_teste/servidor.h"
#include "suporte/apoio.h"

namespace confteste {

namespace fs = std::filesystem;

using Pasta = teste::PastaTemp;
using teste::Gravar;
using teste::Ler;
using teste::SouRoot;

// The files of a folder whose names begin with prefixo.
inline int ContarComPrefixo(const std::string& pasta, const std::string& prefixo) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(pasta))
    if (e.path().filename().string().rfind(prefixo, 0) == 0) ++n;
  return n;
}

using Ambiente = teste::AmbienteTemp;

using teste::Servidor;
using teste::ServidorDoAmbiente;

using teste::ParametrosNoServidor;

}  // namespace confteste
