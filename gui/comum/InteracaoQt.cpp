/*
 * Shows messages, questions, file dialogs and the busy cursor for work that may run outside the
 * GUI thread. Calls that open a dialog or change the cursor go through NaJanela, which makes the
 * caller wait until the GUI thread has done them. Status and Progresso do not wait: from another
 * thread their latest values are kept in adiados_ under a mutex, and one queued call hands them
 * over. Dialogs put a normal cursor over the busy one while they are open.
 */
#include "gui/comum/InteracaoQt.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QPushButton>
#include <QStringList>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <exception>
#include <memory>

namespace gui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QMessageBox* NovaBox(QWidget* dono, QMessageBox::Icon icone, const QString& titulo,
                     const std::string& texto) {
  auto* box = new QMessageBox(icone, titulo, TInteracaoQt::TextoBox(texto), QMessageBox::NoButton, dono);
  box->setObjectName("MessageBox");
  // Plain text keeps Qt from reading tags in a message, so "<b>" shows as typed.
  box->setTextFormat(Qt::PlainText);
  // Closing must not delete the box: callers hold it in a unique_ptr, and Responder still asks it
  // for the clicked button after exec.
  box->setAttribute(Qt::WA_DeleteOnClose, false);
  return box;
}

QPushButton* Botao(QMessageBox* box, const char* texto, QMessageBox::ButtonRole papel, const char* nome) {
  QPushButton* b = box->addButton(QString::fromUtf8(texto), papel);
  b->setObjectName(nome);
  return b;
}

}  // namespace

// Qt keeps override cursors on a stack, so the arrow covers a wait cursor set by CursorOcupado and
// the destructor uncovers it again.
TCursorNormal::TCursorNormal() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
TCursorNormal::~TCursorNormal() { QApplication::restoreOverrideCursor(); }

// With no application object there is no other thread to hand work to, so the caller counts as the
// GUI thread.
bool NoFioDaJanela() {
  QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

// The direct call is needed on the GUI thread, where a blocking queued call would wait for itself
// forever. From another thread the lambda may capture locals by reference because the caller stays
// here until it ends. The GUI thread must not be waiting for that caller, or neither goes on.
void NaJanela(const std::function<void()>& tarefa) {
  if (NoFioDaJanela()) {
    tarefa();
    return;
  }
  std::exception_ptr erro;
  // Qt's queue already orders the caller's state before the task and the task's results
  // before the caller goes on; these two atomics say the same in a form the race checker
  // (ThreadSanitizer) sees, as it does not see inside Qt's locks.
  std::atomic<bool> entregue{false};
  std::atomic<bool> feito{false};
  entregue.store(true, std::memory_order_release);
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&] {
        (void)entregue.load(std::memory_order_acquire);
        try {
          tarefa();
        } catch (...) {
          // An exception must not pass through Qt's event loop, so it is carried over and thrown
          // again in the calling thread.
          erro = std::current_exception();
        }
        feito.store(true, std::memory_order_release);
      },
      Qt::BlockingQueuedConnection);
  (void)feito.load(std::memory_order_acquire);
  if (erro) std::rethrow_exception(erro);
}

TInteracaoQt::TInteracaoQt(QWidget* dono) : receptor_(std::make_unique<QObject>()), dono_(dono) {
  // Calls queued to receptor_ run in the thread it lives in, so it is moved to the GUI thread even
  // when this object is made elsewhere.
  if (QCoreApplication* app = QCoreApplication::instance()) receptor_->moveToThread(app->thread());
}

TInteracaoQt::~TInteracaoQt() {
  // Takes off the busy cursors still on Qt's stack when work ended without CursorOcupado(false).
  while (cursores_ > 0) {
    QApplication::restoreOverrideCursor();
    --cursores_;
  }
}

void TInteracaoQt::DefinirDono(QWidget* dono) { dono_ = dono; }

QWidget* TInteracaoQt::Dono() const { return dono_.data(); }

QString TInteracaoQt::TituloPrograma() {
  QString nome = QCoreApplication::applicationName();
  if (nome.isEmpty()) nome = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  return nome;
}

QString TInteracaoQt::FiltroQt(const std::string& filtro) {
  const QStringList partes = Q(filtro).split('|');
  QStringList filtros;
  for (int i = 0; i + 1 < partes.size(); i += 2) {
    QString descricao = partes[i];
    const qsizetype abre = descricao.indexOf('(');
    // Qt takes the masks from the parentheses, so those already in the description are cut off
    // before the new ones are added.
    if (abre >= 0) descricao = descricao.left(abre).trimmed();
    QStringList mascaras = partes[i + 1].split(';', Qt::SkipEmptyParts);
    for (QString& m : mascaras)
      if (m == "*.*") m = "*";  // every file, also those without an extension
    filtros << descricao + " (" + mascaras.join(' ') + ")";
  }
  return filtros.join(";;");
}

QString TInteracaoQt::TextoBox(const std::string& texto) {
  QString t = Q(texto);
  // The pairs go first; otherwise "\r\n" would end up as two line breaks.
  t.replace("\r\n", "\n");
  t.replace('\r', '\n');
  return t;
}

void TInteracaoQt::MostrarBox(QMessageBox::Icon icone, const std::string& texto) {
  TCursorNormal cursor;
  std::unique_ptr<QMessageBox> box(NovaBox(Dono(), icone, TituloPrograma(), texto));
  QPushButton* ok = Botao(box.get(), "OK", QMessageBox::AcceptRole, "ButtonOK");
  box->setDefaultButton(ok);
  box->setEscapeButton(ok);
  box->exec();
}

void TInteracaoQt::Mensagem(const std::string& texto) {
  NaJanela([&] { MostrarBox(iconeMensagem_, texto); });
}
void TInteracaoQt::Erro(const std::string& texto) {
  NaJanela([&] { MostrarBox(QMessageBox::Critical, texto); });
}
void TInteracaoQt::Aviso(const std::string& texto) {
  NaJanela([&] { MostrarBox(QMessageBox::Warning, texto); });
}

void TInteracaoQt::PerguntarDeOutroFio(const std::function<void()>& pergunta) {
  NaJanela([&] {
    // Counts the questions open for other threads. It changes inside the task, on the GUI thread,
    // and TFim lowers it even when the question throws.
    ++perguntasDeOutroFio_;
    struct TFim {
      int& n;
      ~TFim() { --n; }
    } fim{perguntasDeOutroFio_};
    pergunta();
  });
}

QString TInteracaoQt::TituloPergunta(const std::string&) const { return TituloPrograma(); }

bool TInteracaoQt::SimNao(const std::string& pergunta) {
  return Responder(pergunta, false) == nutil::TResposta::Sim;
}

nutil::TResposta TInteracaoQt::SimNaoCancelar(const std::string& pergunta) {
  return Responder(pergunta, true);
}

bool TInteracaoQt::PerguntarConfianca(const std::string& pergunta) {
  return Responder(pergunta, false, true) == nutil::TResposta::Sim;
}

nutil::TResposta TInteracaoQt::Responder(const std::string& pergunta, bool comCancelar, bool confianca) {
  if (!NoFioDaJanela()) {
    nutil::TResposta r{};
    // The same call is made again on the GUI thread, where it takes the path below; r is filled
    // before this returns.
    PerguntarDeOutroFio([&] { r = Responder(pergunta, comCancelar, confianca); });
    return r;
  }
  TCursorNormal cursor;
  std::unique_ptr<QMessageBox> box(NovaBox(Dono(), confianca ? QMessageBox::Warning : QMessageBox::Question,
                                           TituloPergunta(pergunta), pergunta));
  QPushButton* sim = Botao(box.get(), "&Sim", QMessageBox::YesRole, "ButtonSim");
  QPushButton* nao = Botao(box.get(), "&Não", QMessageBox::NoRole, "ButtonNao");
  QPushButton* cancelar =
      comCancelar ? Botao(box.get(), "Cancelar", QMessageBox::RejectRole, "ButtonCancelar") : nullptr;
  // A question of trust starts on "Não", so pressing Enter without reading does not agree.
  box->setDefaultButton(confianca ? nao : sim);
  box->setEscapeButton(comCancelar ? cancelar : nao);
  box->exec();
  if (box->clickedButton() == sim) return nutil::TResposta::Sim;
  // Without a cancel button, whatever is not "Sim" counts as "Não", Esc included; with one, Esc
  // gives Cancelar.
  if (!comCancelar || box->clickedButton() == nao) return nutil::TResposta::Nao;
  return nutil::TResposta::Cancelar;
}

std::string TInteracaoQt::EscolherArquivoSalvar(const std::string& titulo, const std::string& inicial,
                                                const std::string& filtro) {
  if (!NoFioDaJanela()) {
    std::string r;
    // This goes straight to NaJanela, so perguntasDeOutroFio_ does not count the file dialog.
    NaJanela([&] { r = EscolherArquivoSalvar(titulo, inicial, filtro); });
    return r;
  }
  TCursorNormal cursor;
  QFileDialog dlg(Dono(), Q(titulo));
  dlg.setObjectName("SaveDialog");
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setFileMode(QFileDialog::AnyFile);
  if (!sufixoPadrao_.isEmpty()) dlg.setDefaultSuffix(sufixoPadrao_);
  if (!filtro.empty()) dlg.setNameFilter(FiltroQt(filtro));
  if (!inicial.empty()) dlg.selectFile(Q(inicial));
  // An empty string tells the caller that nothing was chosen.
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().first().toStdString();
}

std::string TInteracaoQt::EscolherPasta(const std::string& titulo, const std::string& inicial) {
  if (!NoFioDaJanela()) {
    std::string r;
    NaJanela([&] { r = EscolherPasta(titulo, inicial); });
    return r;
  }
  TCursorNormal cursor;
  QFileDialog dlg(Dono(), Q(titulo));
  dlg.setObjectName("FolderDialog");
  dlg.setFileMode(QFileDialog::Directory);
  dlg.setOption(QFileDialog::ShowDirsOnly, true);
  if (!inicial.empty()) dlg.setDirectory(Q(inicial));
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().first().toStdString();
}

std::optional<std::string> TInteracaoQt::PerguntarTexto(const std::string& pergunta,
                                                        const std::string& padrao) {
  if (!NoFioDaJanela()) {
    std::optional<std::string> r;
    NaJanela([&] { r = PerguntarTexto(pergunta, padrao); });
    return r;
  }
  TCursorNormal cursor;
  QInputDialog dlg(Dono());
  dlg.setObjectName("InputDialog");
  dlg.setWindowTitle(TituloPrograma());
  dlg.setLabelText(TextoBox(pergunta));
  dlg.setTextValue(Q(padrao));
  dlg.setOkButtonText("OK");
  dlg.setCancelButtonText("Cancelar");
  // nullopt means cancelled, which keeps it apart from an empty text that was accepted.
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return dlg.textValue().toStdString();
}

// On the GUI thread this body does nothing. From another thread the text is stored, and
// EntregarAdiados later calls Status again on the GUI thread.
void TInteracaoQt::Status(const std::string& texto) {
  if (!NoFioDaJanela()) Adiar([&](TAdiados& a) { a.status = texto; });
}

void TInteracaoQt::Progresso(int posicao, int maximo) {
  if (!NoFioDaJanela()) Adiar([&](TAdiados& a) { a.progresso = std::make_pair(posicao, maximo); });
}

void TInteracaoQt::Adiar(const std::function<void(TAdiados&)>& mudar) {
  bool postar = false;
  {
    std::lock_guard<std::mutex> trava(travaAdiados_);
    mudar(adiados_);
    // aCaminho tells that a delivery is already queued. A hundred Progresso calls before it runs
    // post one event, and only the last position is delivered.
    postar = !adiados_.aCaminho;
    adiados_.aCaminho = true;
  }
  // Posted events keep their order: a box asked for later comes after this delivery.
  if (postar)
    QMetaObject::invokeMethod(
        receptor_.get(), [this] { EntregarAdiados(); }, Qt::QueuedConnection);
}

void TInteracaoQt::EntregarAdiados() {
  TAdiados a;
  {
    std::lock_guard<std::mutex> trava(travaAdiados_);
    a = std::move(adiados_);
    // A fresh value also clears aCaminho, so the next Adiar posts again. The calls below run after
    // the lock is released, so other threads can store new values meanwhile.
    adiados_ = TAdiados();
  }
  if (a.progresso) Progresso(a.progresso->first, a.progresso->second);
  if (a.status) Status(*a.status);
}

void TInteracaoQt::ProcessarMensagens() {
  if (NoFioDaJanela()) Repintar();
}

// User input is handled here too, so a click can start other code before this returns; Repintar
// leaves input waiting in the queue.
void TInteracaoQt::DeixarJanelaRespirar() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TInteracaoQt::Repintar() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

void TInteracaoQt::CursorOcupado(bool ocupado) {
  if (!NoFioDaJanela()) {
    NaJanela([&] { CursorOcupado(ocupado); });
    return;
  }
  if (ocupado) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++cursores_;
  } else {
    // One false undoes every earlier true: after two calls with true, a single false brings
    // cursores_ from 2 to 0.
    while (cursores_ > 0) {
      QApplication::restoreOverrideCursor();
      --cursores_;
    }
  }
  CursorMudou(ocupado);
}

void TInteracaoQt::CursorMudou(bool) { Repintar(); }

}  // namespace gui
