// The Firebird installation folder through the shared installation lookup.
#include "repair/wizard/DiretorioFirebird.h"

#include "common/Caminhos.h"
#include "common/firebird/FirebirdInstall.h"

namespace tornafix {

std::string DiretorioFirebird() { return nutil::LocalizarFirebird().pasta; }

std::string DiretorioFerramentasFirebird() {
  const nutil::TFirebirdInstall fb = nutil::LocalizarFirebird();
  if (!fb.gbak.empty()) return nutil::ExtrairPasta(fb.gbak);
  if (!fb.gfix.empty()) return nutil::ExtrairPasta(fb.gfix);
  return nutil::IncluirDelimitador(fb.pasta) + "bin/";
}

}  // namespace tornafix
