// The scripted prompt seam of the tests.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Interacao.h"

namespace nutil {

// For tests: answers come from queues, everything asked or shown is recorded in order.
class TInteracaoRoteiro : public TInteracao {
 public:
  std::deque<bool> respostasSimNao;                       // empty queue answers No
  std::deque<TResposta> respostasTres;                    // empty queue answers Cancelar
  std::deque<std::string> respostasArquivo;               // empty queue answers "" (cancelled)
  std::deque<std::optional<std::string>> respostasTexto;  // empty queue answers nullopt (cancelled)
  std::deque<bool> respostasConfianca;                    // empty queue answers No
  std::vector<std::string> transcricao;                   // "Mensagem: ...", "Erro: ...", "SimNao: ..." ...
  std::vector<std::string> status;
  int bombeamentos = 0;
  int ultimoProgresso = -1;
  int maximoProgresso = 0;
  std::function<void()> aoBombear;  // optional, run on every ProcessarMensagens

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
  void ProcessarMensagens() override;
  std::optional<std::string> PerguntarTexto(const std::string& pergunta, const std::string& padrao) override;
  bool PerguntarConfianca(const std::string& pergunta) override;
  // How many entries of the transcript begin with prefixo.
  int Contar(const std::string& prefixo) const;
};

}  // namespace nutil
