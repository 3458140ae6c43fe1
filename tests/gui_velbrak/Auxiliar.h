// What the window tests share: a temporary folder per test, a session with its window, and a
// helper that answers the modal boxes and dialogs the window opens (and records them).
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "backup/job/SessaoBackup.h"
#include "common/Marcadores.h"
#include "gui/velbrak/InteracaoJanelaBackup.h"
#include "gui/velbrak/JanelaBackup.h"
#include "suporte/apoio.h"

namespace janela_teste {

namespace fs = std::filesystem;

// The shared temporary folder of the tests, with the paths below it as fs::path.
class PastaTemp : public teste::PastaTemp {
 public:
  PastaTemp() : teste::PastaTemp("gui-velbrak") {}
  fs::path operator/(const std::string& nome) const { return caminho() / nome; }
  fs::path Caminho() const { return caminho(); }
};

using teste::Escrever;
using teste::Ler;

// Lets Qt work until the condition holds; false when it did not within the limit (a guard
// against a hang, not a measure of speed).
// The job's entry for a database on a local path (the embedded engine): no server and no port,
// which the entry's defaults fill.
inline velbrak::TEntradaBase EntradaLocal(const fs::path& base) {
  velbrak::TEntradaBase e;
  e.Servidor = "";
  e.Porta = "";
  e.Banco = base.string();
  e.Usuario = "SYSDBA";
  e.TextoSenha = "qualquer";
  return e;
}

inline bool Esperar(const std::function<bool()>& condicao, int limiteMs = 20000) {
  QElapsedTimer t;
  t.start();
  while (!condicao()) {
    if (t.elapsed() > limiteMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qWait(5);
  }
  return true;
}

// One box or dialog the window opened.
struct TCaixa {
  std::string classe;  // "QMessageBox", "QFileDialog", or the dialog's objectName
  std::string titulo;
  std::string texto;
  QMessageBox::Icon icone = QMessageBox::NoIcon;
  std::string resposta;  // what was pressed or chosen
};

// Answers modal windows as they open. Each planned answer is the objectName of the button to
// press (message boxes: ButtonSim, ButtonNao, ButtonCancelar, ButtonOK; other dialogs: their
// own buttons, or "accept"), or, for a file dialog, the path to choose ("" cancels). Without a
// planned answer a box gets its escape button and a dialog is rejected.
class TRespostas : public QObject {
 public:
  std::deque<std::string> plano;
  std::vector<TCaixa> vistas;
  // Called with each modal window before it is answered (to look at it).
  std::function<void(QWidget*)> aoVer;

  TRespostas() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Verificar(); });
    timer_.start();
  }

  int Contar(const std::string& inicioDoTexto) const {
    int n = 0;
    for (const auto& c : vistas)
      if (c.texto.rfind(inicioDoTexto, 0) == 0) ++n;
    return n;
  }

 private:
  std::string Proxima() {
    if (plano.empty()) return {};
    std::string r = plano.front();
    plano.pop_front();
    return r;
  }

  void Verificar() {
    QWidget* m = QApplication::activeModalWidget();
    if (!m || !m->isVisible()) return;
    // A window whose answer is on its way is not taken twice.
    for (const auto& p : pendentes_)
      if (p == m) return;
    if (aoVer) aoVer(m);
    TCaixa c;
    c.titulo = m->windowTitle().toStdString();
    std::function<void()> acao;
    if (auto* box = qobject_cast<QMessageBox*>(m)) {
      c.classe = "QMessageBox";
      c.texto = box->text().toStdString();
      c.icone = box->icon();
      std::string nome = Proxima();
      QAbstractButton* b =
          nome.empty() ? box->escapeButton() : box->findChild<QAbstractButton*>(QString::fromStdString(nome));
      if (!b) b = box->escapeButton();
      c.resposta = b ? b->objectName().toStdString() : "";
      acao = [box, b] {
        if (b) b->click();
        else box->reject();
      };
    } else if (auto* dlg = qobject_cast<QFileDialog*>(m)) {
      // File dialogs are answered at once: their folder model keeps loading and would undo a
      // selection made a moment earlier.
      c.classe = "QFileDialog";
      c.resposta = Proxima();
      vistas.push_back(c);
      if (c.resposta.empty()) {
        dlg->reject();
      } else {
        dlg->selectFile(QString::fromStdString(c.resposta));
        static_cast<QDialog*>(dlg)->accept();  // QFileDialog::accept, reached through QDialog
      }
      return;
    } else if (auto* d = qobject_cast<QDialog*>(m)) {
      c.classe = d->objectName().toStdString();
      c.resposta = Proxima();
      // "accept" accepts the dialog as it stands; another answer names a button.
      const bool aceitar = c.resposta == "accept";
      auto* b = c.resposta.empty() || aceitar
                    ? nullptr
                    : d->findChild<QAbstractButton*>(QString::fromStdString(c.resposta));
      acao = [d, b, aceitar] {
        if (aceitar) d->accept();
        else if (b) b->click();
        else d->reject();
      };
    } else {
      return;
    }
    vistas.push_back(c);
    // The answer comes from a timer of its own: it may open another window (an error box over
    // a dialog), and that one must be answered while this timer waits inside it.
    QPointer<QWidget> guarda(m);
    pendentes_.push_back(guarda);
    QTimer::singleShot(0, this, [this, guarda, acao] {
      if (guarda) acao();
      std::erase_if(pendentes_, [&](const QPointer<QWidget>& p) { return p.isNull() || p == guarda; });
    });
  }

  QTimer timer_;
  std::vector<QPointer<QWidget>> pendentes_;
};

// A session of the program with its window: the program lies in a temporary folder (its
// default job file and help pages beside it), help pages are "opened" into a list.
struct TSessao {
  explicit TSessao(const fs::path& pastaPrograma, std::vector<std::string> argumentos = {}) {
    fs::create_directories(pastaPrograma);
    tn.CaminhoDoPrograma = (pastaPrograma / "velbrak").string();
    tn.AbrirDocumento = [this](const std::string& pagina) {
      paginasAbertas.push_back(pagina);
      return true;
    };
    config.DefinirDirPrograma(pastaPrograma.string());
    janela = std::make_unique<velbrak::janela::TJanelaBackup>(tn, std::move(argumentos));
    ui.DefinirJanela(janela.get());
  }
  ~TSessao() { janela.reset(); }
  // Shows the window, waits for the start-up sequence and makes the window the active one.
  void Abrir() {
    janela->show();
    janela->activateWindow();
    ASSERT_TRUE(Esperar([this] { return janela->Ativado(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
    // A box shown at start-up may have kept the activation: no need to insist.
    (void)QTest::qWaitForWindowActive(janela.get(), 1000);
  }
  template <class W>
  W* Controle(const char* nome) const {
    W* w = janela->findChild<W*>(nome);
    EXPECT_NE(w, nullptr) << nome;
    return w;
  }

  velbrak::janela::TInteracaoJanelaBackup ui;
  nutil::TConfig config;
  velbrak::TSessaoBackup tn{ui, config};
  std::vector<std::string> paginasAbertas;
  std::unique_ptr<velbrak::janela::TJanelaBackup> janela;
};

}  // namespace janela_teste
