// Registration of the job-file type with the desktop (XDG): a shared-mime-info package that
// names "*." + Extensao, a desktop entry that opens such files with Executavel, the refreshed
// MIME and desktop databases, and the user's own default program for the type removed.
#pragma once

#include <string>

namespace velbrak {

// The MIME type registered for Chave ("Salvora" gives "application/x-salvora").
std::string TipoMimeDaChave(const std::string& Chave);

// Files written (under $XDG_DATA_HOME, default ~/.local/share):
//   mime/packages/corvane-<chave>.xml and applications/corvane-<chave>.desktop.
// The user's default for the type is removed from $XDG_CONFIG_HOME/mimeapps.list (default
// ~/.config) when that file exists; it is never created. Icone (an icon name or path) and
// ParametrosImpressao (a print action) may be empty. Any failure raises std::runtime_error with
// "Não foi possível criar o registro da extensão <Extensao>! Verifique os direitos de usuário
// do Sistema Operacional.\r\nMsg Original: <the failure>".
void RegistrarExtensao(const std::string& Icone, const std::string& Chave, const std::string& Executavel,
                       const std::string& Extensao, const std::string& ParametrosImpressao);

}  // namespace velbrak
