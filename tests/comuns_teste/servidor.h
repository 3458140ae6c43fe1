// What the tests that talk to the private Firebird server share beyond its address.
#pragma once

#include <string>

#include "common/firebird/FbCliente.h"
#include "suporte/apoio.h"

namespace teste {

// The connection to the database at caminho on the test server, with the server's account.
inline nutil::ParametrosConexao ParametrosNoServidor(const Servidor& srv, const std::string& caminho) {
  nutil::ParametrosConexao p;
  p.servidor = srv.host;
  p.porta = srv.porta;
  p.base = caminho;
  p.usuario = srv.usuario;
  p.senha = srv.senha;
  return p;
}

}  // namespace teste
