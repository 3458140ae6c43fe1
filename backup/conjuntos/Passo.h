// The steps of a run that leave failure records, and the text that names each one wherever a
// failure or a destination is shown or kept (the history's "passo" field, the failure report).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace velbrak {

enum class TPasso {
  Backup,     // an entry's gbak backup
  Restore,    // an entry's restore after its backup
  Teste,      // an entry's test restore
  Aviso,      // a notice in the product database
  Compactar,  // the ZIP archiver
  SeteZip,    // the 7-Zip archiver
  Copiar,     // a copy to a folder of this machine
  Deletar,    // the deletion of the local archives once delivered
  Retencao,   // retention
  FTP,        // the FTP family (FTP, FTPS, FTPES, SFTP)
  Email,      // e-mail
  S3,         // object storage (S3-compatible)
  // A step this program does not know, read from the history of a newer one.
  Desconhecido,
};

// Each step's text, in the order of the enumeration; these texts are stored in the history and
// must stay as they are. A new step is one enumerator above and its line here.
inline constexpr std::array kTextosPasso{
    std::pair{TPasso::Backup, std::string_view("Backup")},
    std::pair{TPasso::Restore, std::string_view("Restore")},
    std::pair{TPasso::Teste, std::string_view("Teste")},
    std::pair{TPasso::Aviso, std::string_view("Aviso")},
    std::pair{TPasso::Compactar, std::string_view("Compactar")},
    std::pair{TPasso::SeteZip, std::string_view("7-Zip")},
    std::pair{TPasso::Copiar, std::string_view("Copiar")},
    std::pair{TPasso::Deletar, std::string_view("Deletar")},
    std::pair{TPasso::Retencao, std::string_view("Retenção")},
    std::pair{TPasso::FTP, std::string_view("FTP")},
    std::pair{TPasso::Email, std::string_view("Email")},
    std::pair{TPasso::S3, std::string_view("S3")},
    std::pair{TPasso::Desconhecido, std::string_view("")},
};

constexpr bool TabelaPassosEmOrdem() {
  for (size_t k = 0; k < kTextosPasso.size(); ++k)
    if (static_cast<size_t>(kTextosPasso[k].first) != k) return false;
  return static_cast<size_t>(TPasso::Desconhecido) + 1 == kTextosPasso.size();
}
static_assert(TabelaPassosEmOrdem(), "every step has its line in kTextosPasso, in order");

// The step's text ("Copiar", "7-Zip", "Retenção").
constexpr std::string_view TextoPasso(TPasso p) { return kTextosPasso[static_cast<size_t>(p)].second; }

// The step a text names; Desconhecido for any other text.
constexpr TPasso PassoDoTexto(std::string_view texto) {
  for (const auto& [passo, t] : kTextosPasso)
    if (t == texto && passo != TPasso::Desconhecido) return passo;
  return TPasso::Desconhecido;
}

}  // namespace velbrak
