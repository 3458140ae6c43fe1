// The prompt seam of the repair program's windows: Qt message boxes captioned with the
// program's name, Qt file pickers, the wait pointer.
#pragma once

#include <QPointer>
#include <QWidget>

#include "common/Interacao.h"

namespace tornafix {

class InteracaoQt : public nutil::Interacao {
 public:
  explicit InteracaoQt(QWidget* dono = nullptr) : dono_(dono) {}
  void DefinirDono(QWidget* dono) { dono_ = dono; }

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
  // Paints what changed (the memo) without taking user input, so no button runs meanwhile.
  void ProcessarMensagens() override;
  void CursorOcupado(bool ocupado) override;

  // The caption of every box: the program's name.
  static QString Titulo();

 private:
  QPointer<QWidget> dono_;
};

// Text with CR LF line ends as Qt shows it.
QString TextoQt(const std::string& texto);

}  // namespace tornafix
