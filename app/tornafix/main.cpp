// tornafix: verifies and repairs Firebird databases. With a console command it runs that step
// of the wizard on the console; without one it opens the wizard window when there is a display.
#include <iostream>
#include <string>
#include <vector>

#include "app/tornafix/ConsoleConf.h"
#include "app/tornafix/ConsoleTornafix.h"
#include "build_settings.h"
#include "common/Comandos.h"
#include "common/Interacao.h"
#include "common/Marcadores.h"
#include "common/PaginasAjuda.h"
#include "common/firebird/FirebirdInstall.h"
#include "common/platform/plataforma.h"
#include "repair/udf/CopiadorUdf.h"
#include "repair/wizard/Sinais.h"
#ifdef TORNAFIX_COM_JANELA
#include "gui/tornafix/AplicacaoTornafix.h"
#include "gui/tornafix_conf/JanelaFirebirdConf.h"
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "tornafix " << CORVANE_VERSION << "\n";
    return tornafix::kSaidaOk;
  }
  tornafix::TArgsConsole linha;
  try {
    linha = tornafix::AnalisarLinhaTornafix(args);
  } catch (const tornafix::TErroUso& e) {
    std::cerr << nutil::TextoErroUso("tornafix", e.what());
    return tornafix::kSaidaUso;
  }
  // The server configuration commands bring their own options, help and checks.
  if (linha.opcoesProprias) return tornafix::ExecutarConsole(linha);
  if (linha.ajuda) {
    tornafix::MostrarAjuda(std::cout);
    std::cout << "\n"
              << tornafix::UsoComandosConf() << "\n"
              << nutil::LinhaAjudaHtml("tornafix", "index.html");
    return tornafix::kSaidaOk;
  }
  // An installation named by FIREBIRD that is not there: no other one is used in its place.
  if (const std::string problema = nutil::ProblemaVariavelFirebird(); !problema.empty()) {
    std::cerr << "tornafix: " << problema << "\n";
    return tornafix::kSaidaFalha;
  }
  if (!linha.comando.empty()) {
    // An interrupted console run ends its tool, removes what the step was writing and says where
    // everything is, then ends with 128 + the signal.
    tornafix::TGuardaSinais sinais;
    const int r = tornafix::ExecutarConsole(linha);
    if (const int s = tornafix::SinalRecebido()) return 128 + s;
    return r;
  }
#ifdef TORNAFIX_COM_JANELA
  nutil::TConfig config;
  tornafix::TGanchosTornafix ganchos;
  ganchos.firebirdConf = [](QWidget* dono, nutil::TInteracao&) { tornafix::AbrirFirebirdConf(dono); };
  ganchos.copiarUdfs = [&config](QWidget*, nutil::TInteracao& interacao) {
    tornafix::TCopiadorUdf(config, interacao).Executar();
  };
  if (plataforma::TelaDisponivel())
    return tornafix::ExecutarJanelaTornafix(argc, argv, config, linha.valor, ganchos);
  if (const std::string nomeada = plataforma::TelaNomeada(plataforma::VariavelAmbiente); !nomeada.empty())
    std::cerr << "tornafix: a tela " << nomeada << " não responde; use um comando do console.\n";
  else
    std::cerr << "tornafix: não há tela para o assistente (DISPLAY, WAYLAND_DISPLAY ou QT_QPA_PLATFORM);"
                 " use um comando do console.\n";
#else
  std::cerr << "tornafix: este programa foi compilado sem a janela; use um comando do console.\n";
#endif
  std::cerr << "Use \"tornafix --help\" para ver os comandos.\n";
  return tornafix::kSaidaUso;
}
