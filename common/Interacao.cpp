// The console prompt seam and the global seam.
#include "common/Interacao.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace nutil {

namespace {

// Talks to the user through standard error and reads answers from standard input. Messages,
// warnings, errors, status and log-style progress all end in Escrever, which splits the text into
// lines and adds journal priorities. On a terminal, Andamento instead rewrites one line and leaves
// it open in linhaAberta_, so Escrever and the prompts call FecharLinha before they print. The
// prompts read through LerLinha, and each has its own result for the end of input.
bool LerLinha(std::string& linha) {
  // Fails only when the input ends with nothing read; a last line without a line break still
  // counts as an answer.
  if (!std::getline(std::cin, linha)) return false;
  while (!linha.empty() && (linha.back() == '\r' || linha.back() == '\n')) linha.pop_back();
  return true;
}

}  // namespace

TInteracaoConsole::TInteracaoConsole(bool mostrarProgresso)
    : NoTerminal(plataforma::SaidaErroEhTerminal()),
      NoJournal(plataforma::SaidaErroEhJournal()),
      mostrarProgresso_(mostrarProgresso) {}

// Ends a progress line left open by Andamento, so that the next text does not run on from it; does
// nothing when none is open.
void TInteracaoConsole::FecharLinha() {
  if (!linhaAberta_) return;
  linhaAberta_ = false;
  std::cerr << "\n";
}

void TInteracaoConsole::Escrever(const std::string& texto, TNivel nivel) {
  FecharLinha();
  // Every line of the text is an entry of the journal: each one carries the priority.
  const char* prefixo = !NoJournal ? "" : nivel == TNivel::Erro ? "<3>" : nivel == TNivel::Aviso ? "<4>" : "";
  std::string saida;
  size_t i = 0;
  for (;;) {
    size_t f = texto.find_first_of("\r\n", i);
    std::string l = texto.substr(i, f == std::string::npos ? std::string::npos : f - i);
    // Empty pieces between breaks are dropped, so "a\r\nb" gives two lines, not three. The last
    // piece is written even when empty: an empty text prints a blank line.
    if (!l.empty() || f == std::string::npos) saida += prefixo + l + "\n";
    if (f == std::string::npos) break;
    i = f + 1;
  }
  std::cerr << saida << std::flush;
}

void TInteracaoConsole::Mensagem(const std::string& texto) { Escrever(texto, TNivel::Info); }
void TInteracaoConsole::Erro(const std::string& texto) { Escrever("Erro: " + texto, TNivel::Erro); }
void TInteracaoConsole::Aviso(const std::string& texto) { Escrever("Aviso: " + texto, TNivel::Aviso); }
void TInteracaoConsole::Relatar(const std::string& texto, TNivel nivel) { Escrever(texto, nivel); }
void TInteracaoConsole::Detalhe(const std::string& texto) {
  if (verboso_) Escrever(texto, TNivel::Info);
}

void TInteracaoConsole::Andamento(const std::string& texto, int64_t feito, int64_t total) {
  if (!mostrarProgresso_ || texto.empty()) return;
  const auto agora = std::chrono::steady_clock::now();
  // With a total of zero or less the end is unknown, and no report counts as the last.
  const bool fim = total > 0 && feito >= total;
  if (NoTerminal) {
    // Rewritten in place, at most ten times a second.
    if (!fim && linhaAberta_ && agora - ultimoAndamento_ < std::chrono::milliseconds(100)) return;
    ultimoAndamento_ = agora;
    // Erasing to the end of the line keeps the tail of a longer earlier text from showing.
    std::cerr << "\r\033[K" << texto << std::flush;
    linhaAberta_ = true;
    return;
  }
  // A work's first report starts the clock: work that ends within the interval gets only its
  // final line.
  if (!fim && ultimoAndamento_ == std::chrono::steady_clock::time_point{}) {
    ultimoAndamento_ = agora;
    return;
  }
  if (!fim && agora - ultimoAndamento_ < Intervalo) return;
  // Work that stands still (a tool that says nothing for a while), or whose end is told
  // twice, gets no second line alike.
  if (texto == ultimoTextoAndamento_) return;
  // The zero time point means no work is under way, so the first report of the next work starts a
  // new interval.
  ultimoAndamento_ = fim ? std::chrono::steady_clock::time_point{} : agora;
  ultimoTextoAndamento_ = texto;
  Escrever(texto, TNivel::Info);
}

bool TInteracaoConsole::SimNao(const std::string& pergunta) {
  return Responder(pergunta, false) == TResposta::Sim;
}

TResposta TInteracaoConsole::SimNaoCancelar(const std::string& pergunta) { return Responder(pergunta, true); }

// Asks again until the answer is recognised; "c" counts only when comCancelar is set.
TResposta TInteracaoConsole::Responder(const std::string& pergunta, bool comCancelar) {
  for (;;) {
    FecharLinha();
    std::cerr << pergunta << (comCancelar ? " [s/n/c] " : " [s/n] ") << std::flush;
    std::string r;
    // At the end of input asking again would loop forever, so the most cautious answer is taken
    // and echoed.
    if (!LerLinha(r)) {
      std::cerr << (comCancelar ? "c" : "n") << std::endl;
      return comCancelar ? TResposta::Cancelar : TResposta::Nao;
    }
    r = MinusculasAscii(r);
    if (r == "s" || r == "sim" || r == "y" || r == "yes") return TResposta::Sim;
    if (r == "n" || r == "nao" || r == "não" || r == "no") return TResposta::Nao;
    if (comCancelar && (r == "c" || r == "cancelar" || r == "cancel")) return TResposta::Cancelar;
  }
}

std::string TInteracaoConsole::EscolherArquivoSalvar(const std::string& titulo, const std::string& inicial,
                                                     const std::string& filtro) {
  (void)filtro;
  FecharLinha();
  std::cerr << titulo << (inicial.empty() ? "" : " [" + inicial + "]") << ": " << std::flush;
  std::string r;
  // End of input gives an empty name, while a bare Enter accepts inicial.
  if (!LerLinha(r)) return {};
  return r.empty() ? inicial : r;
}

std::string TInteracaoConsole::EscolherPasta(const std::string& titulo, const std::string& inicial) {
  return EscolherArquivoSalvar(titulo, inicial, {});
}

std::optional<std::string> TInteracaoConsole::PerguntarTexto(const std::string& pergunta,
                                                             const std::string& padrao) {
  FecharLinha();
  std::cerr << pergunta << " [" << padrao << "]: " << std::flush;
  std::string r;
  // nullopt sets the end of input apart from a bare Enter, which gives padrao.
  if (!LerLinha(r)) {
    std::cerr << std::endl;
    return std::nullopt;
  }
  return r.empty() ? padrao : r;
}

void TInteracaoConsole::Status(const std::string& texto) {
  // Only the last text is remembered: A, A, B, A prints A, B, A.
  if (texto == ultimoStatus_ || texto.empty()) return;
  ultimoStatus_ = texto;
  Escrever(texto, TNivel::Info);
}

// A bare percentage says nothing in a log: the console shows the labelled Andamento lines.
void TInteracaoConsole::Progresso(int posicao, int maximo) {
  (void)posicao;
  (void)maximo;
}

}  // namespace nutil
