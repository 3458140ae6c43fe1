// A failure of a run, as the step that met it records it. The text the user reads (the error
// box, the status line, the summary, the history) is made from these records where it is shown.
#pragma once

#include <string>
#include <vector>

#include "backup/conjuntos/Passo.h"

namespace velbrak {

// One failure left by a step: the step (TPasso), the item it concerns (an archive, a database, a file sent, a
// server) and the line shown to the user. A copy failure also names its destination: its place in the run's
// list of destinations, which is its destination line (the folders come first, in line order).
struct TFalha {
  TPasso Passo = TPasso::Desconhecido;
  std::string Item;
  std::string Mensagem;
  int Destino = -1;
};

using TListaFalhas = std::vector<TFalha>;

// The failures' lines as one text, CR LF between them.
inline std::string TextoDasFalhas(const TListaFalhas& falhas) {
  std::string texto;
  for (const TFalha& f : falhas) {
    if (!texto.empty()) texto += "\r\n";
    texto += f.Mensagem;
  }
  return texto;
}

}  // namespace velbrak
