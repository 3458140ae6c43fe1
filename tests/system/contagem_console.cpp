// Runs the console countdown of the hibernation window on this program's standard input, so
// that tests can feed it through a pipe. Argument: the seconds to count down. Prints the
// answer ("Sim", "Nao" or "Nenhuma") on the standard output.
#include <cstdlib>
#include <iostream>

#include "backup/system/ContagemHibernar.h"

int main(int argc, char** argv) {
  int segundos =
      argc > 1 ? static_cast<int>(std::strtol(argv[1], nullptr, 10)) : velbrak::TContagemHibernar::kSegundos;
  velbrak::TContagemHibernar contagem(segundos);
  switch (velbrak::ContarHibernarConsole(contagem, std::cerr)) {
    case velbrak::TRespostaHibernar::Sim:
      std::cout << "Sim\n";
      break;
    case velbrak::TRespostaHibernar::Nao:
      std::cout << "Nao\n";
      break;
    case velbrak::TRespostaHibernar::Nenhuma:
      std::cout << "Nenhuma\n";
      break;
  }
  return 0;
}
