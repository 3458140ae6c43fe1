// velbrak: backs up the Firebird databases and folders of a job file. Without a display (or
// with --console, or a console command) it runs on the console; otherwise in its window.
#include <langinfo.h>
#include <unistd.h>
#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/velbrak/ConsoleVelbrak.h"
#include "backup/programa/Passos.h"
#include "backup/system/AgendarTarefa.h"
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

void PrepararLocale() {
  // The Firebird client converts file names with the locale it first sees: without a UTF-8
  // locale an accented database path would not open.
  std::setlocale(LC_ALL, "");
  const char* cs = nl_langinfo(CODESET);
  if (!cs || std::strcmp(cs, "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

int main(int argc, char** argv) {
  PrepararLocale();
  std::vector<std::string> args(argv + 1, argv + argc);
  // velbrak TRABALHO --agendar: the daily task of the job, as the window's button makes it.
  const auto opcaoAgendar = std::find(args.begin(), args.end(), std::string("--agendar"));
  const bool agendar = opcaoAgendar != args.end();
  if (agendar) args.erase(opcaoAgendar);
  // -v, --verboso: every file archived gets its "Arquivo:" line.
  const auto antesVerboso = args.size();
  std::erase_if(args, [](const std::string& a) { return a == "-v" || a == "--verboso"; });
  const bool verboso = args.size() != antesVerboso;
  velbrak::TLinhaVelbrak linha;
  try {
    linha = velbrak::AnalisarLinhaVelbrak(args);
    if (agendar && (linha.Comando != velbrak::TComandoConsole::Nenhum || linha.Argumentos.size() > 1))
      throw velbrak::TErroUso("--agendar toma só o arquivo de trabalho");
  } catch (const velbrak::TErroUso& e) {
    std::cerr << "velbrak: " << e.what() << "\n"
              << "Use \"velbrak --help\" para ver os comandos.\n";
    return velbrak::kSaidaUso;
  }
  std::signal(SIGINT, AoInterromper);
  std::signal(SIGTERM, AoInterromper);
  // A display that is named but does not answer counts as none: the window library would
  // abort on it, and the job runs on the console instead. Only the start-up asks (the editing
  // commands never open a window).
  const bool inicio = !agendar && linha.Comando == velbrak::TComandoConsole::Nenhum;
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
  nutil::InteracaoConsole interacao;
  interacao.DefinirVerboso(verboso);
  velbrak::TSessaoBackup sessao(interacao, config);
  // An unattended run that went to its end but left failures exits with 2, so a scheduler
  // can tell it from a clean one (0) and from a run stopped by an error (1).
  bool comFalhas = false;
  sessao.Executar = [&comFalhas](velbrak::TSessaoBackup& tn) {
    if (velbrak::ExecutarBackup(tn) == velbrak::TResultadoExecucao::ComFalhas) comFalhas = true;
  };
  int r = agendar ? velbrak::AgendarConsole(linha.Argumentos, sessao, std::cerr)
                  : velbrak::ExecutarVelbrak(linha, sessao, std::cin, std::cout, std::cerr, tela);
  if (r == velbrak::kSaidaOk && comFalhas) return velbrak::kSaidaComFalhas;
  return r;
}
