#include "gui/velbrak/InteracaoJanelaBackup.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

#include "backup/run/ContextoExecucao.h"
#include "gui/velbrak/JanelaBackup.h"

namespace velbrak::janela {

// An information box shows no icon here; the save picker names job files.
TInteracaoJanelaBackup::TInteracaoJanelaBackup() {
  DefinirIconeMensagem(QMessageBox::NoIcon);
  DefinirSufixoPadrao("vqx");
}

void TInteracaoJanelaBackup::DefinirJanela(TJanelaBackup* janela) {
  frm_ = janela;
  DefinirDono(janela);
}

TJanelaBackup* TInteracaoJanelaBackup::Janela() const { return Dono() ? frm_ : nullptr; }

QString TInteracaoJanelaBackup::TituloPergunta(const std::string&) const {
  // The copy-retry question of a run shows the error list itself (followed by what a Yes
  // copies again) and carries the window's caption; every other question carries the
  // program's name.
  if (TJanelaBackup* j = Janela()) {
    // While the run works on its thread its record is read only for a question the run
    // itself asked (it waits meanwhile); the window's own questions carry the program's name.
    if (j->EmExecucao() && !PerguntaDeOutroFio()) return TituloPrograma();
    const velbrak::TContextoExecucao* execucao = j->Modelo().ExecucaoAtual;
    if (j->EmExecucao() && execucao && execucao->PerguntandoCopias) return j->windowTitle();
  }
  return TituloPrograma();
}

void TInteracaoJanelaBackup::Status(const std::string& texto) {
  if (!gui::NoFioDaJanela()) {
    TInteracaoQt::Status(texto);
    return;
  }
  if (TJanelaBackup* j = Janela()) {
    QLabel* l = j->StatusLabel();
    l->setText(QString::fromStdString(texto));
    if (l->isVisible()) l->repaint();
  }
}

void TInteracaoJanelaBackup::Progresso(int posicao, int maximo) {
  if (!gui::NoFioDaJanela()) {
    TInteracaoQt::Progresso(posicao, maximo);
    return;
  }
  if (TJanelaBackup* j = Janela()) {
    QProgressBar* b = j->BarraProgresso();
    b->setMaximum(maximo < 0 ? 0 : maximo);
    b->setValue(posicao < 0 ? 0 : (maximo > 0 && posicao > maximo ? maximo : posicao));
    b->show();
    if (b->isVisible()) b->repaint();
  }
}

void TInteracaoJanelaBackup::ProcessarMensagens() {
  // From the run's thread (or a thread of its own, such as the one that copies gbak's output
  // into the archive): the window keeps its events going by itself, and the record the run
  // edits is shown once the run is over.
  if (!gui::NoFioDaJanela()) return;
  // What the run wrote into the record is shown before the window paints again.
  if (TJanelaBackup* j = Janela()) j->Atualizar();
  DeixarJanelaRespirar();
}

void TInteracaoJanelaBackup::CursorMudou(bool ocupado) {
  // The end of a run: the progress bar goes away.
  if (!ocupado)
    if (TJanelaBackup* j = Janela()) j->BarraProgresso()->hide();
}

}  // namespace velbrak::janela
