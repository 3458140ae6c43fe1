// The prompt seam of the velbrak window: message boxes captioned with the program's name, the
// status label and progress bar of the main window, the wait cursor, and "let the window
// breathe" as a pass through Qt's pending events.
#pragma once

#include <QPointer>
#include <QString>

#include <optional>
#include <string>

#include "common/Interacao.h"

class QWidget;

namespace velbrak::janela {

class TJanelaBackup;

class TInteracaoQt : public nutil::Interacao {
 public:
  TInteracaoQt() = default;
  ~TInteracaoQt() override;

  // The window whose status label and progress bar the run writes; also the owner of the boxes.
  void DefinirJanela(TJanelaBackup* janela);
  TJanelaBackup* Janela() const;

  void Mensagem(const std::string& texto) override;
  void Erro(const std::string& texto) override;
  void Aviso(const std::string& texto) override;
  bool SimNao(const std::string& pergunta) override;
  nutil::Resposta SimNaoCancelar(const std::string& pergunta) override;
  std::string EscolherArquivoSalvar(const std::string& titulo, const std::string& inicial,
                                    const std::string& filtro) override;
  std::string EscolherPasta(const std::string& titulo, const std::string& inicial) override;
  void Status(const std::string& texto) override;
  void Progresso(int posicao, int maximo) override;
  void ProcessarMensagens() override;
  void CursorOcupado(bool ocupado) override;
  std::optional<std::string> PerguntarTexto(const std::string& pergunta, const std::string& padrao) override;

  // The caption of every box: the program's name (the executable's name).
  static QString TituloPrograma();
  // "All files (*.*)|*.*" style filters as Qt takes them ("All files (*)").
  static QString FiltroQt(const std::string& filtro);

 private:
  QWidget* Dono() const;
  QString TituloPergunta(const std::string& pergunta) const;

  QPointer<QWidget> janela_;
  TJanelaBackup* frm_ = nullptr;
  int cursores_ = 0;  // wait cursors pushed by CursorOcupado(true)
};

// While a box is open the wait cursor of a run gives way to the ordinary arrow.
class TCursorNormal {
 public:
  TCursorNormal();
  ~TCursorNormal();
  TCursorNormal(const TCursorNormal&) = delete;
  TCursorNormal& operator=(const TCursorNormal&) = delete;
};

}  // namespace velbrak::janela
