// velbrak: backs up the Firebird databases and folders of a job file. Without a display (or
// with --console, or a console command) it runs on the console; otherwise in its window.
#include <clocale>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/velbrak/ConsoleVelbrak.h"
#include "backup/historico/ComandosHistorico.h"
#include "backup/programa/Passos.h"
#include "common/Comandos.h"
#include "common/Interacao.h"
#include "common/Marcadores.h"
#include "common/platform/plataforma.h"
#ifdef CORVANE_COM_JANELA
#include "gui/velbrak/AplicacaoVelbrak.h"
#endif

namespace {

// An interrupted console run ends the tool it is waiting for (gbak, 7-Zip) with it.
void AoInterromper(int sinal) {
  plataforma::EncerrarTodosOsFilhos();
  std::signal(sinal, SIG_DFL);
  std::raise(sinal);
}

}  // namespace

int main(int argc, char** argv) {
  plataforma::PrepararLocale();
  velbrak::TLinhaVelbrak linha;
  const std::vector<std::string> argumentos(argv + 1, argv + argc);
  try {
    linha = velbrak::AnalisarLinhaDoPrograma(argumentos);
  } catch (const velbrak::TErroUso& e) {
    // The monitoring check answers every line, a bad one too, as its plugins do: one line on
    // the standard output and UNKNOWN.
    if (velbrak::PedeVerificacao(argumentos)) {
      std::cout << velbrak::historico::LinhaUsoDaVerificacao(e.what());
      return velbrak::kSaidaVerificacaoDesconhecida;
    }
    std::cerr << nutil::TextoErroUso("velbrak", e.what());
    return velbrak::kSaidaUso;
  }
  std::signal(SIGINT, AoInterromper);
  std::signal(SIGTERM, AoInterromper);
  // A display that is named but does not answer counts as none: the window library would
  // abort on it, and the job runs on the console instead. Only the start-up asks (the editing
  // commands never open a window).
  const bool inicio = linha.Comando == velbrak::TComandoConsole::Nenhum;
  const bool tela = inicio && plataforma::TelaDisponivel();
  const bool querJanela = inicio && !linha.Console;
  if (querJanela && !tela) {
    const std::string nomeada = plataforma::TelaNomeada(plataforma::VariavelAmbiente);
    if (!nomeada.empty()) std::cerr << "velbrak: a tela " << nomeada << " não responde; segue no console.\n";
  }
  nutil::TConfig config;  // the program's settings, for the window or the console session
#ifdef CORVANE_COM_JANELA
  // The window serves only the start-up without a console command.
  if (querJanela && !velbrak::UsarConsole(linha, tela))
    return velbrak::janela::ExecutarJanelaVelbrak(argc, argv, config, linha.Argumentos);
#endif
  nutil::TInteracaoConsole interacao;
  interacao.DefinirVerboso(linha.Verboso);
  velbrak::TSessaoBackup sessao(interacao, config);
  // An unattended run that went to its end but left failures exits with 2, so a scheduler
  // can tell it from a clean one (0) and from a run stopped by an error (1).
  bool comFalhas = false;
  sessao.Executar = [&comFalhas](velbrak::TSessaoBackup& tn) {
    if (velbrak::ExecutarBackup(tn) == velbrak::TResultadoExecucao::ComFalhas) comFalhas = true;
  };
  const int r = velbrak::ExecutarVelbrak(linha, sessao, std::cin, std::cout, std::cerr, tela);
  if (r == velbrak::kSaidaOk && comFalhas) return velbrak::kSaidaComFalhas;
  return r;
}
