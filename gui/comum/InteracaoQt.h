// The prompt seam of a Qt window: message boxes and questions captioned with the program's name,
// file and folder pickers, text questions, the wait cursor, and the event pump. A window that
// has a status line or a progress bar, or that captions some questions itself, derives from it.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <optional>
#include <string>

#include "common/Interacao.h"

class QWidget;

namespace gui {

class TInteracaoQt : public nutil::Interacao {
 public:
  explicit TInteracaoQt(QWidget* dono = nullptr);
  ~TInteracaoQt() override;
  TInteracaoQt(const TInteracaoQt&) = delete;
  TInteracaoQt& operator=(const TInteracaoQt&) = delete;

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
  nutil::Resposta SimNaoCancelar(const std::string& pergunta) override;
  std::string EscolherArquivoSalvar(const std::string& titulo, const std::string& inicial,
                                    const std::string& filtro) override;
  std::string EscolherPasta(const std::string& titulo, const std::string& inicial) override;
  std::optional<std::string> PerguntarTexto(const std::string& pergunta, const std::string& padrao) override;
  // No status line and no progress bar here.
  void Status(const std::string& texto) override;
  void Progresso(int posicao, int maximo) override;
  // Paints what changed without taking user input, so no button runs meanwhile.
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

 private:
  void MostrarBox(QMessageBox::Icon icone, const std::string& texto);

  QPointer<QWidget> dono_;
  QMessageBox::Icon iconeMensagem_ = QMessageBox::Information;
  QString sufixoPadrao_;
  int cursores_ = 0;  // wait cursors set by CursorOcupado(true)
};

// While a box is open the wait cursor of a run gives way to the ordinary arrow.
class TCursorNormal {
 public:
  TCursorNormal();
  ~TCursorNormal();
  TCursorNormal(const TCursorNormal&) = delete;
  TCursorNormal& operator=(const TCursorNormal&) = delete;
};

}  // namespace gui
