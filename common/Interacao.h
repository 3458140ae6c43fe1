// The prompt seam: every message box, question, picker, status line, progress bar and "let the
// window breathe" call of the headless code goes through one Interacao. The Qt window, the
// console front-ends and the tests each provide one.
#pragma once

#include <optional>
#include <string>

namespace nutil {

enum class Resposta { Sim, Nao, Cancelar };

class Interacao {
 public:
  virtual ~Interacao() = default;

  virtual void Mensagem(const std::string& texto) = 0;          // information, OK
  virtual void Erro(const std::string& texto) = 0;              // error box, OK
  virtual void Aviso(const std::string& texto) = 0;             // warning, OK
  virtual bool SimNao(const std::string& pergunta) = 0;         // true = Sim
  virtual Resposta SimNaoCancelar(const std::string& pergunta) = 0;
  // Save-file and folder pickers; empty when the user cancelled.
  virtual std::string EscolherArquivoSalvar(const std::string& titulo, const std::string& inicial,
                                            const std::string& filtro) = 0;
  virtual std::string EscolherPasta(const std::string& titulo, const std::string& inicial) = 0;
  virtual void Status(const std::string& texto) = 0;            // the status line
  virtual void Progresso(int posicao, int maximo) = 0;          // the progress bar
  virtual void ProcessarMensagens() = 0;                        // let the window breathe
  virtual void CursorOcupado(bool ocupado) { (void)ocupado; }
  // A line of text with a proposed answer; nullopt when the user cancelled. A seam that cannot
  // ask takes the proposal.
  virtual std::optional<std::string> PerguntarTexto(const std::string& pergunta, const std::string& padrao) {
    (void)pergunta;
    return padrao;
  }
};

// stderr/stdin. End of input answers No (Cancelar for three-way questions); OK boxes only print.
class InteracaoConsole : public Interacao {
 public:
  explicit InteracaoConsole(bool mostrarProgresso = true) : mostrarProgresso_(mostrarProgresso) {}
  void Mensagem(const std::string& texto) override;
  void Erro(const std::string& texto) override;
  void Aviso(const std::string& texto) override;
  bool SimNao(const std::string& pergunta) override;
  Resposta SimNaoCancelar(const std::string& pergunta) override;
  std::string EscolherArquivoSalvar(const std::string& titulo, const std::string& inicial,
                                    const std::string& filtro) override;
  std::string EscolherPasta(const std::string& titulo, const std::string& inicial) override;
  void Status(const std::string& texto) override;
  void Progresso(int posicao, int maximo) override;
  void ProcessarMensagens() override {}
  // "pergunta [padrao]: "; an empty line takes padrao, the end of input cancels.
  std::optional<std::string> PerguntarTexto(const std::string& pergunta, const std::string& padrao) override;

 private:
  bool mostrarProgresso_;
  int ultimoPercentual_ = -1;
  std::string ultimoStatus_;
};

// Shows nothing and takes the answer that changes nothing: No, Cancelar, no file, no text. For
// work that must not ask (drawing the windows' pictures).
class InteracaoSilenciosa : public Interacao {
 public:
  void Mensagem(const std::string&) override {}
  void Erro(const std::string&) override {}
  void Aviso(const std::string&) override {}
  bool SimNao(const std::string&) override { return false; }
  Resposta SimNaoCancelar(const std::string&) override { return Resposta::Cancelar; }
  std::string EscolherArquivoSalvar(const std::string&, const std::string&, const std::string&) override {
    return {};
  }
  std::string EscolherPasta(const std::string&, const std::string&) override { return {}; }
  void Status(const std::string&) override {}
  void Progresso(int, int) override {}
  void ProcessarMensagens() override {}
  std::optional<std::string> PerguntarTexto(const std::string&, const std::string&) override {
    return std::nullopt;
  }
};

// The seam the library's own messages go through (MostrarMensagem, the directory walk's pump).
// Defaults to a console seam; programs and tests set their own.
Interacao& InteracaoGlobal();
void DefinirInteracaoGlobal(Interacao* interacao);  // nullptr restores the console default
// A modal OK message with the application's title, through the global prompt seam.
void MostrarMensagem(const std::string& Texto);

}  // namespace nutil
