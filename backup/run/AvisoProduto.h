// Notices in the product database: the outcome of an unattended backup, shown by the product to
// its administrators.
#pragma once

#include <string>

#include "common/firebird/FbCliente.h"

namespace velbrak {

class TAvisoProduto {
 public:
  // Adds one notice of type 'I' with the next number, and one recipient row per member of every
  // user group described as "Administrador". Both rows are written in one transaction, so a
  // notice never stays without its recipients. Errors of the database layer reach the caller.
  static void Gravar(const nutil::TParametrosConexao& conexao, const std::string& titulo,
                     const std::string& mensagem);
};

}  // namespace velbrak
