// Where the HTML help pages of a program are found: beside the program, in its "ajuda/"
// folder (the build tree), or in the installed package's share folder.
#pragma once

#include <string>
#include <vector>

namespace nutil {

// The folders searched for the pages of programa ("velbrak", "tornafix"), in order, each with a
// trailing "/": pastaPrograma itself, pastaPrograma + "ajuda/<programa>/", and
// pastaPrograma + "../share/<pacote>/ajuda/<programa>/" (a package puts the program in
// /usr/bin and the pages in /usr/share/<pacote>/ajuda).
std::vector<std::string> PastasAjuda(const std::string& pastaPrograma, const std::string& programa);

// The path of the first existing page named pagina in those folders; "" when there is none.
std::string LocalizarPaginaAjuda(const std::string& pastaPrograma, const std::string& programa,
                                 const std::string& pagina);

// One line for the console's --help: where the pages of programa are (the folder of the page
// inicial that was found, or the folder a package installs them into).
std::string LinhaAjudaHtml(const std::string& programa, const std::string& inicial);

}  // namespace nutil
