// The shared text-file writer of the backup program, and the read-only test it relies on.
#pragma once

#include <optional>
#include <string>

namespace velbrak {

// A file counts as read-only when this user may not write it, or when no write permission is
// set for anyone (what the read-only attribute of the archives' original platform is: it holds
// for every user, the administrator too).
bool ArquivoSomenteLeitura(const std::string& caminho);

// Writes Texto (UTF-8) in the locale's encoding as the whole content of NomeArquivo.
// - An empty NomeArquivo raises std::invalid_argument.
// - The file's folder path is created when missing.
// - The file is written only when Sobrescrever is set or the file does not exist, and the file
//   is not read-only; otherwise nothing is written and nothing reported. The result tells
//   whether it was written.
// - Modo: none keeps the mode of a file being replaced (a new file gets the usual mode);
//   a value is the permission bits of the written file (0700), which is created readable by its owner
//   only first, so it is never readable by others on the way.
// The write goes to a temporary file beside it that is renamed into place, so a failed write
// never leaves half a file. Raises std::system_error when the file cannot be written.
bool GravarArquivo(const std::string& Texto, const std::string& NomeArquivo, bool Sobrescrever,
                   std::optional<unsigned> Modo = std::nullopt);

}  // namespace velbrak
