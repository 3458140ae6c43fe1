// The scripted prompt seam of the tests: queued answers, a transcript of everything asked.
#include "suporte/InteracaoRoteiro.h"

namespace nutil {

namespace {

// The next queued answer, taken off its queue; padrao when none is left.
template <typename T, typename U>
T Proxima(std::deque<T>& fila, U padrao) {
  if (fila.empty()) return T(std::move(padrao));
  T r = std::move(fila.front());
  fila.pop_front();
  return r;
}

}  // namespace

void InteracaoRoteiro::Mensagem(const std::string& texto) { transcricao.push_back("Mensagem: " + texto); }
void InteracaoRoteiro::Erro(const std::string& texto) { transcricao.push_back("Erro: " + texto); }
void InteracaoRoteiro::Aviso(const std::string& texto) { transcricao.push_back("Aviso: " + texto); }

bool InteracaoRoteiro::SimNao(const std::string& pergunta) {
  const bool r = Proxima(respostasSimNao, false);
  transcricao.push_back("SimNao: " + pergunta + (r ? " -> Sim" : " -> Nao"));
  return r;
}

Resposta InteracaoRoteiro::SimNaoCancelar(const std::string& pergunta) {
  const Resposta r = Proxima(respostasTres, Resposta::Cancelar);
  transcricao.push_back("SimNaoCancelar: " + pergunta +
                        (r == Resposta::Sim   ? " -> Sim"
                         : r == Resposta::Nao ? " -> Nao"
                                              : " -> Cancelar"));
  return r;
}

std::string InteracaoRoteiro::EscolherArquivoSalvar(const std::string& titulo, const std::string& inicial,
                                                    const std::string& filtro) {
  (void)inicial;
  (void)filtro;
  const std::string r = Proxima(respostasArquivo, "");
  transcricao.push_back("Arquivo: " + titulo + " -> " + r);
  return r;
}

std::string InteracaoRoteiro::EscolherPasta(const std::string& titulo, const std::string& inicial) {
  (void)inicial;
  const std::string r = Proxima(respostasArquivo, "");
  transcricao.push_back("Pasta: " + titulo + " -> " + r);
  return r;
}

std::optional<std::string> InteracaoRoteiro::PerguntarTexto(const std::string& pergunta,
                                                            const std::string& padrao) {
  const std::optional<std::string> r = Proxima(respostasTexto, std::nullopt);
  transcricao.push_back("Texto: " + pergunta + " [" + padrao + "] -> " + (r ? *r : "(cancelado)"));
  return r;
}

void InteracaoRoteiro::Status(const std::string& texto) { status.push_back(texto); }

void InteracaoRoteiro::Progresso(int posicao, int maximo) {
  ultimoProgresso = posicao;
  maximoProgresso = maximo;
}

void InteracaoRoteiro::ProcessarMensagens() {
  ++bombeamentos;
  if (aoBombear) aoBombear();
}

int InteracaoRoteiro::Contar(const std::string& prefixo) const {
  int n = 0;
  for (const auto& t : transcricao)
    if (t.rfind(prefixo, 0) == 0) ++n;
  return n;
}

}  // namespace nutil
