// The prompt seam of a Qt window: message boxes and questions captioned with the program's name,
// file and folder pickers, text questions, the wait cursor, and the event pump. A window that
// has a status line or a progress bar, or that captions some questions itself, derives from it.
//
// Work that runs on a thread of its own (a backup run, while the window keeps its events
// going) may use the same seam: every box, question and picker is shown on the windows' thread
// while the caller waits for the answer; status lines and bar positions are handed over
// without waiting, the latest of each winning, one delivery on its way at a time.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "common/Interacao.h"
#include "common/platform/SemCopia.h"

class QWidget;

namespace gui {

// Whether this is the thread of the application's windows (true without an application).
bool NoFioDaJanela();
// Runs tarefa on the windows' thread and waits for it; at once when already there. What it
// raises is raised again to the caller.
void NaJanela(const std::function<void()>& tarefa);

class TInteracaoQt : public nutil::TInteracao, private plataforma::TSemCopia {
 public:
  explicit TInteracaoQt(QWidget* dono = nullptr);
  ~TInteracaoQt() override;

  // The window that owns the boxes and pickers; none leaves them without an owner.
  void DefinirDono(QWidget* dono);
  QWidget* Dono() const;

  // The icon of an information box (Mensagem).
  void DefinirIconeMensagem(QMessageBox::Icon icone) { iconeMensagem_ = icone; }
  // The suffix the save picker adds to a name typed without one; empty adds none.
  void DefinirSufixoPadrao(const QString& sufixo) { sufixoPadrao_ = sufixo; }

  void Mensagem(const std::string& texto) override;
  void Erro(const std::string& texto) override;
  void Aviso(const std::string& texto) override;
  bool SimNao(const std::string& pergunta) override;
  nutil::TResposta SimNaoCancelar(const std::string& pergunta) override;
  std::string EscolherArquivoSalvar(const std::string& titulo, const std::string& inicial,
                                    const std::string& filtro) override;
  std::string EscolherPasta(const std::string& titulo, const std::string& inicial) override;
  std::optional<std::string> PerguntarTexto(const std::string& pergunta, const std::string& padrao) override;
  // The question box with a warning icon; Não is the default button and Esc's answer, so only
  // a click on Sim (or its Alt+S) trusts.
  bool PerguntarConfianca(const std::string& pergunta) override;
  // No status line and no progress bar here. From another thread both are handed over to the
  // windows' thread, where the seam's own Status and Progresso (a derived window's) show them.
  void Status(const std::string& texto) override;
  void Progresso(int posicao, int maximo) override;
  // Paints what changed without taking user input, so no button runs meanwhile. From another
  // thread nothing: the window paints by itself.
  void ProcessarMensagens() override;
  // The wait cursor; false takes back every wait cursor this seam set.
  void CursorOcupado(bool ocupado) override;

  // The caption of every box: the program's name (the executable's name unless the
  // application was given one).
  static QString TituloPrograma();
  // "All files (*.*)|*.*" style filters as Qt takes them ("All files (*)").
  static QString FiltroQt(const std::string& filtro);
  // Box texts come with CR LF line breaks; Qt wants LF.
  static QString TextoBox(const std::string& texto);

 protected:
  // The caption of a question box.
  virtual QString TituloPergunta(const std::string& pergunta) const;
  // After the wait cursor was set or taken back: by default the window repaints.
  virtual void CursorMudou(bool ocupado);
  // Every pending event, user input too (a Cancel button works meanwhile).
  static void DeixarJanelaRespirar();
  // Pending paints and timers, no user input.
  static void Repintar();
  // A question asked by work on another thread is being shown (that work waits for it).
  bool PerguntaDeOutroFio() const { return perguntasDeOutroFio_ > 0; }

 private:
  void MostrarBox(QMessageBox::Icon icone, const std::string& texto);
  // Asks on the windows' thread for work on another thread, which waits for the answer.
  void PerguntarDeOutroFio(const std::function<void()>& pergunta);
  // The question box: Sim and Não (and Cancelar, comCancelar; Esc answers it, else Não). Sim
  // is the default button, unless the question is one of trust (Não then, with a warning icon).
  nutil::TResposta Responder(const std::string& pergunta, bool comCancelar, bool confianca = false);
  // What another thread handed over and the windows' thread has not shown yet.
  struct TAdiados {
    std::optional<std::string> status;
    std::optional<std::pair<int, int>> progresso;
    bool aCaminho = false;  // a delivery is posted
  };
  void Adiar(const std::function<void(TAdiados&)>& mudar);
  void EntregarAdiados();

  std::mutex travaAdiados_;
  TAdiados adiados_;
  // Lives on the windows' thread: the deliveries are posted to it.
  std::unique_ptr<QObject> receptor_;
  QPointer<QWidget> dono_;
  QMessageBox::Icon iconeMensagem_ = QMessageBox::Information;
  QString sufixoPadrao_;
  int cursores_ = 0;             // wait cursors set by CursorOcupado(true)
  int perguntasDeOutroFio_ = 0;  // on the windows' thread only
};

// While a box is open the wait cursor of a run gives way to the ordinary arrow.
class TCursorNormal : private plataforma::TSemCopia {
 public:
  TCursorNormal();
  ~TCursorNormal();
};

}  // namespace gui
