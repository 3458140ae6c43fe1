// velbrak: backs up the Firebird databases and folders of a job file. Without a display (or
// with --console) it runs on the console; the window front-end will take the other case.
#include <iostream>
#include <string>
#include <vector>

#include "backup/job/ConsoleVelbrak.h"
#include "common/Interacao.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  velbrak::TLinhaVelbrak linha;
  try {
    linha = velbrak::AnalisarLinhaVelbrak(args);
  } catch (const velbrak::TErroUso& e) {
    std::cerr << "velbrak: " << e.what() << "\n" << "Use \"velbrak --help\" para ver os comandos.\n";
    return velbrak::kSaidaUso;
  }
  const bool tela = velbrak::TelaDisponivel();
  // The window is not part of this build yet: the console front-end serves in every case, so
  // velbrak::UsarConsole(linha, tela) is not asked here.
  nutil::InteracaoConsole interacao;
  nutil::DefinirInteracaoGlobal(&interacao);
  velbrak::TnBackup sessao(interacao);
  int r = velbrak::ExecutarVelbrak(linha, sessao, std::cin, std::cout, std::cerr, tela);
  nutil::DefinirInteracaoGlobal(nullptr);
  return r;
}
