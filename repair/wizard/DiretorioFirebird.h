// Where the Firebird installation of this machine lives, for the repair program's windows.
#pragma once

#include <string>

namespace tornafix {

// The Firebird installation folder with its trailing "/", or "" when none was found. Both
// throw nutil::TErroInstalacaoFirebird when FIREBIRD names a folder that is not there.
std::string DiretorioFirebird();

// The folder of the installation's command-line tools (gbak, gfix), with its trailing "/":
// the folder where the lookup found gbak or gfix, else DiretorioFirebird() + "bin/" (just
// "/bin/" when there is no installation).
std::string DiretorioFerramentasFirebird();

}  // namespace tornafix
