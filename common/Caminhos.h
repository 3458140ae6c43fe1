// Path helpers: the folder delimiter, folder, name and extension of a path; the XDG folders.
#pragma once

#include <string>

namespace nutil {

std::string IncluirDelimitador(const std::string& pasta);  // adds the trailing "/" when missing
std::string ExcluirDelimitador(const std::string& pasta);  // removes it, except for the root
std::string ExtrairPasta(const std::string& caminho);      // up to and including the last "/"
std::string ExtrairNome(const std::string& caminho);       // after the last "/"
std::string ExtrairExtensao(const std::string& caminho);   // ".ext" of the name, or ""
std::string TrocarExtensao(const std::string& caminho, const std::string& extensao);

// A folder of the XDG base directories: the variable's value when it is an absolute path
// (without its final "/"), otherwise the home folder + "/" + padrao (".config",
// ".local/state"): a relative value is ignored, as desktops do.
std::string PastaXdg(const char* variavel, const char* padrao);

}  // namespace nutil
