// The application and the wizard window of tornafix, and the page pictures for the docs.
#include "gui/tornafix/AplicacaoTornafix.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QStackedWidget>

#include "common/Interacao.h"
#include "common/Marcadores.h"
#include "common/platform/plataforma.h"
#include "gui/comum/InteracaoQt.h"
#include "gui/comum/TraducoesQt.h"
#include "gui/tornafix/JanelaAssistente.h"
#include "repair/wizard/Sinais.h"

namespace tornafix {

int ExecutarJanelaTornafix(int argc, char** argv, nutil::TConfig& config, const std::string& banco,
                           const TGanchosTornafix& ganchos) {
  QApplication app(argc, argv);
  nutil::InstalarTraducoesQt(app);
  gui::TInteracaoQt interacao;
  // SIGTERM (a logout), SIGHUP and SIGINT end a running repair the way "Parar" does.
  TGuardaSinais sinais;
  int r;
  {
    TAssistente assistente(interacao, config);
    assistente.ProgramaContagem = plataforma::CaminhoPrograma();  // this program counts the rows
    TJanelaAssistente janela(interacao, assistente, banco);
    janela.Ganchos = ganchos;
    interacao.DefinirDono(&janela);
    if (QScreen* tela = QGuiApplication::primaryScreen())  // the window opens centred on the desktop
      janela.move(tela->availableGeometry().center() - janela.rect().center());
    janela.show();
    r = QApplication::exec();
  }
  if (const int s = SinalRecebido()) return 128 + s;
  return r;
}

std::vector<std::string> GravarImagensPaginas(const std::string& pasta) {
  std::vector<std::string> feitos;
  nutil::TInteracaoSilenciosa silenciosa;  // no boxes while the pages are drawn
  nutil::TConfig config;
  TAssistente assistente(silenciosa, config);
  TJanelaAssistente janela(silenciosa, assistente);
  janela.resize(620, 400);
  QDir().mkpath(QString::fromStdString(pasta));
  for (int i = 0; i < janela.nPageControl1->count(); ++i) {
    // Turns the page on the widget itself, so the core's own page number does not move and no step
    // runs.
    janela.nPageControl1->setCurrentIndex(i);
    janela.setWindowTitle(
        QStringLiteral("Recuperar [%1]").arg(QString::fromUtf8(kPaginas[static_cast<size_t>(i)].legenda)));
    const std::string arquivo = pasta + "/tornafix-pagina-" + std::to_string(i + 1) + ".png";
    // A picture that could not be saved is left out of the list, so a caller notices a failure by
    // the count.
    if (janela.grab().save(QString::fromStdString(arquivo), "PNG")) feitos.push_back(arquivo);
  }
  return feitos;
}

}  // namespace tornafix
