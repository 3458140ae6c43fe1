// The prompt seam: every message box, question, picker, status line, progress bar and "let the
// window breathe" call of the headless code goes through one TInteracao. The Qt window, the
// console front-ends and the tests each provide one.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace nutil {

enum class TResposta { Sim, Nao, Cancelar };

// How much a line of a run's report matters: the console marks errors and warnings for the
// journal ("journalctl -p err").
enum class TNivel { Info, Aviso, Erro };

class TInteracao {
 public:
  virtual ~TInteracao() = default;

  virtual void Mensagem(const std::string& texto) = 0;   // information, OK
  virtual void Erro(const std::string& texto) = 0;       // error box, OK
  virtual void Aviso(const std::string& texto) = 0;      // warning, OK
  virtual bool SimNao(const std::string& pergunta) = 0;  // true = Sim
  virtual TResposta SimNaoCancelar(const std::string& pergunta) = 0;
  // Save-file and folder pickers; empty when the user cancelled.
  virtual std::string EscolherArquivoSalvar(const std::string& titulo, const std::string& inicial,
                                            const std::string& filtro) = 0;
  virtual std::string EscolherPasta(const std::string& titulo, const std::string& inicial) = 0;
  virtual void Status(const std::string& texto) = 0;    // the status line
  virtual void Progresso(int posicao, int maximo) = 0;  // the progress bar
  virtual void ProcessarMensagens() = 0;                // let the window breathe
  virtual void CursorOcupado(bool ocupado) { (void)ocupado; }
  // Long work moving on: the line says what is done and how far (TAndamento builds it); feito
  // of total, total 0 when the end is not known. The window shows it on its status line (its
  // progress bar is moved by the step, through Progresso).
  virtual void Andamento(const std::string& texto, int64_t feito, int64_t total) {
    (void)feito;
    (void)total;
    Status(texto);
  }
  // A line of a run's report (the command lines run, the summary at its end).
  virtual void Relatar(const std::string& texto, TNivel nivel) {
    (void)nivel;
    Status(texto);
  }
  // A line for who asked for every detail (each file archived); the console shows it only
  // with its verbose switch.
  virtual void Detalhe(const std::string& texto) { Status(texto); }
  // A line of text with a proposed answer; nullopt when the user cancelled. A seam that cannot
  // ask takes the proposal.
  virtual std::optional<std::string> PerguntarTexto(const std::string& pergunta, const std::string& padrao) {
    (void)pergunta;
    return padrao;
  }
  // A question whose Sim trusts what nothing else vouches for (an SSH server's key seen for the
  // first time, its fingerprint in the question), so only a person at a window is asked, and
  // Sim must be chosen, never taken by default. A seam nobody watches (the console of an
  // unattended run, a service) answers Não without asking; so does this default.
  virtual bool PerguntarConfianca(const std::string& pergunta) {
    (void)pergunta;
    return false;
  }
};

// stderr/stdin. End of input answers No (Cancelar for three-way questions); OK boxes only print.
class TInteracaoConsole : public TInteracao {
 public:
  explicit TInteracaoConsole(bool mostrarProgresso = true);
  void Mensagem(const std::string& texto) override;
  void Erro(const std::string& texto) override;
  void Aviso(const std::string& texto) override;
  bool SimNao(const std::string& pergunta) override;
  TResposta SimNaoCancelar(const std::string& pergunta) override;
  std::string EscolherArquivoSalvar(const std::string& titulo, const std::string& inicial,
                                    const std::string& filtro) override;
  std::string EscolherPasta(const std::string& titulo, const std::string& inicial) override;
  void Status(const std::string& texto) override;
  void Progresso(int posicao, int maximo) override;
  void ProcessarMensagens() override {}
  // On a terminal the line is rewritten in place; otherwise (the journal, a pipe) a line at
  // most every intervalo, and the line that ends the work.
  void Andamento(const std::string& texto, int64_t feito, int64_t total) override;
  void Relatar(const std::string& texto, TNivel nivel) override;
  void Detalhe(const std::string& texto) override;
  void DefinirVerboso(bool verboso) { verboso_ = verboso; }
  // What the seam found at its start; tests set them.
  bool NoTerminal = false;  // standard error is a terminal
  bool NoJournal = false;   // standard error is the journal (JOURNAL_STREAM)
  std::chrono::milliseconds Intervalo{5000};
  // "pergunta [padrao]: "; an empty line takes padrao, the end of input cancels.
  std::optional<std::string> PerguntarTexto(const std::string& pergunta, const std::string& padrao) override;
  // Ends the line being rewritten in place before another line is written (also by a caller
  // that writes to the terminal itself, as tornafix's report on standard output).
  void FecharLinha();

 private:
  void Escrever(const std::string& texto, TNivel nivel);
  // Asks until the answer is yes or no (or cancel, comCancelar); the end of input is No, or
  // Cancelar where that may be answered.
  TResposta Responder(const std::string& pergunta, bool comCancelar);
  bool mostrarProgresso_;
  bool verboso_ = false;
  bool linhaAberta_ = false;
  std::chrono::steady_clock::time_point ultimoAndamento_{};
  std::string ultimoTextoAndamento_;  // the last progress line written off a terminal
  std::string ultimoStatus_;
};

// Shows nothing and takes the answer that changes nothing: No, Cancelar, no file, no text. For
// work that must not ask (drawing the windows' pictures).
class TInteracaoSilenciosa : public TInteracao {
 public:
  void Mensagem(const std::string&) override {}
  void Erro(const std::string&) override {}
  void Aviso(const std::string&) override {}
  bool SimNao(const std::string&) override { return false; }
  TResposta SimNaoCancelar(const std::string&) override { return TResposta::Cancelar; }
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

}  // namespace nutil
