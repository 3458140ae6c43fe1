// What the tests that talk to the private Firebird server share beyond its address.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/firebird/FbCliente.h"
#include "suporte/apoio.h"

namespace teste {

// A test that needs the private test server: skipped when tests/run did not start one.
class TesteNoServidor : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = ServidorDoAmbiente();
    if (!s)
      GTEST_SKIP() << "no Firebird test server (tests/run starts one with tests/services/firebird-server)";
    srv = *s;
  }
  Servidor srv;
};

// The connection to the database at caminho on the test server, with the server's account.
inline nutil::TParametrosConexao ParametrosNoServidor(const Servidor& srv, const std::string& caminho) {
  nutil::TParametrosConexao p;
  p.servidor = srv.host;
  p.porta = srv.porta;
  p.base = caminho;
  p.usuario = srv.usuario;
  p.senha = srv.senha;
  return p;
}

// A new database at caminho on the test server with a table t of `linhas` integers (0 to
// linhas - 1); its connection.
inline nutil::TParametrosConexao CriarBaseNoServidor(const Servidor& srv, const std::string& caminho,
                                                     int linhas = 0) {
  nutil::TParametrosConexao p = ParametrosNoServidor(srv, caminho);
  auto c = nutil::TFbConexao::Criar(p);
  c->Executar("create table t (i integer)");
  for (int i = 0; i < linhas; ++i) c->Executar("insert into t values (?)", {int64_t{i}});
  return p;
}

}  // namespace teste
