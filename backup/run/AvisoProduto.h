// Notices in the product database: the outcome of an unattended backup, shown by the product to
// its administrators.
#pragma once

#include <string>

namespace velbrak {

class TAvisoProduto {
 public:
  // Adds one notice of type 'I' with the next number, and one recipient row per member of every
  // user group described as "Administrador". Both rows are written in one transaction, so a
  // notice never stays without its recipients. Errors of the database layer reach the caller.
  static void GravarErro(const std::string& _AServidor, const std::string& _APorta,
                         const std::string& _ADataBase, const std::string& _AUsername,
                         const std::string& _APassword, const std::string& _ATitulo,
                         const std::string& _AMensagem);
};

}  // namespace velbrak
