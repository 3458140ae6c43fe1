/*
 * Shows a run's messages, questions and file pickers as modal Qt dialogs, and writes its status
 * and progress into the main window. The prompts put an arrow cursor on top of Qt's override stack
 * while they are open, so the wait cursor pushed by CursorOcupado comes back by itself afterwards.
 * The window is watched through a QPointer: once it is destroyed, Janela() and Dono() answer null,
 * the status and progress calls do nothing and new boxes open without an owner.
 */
#include "gui/velbrak/InteracaoQt.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>

#include <memory>

#include "backup/run/ContextoExecucao.h"
#include "gui/velbrak/JanelaBackup.h"

namespace velbrak::janela {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Box texts come with CR LF line breaks; Qt wants LF.
QString TextoBox(const std::string& s) {
  QString t = Q(s);
  // The pairs go first: replacing the lone CR first would turn "a\r\nb" into two line breaks
  // instead of one.
  t.replace("\r\n", "\n");
  t.replace('\r', '\n');
  return t;
}

// Plain text keeps a path or an error text holding "<" or "&" from being read as markup. The
// caller owns the box, so it must not delete itself on close: its clicked button is still read
// after exec().
QMessageBox* NovaBox(QWidget* dono, QMessageBox::Icon icone, const QString& titulo, const std::string& texto) {
  auto* box = new QMessageBox(icone, titulo, TextoBox(texto), QMessageBox::NoButton, dono);
  box->setObjectName("MessageBox");
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose, false);
  return box;
}

QPushButton* Botao(QMessageBox* box, const char* texto, QMessageBox::ButtonRole papel, const char* nome) {
  QPushButton* b = box->addButton(QString::fromUtf8(texto), papel);
  b->setObjectName(nome);
  return b;
}

void MostrarBox(QWidget* dono, QMessageBox::Icon icone, const std::string& texto) {
  // Declared before the box, so it is destroyed after it and the arrow stays until the box is
  // gone.
  TCursorNormal cursor;
  std::unique_ptr<QMessageBox> box(NovaBox(dono, icone, TInteracaoQt::TituloPrograma(), texto));
  QPushButton* ok = Botao(box.get(), "OK", QMessageBox::AcceptRole, "ButtonOK");
  box->setDefaultButton(ok);
  box->setEscapeButton(ok);
  box->exec();
}

}  // namespace

// Qt keeps override cursors on a stack. One push here and one pop in the destructor leave the
// cursors below untouched, also when prompts nest.
TCursorNormal::TCursorNormal() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
TCursorNormal::~TCursorNormal() { QApplication::restoreOverrideCursor(); }

// Takes back wait cursors that are still pushed, since the override stack belongs to the
// application and would outlive this object.
TInteracaoQt::~TInteracaoQt() {
  while (cursores_ > 0) CursorOcupado(false);
}

void TInteracaoQt::DefinirJanela(TJanelaBackup* janela) {
  frm_ = janela;
  janela_ = janela;
}

// frm_ carries the type, janela_ tells whether the window still exists; a raw pointer alone could
// not.
TJanelaBackup* TInteracaoQt::Janela() const { return janela_ ? frm_ : nullptr; }

QWidget* TInteracaoQt::Dono() const { return janela_.data(); }

QString TInteracaoQt::TituloPrograma() {
  QString nome = QCoreApplication::applicationName();
  if (nome.isEmpty()) nome = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  return nome;
}

QString TInteracaoQt::FiltroQt(const std::string& filtro) {
  const QStringList partes = Q(filtro).split('|');
  QStringList filtros;
  // The parts are read in pairs of description and masks, and a last part without its partner is
  // dropped. "Jobs (*.vqx)|*.vqx|All files (*.*)|*.*" gives "Jobs (*.vqx);;All files (*)".
  for (int i = 0; i + 1 < partes.size(); i += 2) {
    QString descricao = partes[i];
    const int abre = descricao.indexOf('(');
    // The masks are appended in parentheses below, so those already in the description are cut off
    // first.
    if (abre >= 0) descricao = descricao.left(abre).trimmed();
    QStringList mascaras = partes[i + 1].split(';', Qt::SkipEmptyParts);
    for (QString& m : mascaras)
      if (m == "*.*") m = "*";  // every file, also those without an extension
    filtros << descricao + " (" + mascaras.join(' ') + ")";
  }
  return filtros.join(";;");
}

void TInteracaoQt::Mensagem(const std::string& texto) { MostrarBox(Dono(), QMessageBox::NoIcon, texto); }
void TInteracaoQt::Erro(const std::string& texto) { MostrarBox(Dono(), QMessageBox::Critical, texto); }
void TInteracaoQt::Aviso(const std::string& texto) { MostrarBox(Dono(), QMessageBox::Warning, texto); }

QString TInteracaoQt::TituloPergunta(const std::string& pergunta) const {
  // The copy-retry question of a run shows the error list itself (followed by what a Yes
  // copies again) and carries the window's caption; every other question carries the
  // program's name.
  const velbrak::TContextoExecucao* execucao = frm_ ? frm_->Modelo().ExecucaoAtual : nullptr;
  const std::string erro = frm_ ? (execucao ? execucao->Erro : std::string()) : pergunta;
  // rfind from position 0 is a "starts with" test. An empty erro would match any question, hence
  // the check before it.
  if (frm_ && janela_ && frm_->EmExecucao() && !erro.empty() && pergunta.rfind(erro, 0) == 0)
    return frm_->windowTitle();
  return TituloPrograma();
}

bool TInteracaoQt::SimNao(const std::string& pergunta) {
  TCursorNormal cursor;
  std::unique_ptr<QMessageBox> box(NovaBox(Dono(), QMessageBox::Question, TituloPergunta(pergunta), pergunta));
  QPushButton* sim = Botao(box.get(), "&Sim", QMessageBox::YesRole, "ButtonSim");
  QPushButton* nao = Botao(box.get(), "&Não", QMessageBox::NoRole, "ButtonNao");
  box->setDefaultButton(sim);
  // Esc or closing the box counts as this button, so the answer is then false.
  box->setEscapeButton(nao);
  box->exec();
  return box->clickedButton() == sim;
}

nutil::Resposta TInteracaoQt::SimNaoCancelar(const std::string& pergunta) {
  TCursorNormal cursor;
  std::unique_ptr<QMessageBox> box(NovaBox(Dono(), QMessageBox::Question, TituloPergunta(pergunta), pergunta));
  QPushButton* sim = Botao(box.get(), "&Sim", QMessageBox::YesRole, "ButtonSim");
  QPushButton* nao = Botao(box.get(), "&Não", QMessageBox::NoRole, "ButtonNao");
  QPushButton* cancelar = Botao(box.get(), "Cancelar", QMessageBox::RejectRole, "ButtonCancelar");
  box->setDefaultButton(sim);
  // Esc or closing the box gives Cancelar, which also covers whatever is neither of the two
  // buttons tested below.
  box->setEscapeButton(cancelar);
  box->exec();
  if (box->clickedButton() == sim) return nutil::Resposta::Sim;
  if (box->clickedButton() == nao) return nutil::Resposta::Nao;
  return nutil::Resposta::Cancelar;
}

std::string TInteracaoQt::EscolherArquivoSalvar(const std::string& titulo, const std::string& inicial,
                                                const std::string& filtro) {
  TCursorNormal cursor;
  QFileDialog dlg(Dono(), Q(titulo));
  dlg.setObjectName("SaveDialog");
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  // Added to a name typed without an extension.
  dlg.setDefaultSuffix("vqx");
  if (!filtro.empty()) dlg.setNameFilter(FiltroQt(filtro));
  if (!inicial.empty()) dlg.selectFile(Q(inicial));
  // An empty string tells the caller that nothing was chosen.
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().first().toStdString();
}

std::string TInteracaoQt::EscolherPasta(const std::string& titulo, const std::string& inicial) {
  TCursorNormal cursor;
  QFileDialog dlg(Dono(), Q(titulo));
  dlg.setObjectName("FolderDialog");
  dlg.setFileMode(QFileDialog::Directory);
  dlg.setOption(QFileDialog::ShowDirsOnly, true);
  if (!inicial.empty()) dlg.setDirectory(Q(inicial));
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().first().toStdString();
}

std::optional<std::string> TInteracaoQt::PerguntarTexto(const std::string& pergunta, const std::string& padrao) {
  TCursorNormal cursor;
  QInputDialog dlg(Dono());
  dlg.setObjectName("InputDialog");
  dlg.setWindowTitle(TituloPrograma());
  dlg.setLabelText(TextoBox(pergunta));
  dlg.setTextValue(Q(padrao));
  dlg.setOkButtonText("OK");
  dlg.setCancelButtonText("Cancelar");
  // No value means cancelled, which differs from an empty text confirmed with OK.
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return dlg.textValue().toStdString();
}

void TInteracaoQt::Status(const std::string& texto) {
  if (TJanelaBackup* j = Janela()) {
    QLabel* l = j->StatusLabel();
    l->setText(Q(texto));
    // repaint() draws at once instead of waiting for the event loop's next turn.
    if (l->isVisible()) l->repaint();
  }
}

void TInteracaoQt::Progresso(int posicao, int maximo) {
  if (TJanelaBackup* j = Janela()) {
    QProgressBar* b = j->BarraProgresso();
    // The maximum is set before the value, because the bar ignores a value outside its range.
    // Position 120 of 100 is shown as 100, and negative numbers as 0.
    b->setMaximum(maximo < 0 ? 0 : maximo);
    b->setValue(posicao < 0 ? 0 : (maximo > 0 && posicao > maximo ? maximo : posicao));
    b->show();
    if (b->isVisible()) b->repaint();
  }
}

void TInteracaoQt::ProcessarMensagens() {
  // What the run wrote into the record is shown before the window paints again.
  if (TJanelaBackup* j = Janela()) j->Atualizar();
  // Handlers of the window can run inside this call, so its state may have changed when it
  // returns.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TInteracaoQt::CursorOcupado(bool ocupado) {
  if (ocupado) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++cursores_;
    return;
  }
  // The end of a run: the default cursor, and the progress bar goes away.
  while (cursores_ > 0) {
    QApplication::restoreOverrideCursor();
    --cursores_;
  }
  if (TJanelaBackup* j = Janela()) j->BarraProgresso()->hide();
}

}  // namespace velbrak::janela
