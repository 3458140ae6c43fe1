// Qt message boxes, pickers and the wait pointer for the repair program's windows.
#include "gui/tornafix/InteracaoQt.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace tornafix {

// Answers the program's prompts with modal Qt dialogs over the owner window and hands the answers
// back as plain strings and enum values. Box texts pass through TextoQt, picker texts are only
// converted from UTF-8. The owner is held in a QPointer, so once that window is destroyed the
// boxes simply have no parent. Status and progress are ignored.
QString TextoQt(const std::string& texto) {
  return QString::fromStdString(texto).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QString InteracaoQt::Titulo() {
  // The executable's name, as the boxes of the repair program are captioned.
  const QString nome = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  return nome.isEmpty() ? QCoreApplication::applicationName() : nome;
}

void InteracaoQt::Mensagem(const std::string& texto) {
  QMessageBox::information(dono_, Titulo(), TextoQt(texto));
}

void InteracaoQt::Erro(const std::string& texto) { QMessageBox::critical(dono_, Titulo(), TextoQt(texto)); }

void InteracaoQt::Aviso(const std::string& texto) { QMessageBox::warning(dono_, Titulo(), TextoQt(texto)); }

bool InteracaoQt::SimNao(const std::string& pergunta) {
  // Only a click on Yes counts as agreement; a box ended in another way means no.
  return QMessageBox::question(dono_, Titulo(), TextoQt(pergunta), QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

nutil::Resposta InteracaoQt::SimNaoCancelar(const std::string& pergunta) {
  auto r = QMessageBox::question(dono_, Titulo(), TextoQt(pergunta),
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  if (r == QMessageBox::Yes) return nutil::Resposta::Sim;
  if (r == QMessageBox::No) return nutil::Resposta::Nao;
  // Esc and closing the box end here too, because Qt takes Cancel as the escape button.
  return nutil::Resposta::Cancelar;
}

std::string InteracaoQt::EscolherArquivoSalvar(const std::string& titulo, const std::string& inicial,
                                               const std::string& filtro) {
  // A cancelled picker gives a null QString and so an empty result. The filter goes to Qt
  // unchanged and must already be in Qt's form.
  return QFileDialog::getSaveFileName(dono_, QString::fromStdString(titulo), QString::fromStdString(inicial),
                                      QString::fromStdString(filtro))
      .toStdString();
}

std::string InteracaoQt::EscolherPasta(const std::string& titulo, const std::string& inicial) {
  return QFileDialog::getExistingDirectory(dono_, QString::fromStdString(titulo), QString::fromStdString(inicial))
      .toStdString();
}

void InteracaoQt::Status(const std::string&) {}
void InteracaoQt::Progresso(int, int) {}

void InteracaoQt::ProcessarMensagens() {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void InteracaoQt::CursorOcupado(bool ocupado) {
  if (ocupado) {
    // Override cursors form a stack: each true pushes one and each false pops one, so the calls
    // must come in pairs.
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace tornafix
