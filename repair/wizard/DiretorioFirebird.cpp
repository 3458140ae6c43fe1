// The Firebird installation folder through the shared installation lookup.
#include "repair/wizard/DiretorioFirebird.h"

#include "common/firebird/FirebirdInstall.h"
#include "common/nUtilMini.h"

namespace tornafix {

std::string DiretorioFirebird() {
  try {
    return nutil::LocalizarFirebird().pasta;
  } catch (...) {
    return {};
  }
}

std::string DiretorioFerramentasFirebird() {
  nutil::FirebirdInstall fb;
  try {
    fb = nutil::LocalizarFirebird();
  } catch (...) {
  }
  if (!fb.gbak.empty()) return nutil::ExtrairPasta(fb.gbak);
  if (!fb.gfix.empty()) return nutil::ExtrairPasta(fb.gfix);
  return nutil::IncluirDelimitador(fb.pasta) + "bin/";
}

}  // namespace tornafix
