#include "gui/velbrak/AplicacaoVelbrak.h"

#include <QApplication>
#include <QPointer>
#include <QStringList>

#include <clocale>
#include <string>

#include "backup/historico/RegistroDaExecucao.h"
#include "backup/programa/Passos.h"
#include "backup/system/Energia.h"
#include "common/Texto.h"
#include "gui/comum/InteracaoQt.h"
#include "gui/comum/TraducoesQt.h"
#include "gui/velbrak/IconeVelbrak.h"
#include "gui/velbrak/InteracaoJanelaBackup.h"
#include "gui/velbrak/JanelaBackup.h"
#include "gui/velbrak/JanelaHibernar.h"

namespace velbrak::janela {

velbrak::TPassosExternos PassosDaJanela(TJanelaBackup& janela) {
  velbrak::TPassosExternos passos = velbrak::PassosDoPrograma();
  QPointer<TJanelaBackup> dono(&janela);
  // The countdown is a window: it opens on the windows' thread while the run waits.
  passos.PerguntarHibernar = [dono](velbrak::TExecucao&) {
    bool sim = false;
    gui::NaJanela([&] { sim = PerguntarHibernar(dono.data()); });
    return sim;
  };
  if (!passos.Hibernar) passos.Hibernar = [] { return velbrak::Hibernar(false); };
  return passos;
}

namespace {

// QApplication takes the locale from the environment; where that names no UTF-8 locale the
// characters stay UTF-8 all the same, as the Firebird client needs them for accented file names.
void ManterCaracteresUtf8() {
  const char* atual = std::setlocale(LC_CTYPE, nullptr);
  const std::string nome = atual ? nutil::MaiusculasAscii(atual) : std::string();
  if (nome.find("UTF-8") == std::string::npos && nome.find("UTF8") == std::string::npos)
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

int Executar(QApplication& app, nutil::TConfig& config, const std::vector<std::string>& argumentos,
             const std::function<void(velbrak::TSessaoBackup&)>& configurarRun) {
  ManterCaracteresUtf8();
  nutil::InstalarTraducoesQt(app);
  QApplication::setWindowIcon(IconeVelbrak());
  QApplication::setDesktopFileName("velbrak");
  TInteracaoJanelaBackup interacao;
  int r = 0;
  {
    velbrak::TSessaoBackup sessao(interacao, config);
    TJanelaBackup janela(sessao, argumentos);
    interacao.DefinirJanela(&janela);
    // An unattended run reports to its scheduler as the console does: 0 success, 1 stopped by
    // an error (the window stayed open with it; also a job file that could not be run), 2 ran
    // to its end with failures.
    bool concluiu = false, comFalhas = false;
    sessao.Executar = [&janela, &concluiu, &comFalhas](velbrak::TSessaoBackup& tn) {
      concluiu = false;
      velbrak::TExecucao execucao(tn, PassosDaJanela(janela));
      comFalhas =
          velbrak::historico::ExecutarComHistorico(execucao) == velbrak::TResultadoExecucao::ComFalhas;
      concluiu = true;
    };
    if (configurarRun) configurarRun(sessao);
    janela.show();
    r = QApplication::exec();
    if (r == 0 && sessao.ModoAutomatico) r = !concluiu ? 1 : comFalhas ? 2 : 0;
    interacao.DefinirJanela(nullptr);
  }
  return r;
}

}  // namespace

int ExecutarJanelaVelbrak(int argc, char** argv, nutil::TConfig& config,
                          const std::vector<std::string>& argumentos,
                          const std::function<void(velbrak::TSessaoBackup&)>& configurarRun) {
  QApplication app(argc, argv);
  return Executar(app, config, argumentos, configurarRun);
}

int ExecutarJanelaVelbrak(int argc, char** argv, nutil::TConfig& config,
                          const std::function<void(velbrak::TSessaoBackup&)>& configurarRun) {
  QApplication app(argc, argv);
  std::vector<std::string> argumentos;
  const QStringList restantes = QApplication::arguments();
  for (qsizetype i = 1; i < restantes.size(); ++i) argumentos.push_back(restantes[i].toStdString());
  return Executar(app, config, argumentos, configurarRun);
}

}  // namespace velbrak::janela
