// The window front-end as a program of its own, for the tests that start it as a child
// process: the job file and the automatic-mode switches come from the command line.
#include "common/Marcadores.h"
#include "gui/velbrak/AplicacaoVelbrak.h"

int main(int argc, char** argv) {
  nutil::TConfig config;
  return velbrak::janela::ExecutarJanelaVelbrak(argc, argv, config);
}
