// The scripted prompt seam of the tests: queued answers, a transcript of everything asked.
#include "suporte/InteracaoRoteiro.h"

namespace nutil {

namespace {

// The next queued answer, taken off its queue; padrao when none is left.
template <typename T, typename U>
T Proxima(std::deque<T>& fila, U padrao) {
  // The fallback has its own type U, so callers can pass "" or std::nullopt; it turns into a T
  // only here.
  if (fila.empty()) return T(std::move(padrao));
  // The value is moved into its own object because pop_front destroys the front element.
  T r = std::move(fila.front());
  fila.pop_front();
  return r;
}

}  // namespace

void TInteracaoRoteiro::Mensagem(const std::string& texto) { transcricao.push_back("Mensagem: " + texto); }
void TInteracaoRoteiro::Erro(const std::string& texto) { transcricao.push_back("Erro: " + texto); }
void TInteracaoRoteiro::Aviso(const std::string& texto) { transcricao.push_back("Aviso: " + texto); }

bool TInteracaoRoteiro::SimNao(const std::string& pergunta) {
  const bool r = Proxima(respostasSimNao, false);
  // Logged after the answer is taken, so question and reply share one entry: "Apagar?" with no
  // queued answer gives "SimNao: Apagar? -> Nao".
  transcricao.push_back("SimNao: " + pergunta + (r ? " -> Sim" : " -> Nao"));
  return r;
}

TResposta TInteracaoRoteiro::SimNaoCancelar(const std::string& pergunta) {
  const TResposta r = Proxima(respostasTres, TResposta::Cancelar);
  transcricao.push_back("SimNaoCancelar: " + pergunta +
                        (r == TResposta::Sim   ? " -> Sim"
                         : r == TResposta::Nao ? " -> Nao"
                                               : " -> Cancelar"));
  return r;
}

std::string TInteracaoRoteiro::EscolherArquivoSalvar(const std::string& titulo, const std::string& inicial,
                                                     const std::string& filtro) {
  (void)inicial;
  (void)filtro;
  // EscolherPasta takes from this same queue, so file and folder answers must be queued in the
  // order the prompts will come.
  std::string r = Proxima(respostasArquivo, "");
  transcricao.push_back("Arquivo: " + titulo + " -> " + r);
  return r;
}

std::string TInteracaoRoteiro::EscolherPasta(const std::string& titulo, const std::string& inicial) {
  (void)inicial;
  std::string r = Proxima(respostasArquivo, "");
  transcricao.push_back("Pasta: " + titulo + " -> " + r);
  return r;
}

std::optional<std::string> TInteracaoRoteiro::PerguntarTexto(const std::string& pergunta,
                                                             const std::string& padrao) {
  // padrao is only logged, never returned. A queued "" counts as an answer, unlike nullopt, which
  // is logged as "(cancelado)".
  std::optional<std::string> r = Proxima(respostasTexto, std::nullopt);
  transcricao.push_back("Texto: " + pergunta + " [" + padrao + "] -> " + (r ? *r : "(cancelado)"));
  return r;
}

bool TInteracaoRoteiro::PerguntarConfianca(const std::string& pergunta) {
  const bool r = Proxima(respostasConfianca, false);
  transcricao.push_back("Confianca: " + pergunta + (r ? " -> Sim" : " -> Nao"));
  return r;
}

// Kept out of transcricao, so Contar does not see status texts.
void TInteracaoRoteiro::Status(const std::string& texto) { status.push_back(texto); }

void TInteracaoRoteiro::Progresso(int posicao, int maximo) {
  // Each call overwrites the last pair; no history is kept.
  ultimoProgresso = posicao;
  maximoProgresso = maximo;
}

void TInteracaoRoteiro::ProcessarMensagens() {
  // Counted before the callback, so aoBombear already sees 1 during the first call.
  ++bombeamentos;
  if (aoBombear) aoBombear();
}

int TInteracaoRoteiro::Contar(const std::string& prefixo) const {
  int n = 0;
  // rfind from position 0 can match only at the start. The prefix "SimNao" also counts
  // "SimNaoCancelar: " entries, while "SimNao:" does not; an empty prefix counts every entry.
  for (const auto& t : transcricao)
    if (t.rfind(prefixo, 0) == 0) ++n;
  return n;
}

}  // namespace nutil
