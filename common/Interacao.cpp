// The console prompt seam and the global seam.
#include "common/Interacao.h"

#include <cstdio>
#include <iostream>

#include "common/Texto.h"

namespace nutil {

namespace {

bool LerLinha(std::string& linha) {
  if (!std::getline(std::cin, linha)) return false;
  while (!linha.empty() && (linha.back() == '\r' || linha.back() == '\n')) linha.pop_back();
  return true;
}

Interacao* gInteracao = nullptr;

}  // namespace

void InteracaoConsole::Mensagem(const std::string& texto) { std::cerr << texto << std::endl; }
void InteracaoConsole::Erro(const std::string& texto) { std::cerr << "Erro: " << texto << std::endl; }
void InteracaoConsole::Aviso(const std::string& texto) { std::cerr << "Aviso: " << texto << std::endl; }

bool InteracaoConsole::SimNao(const std::string& pergunta) {
  for (;;) {
    std::cerr << pergunta << " [s/n] " << std::flush;
    std::string r;
    if (!LerLinha(r)) {
      std::cerr << "n" << std::endl;
      return false;
    }
    r = MinusculasAscii(r);
    if (r == "s" || r == "sim" || r == "y" || r == "yes") return true;
    if (r == "n" || r == "nao" || r == "não" || r == "no") return false;
  }
}

Resposta InteracaoConsole::SimNaoCancelar(const std::string& pergunta) {
  for (;;) {
    std::cerr << pergunta << " [s/n/c] " << std::flush;
    std::string r;
    if (!LerLinha(r)) {
      std::cerr << "c" << std::endl;
      return Resposta::Cancelar;
    }
    r = MinusculasAscii(r);
    if (r == "s" || r == "sim" || r == "y" || r == "yes") return Resposta::Sim;
    if (r == "n" || r == "nao" || r == "não" || r == "no") return Resposta::Nao;
    if (r == "c" || r == "cancelar" || r == "cancel") return Resposta::Cancelar;
  }
}

std::string InteracaoConsole::EscolherArquivoSalvar(const std::string& titulo, const std::string& inicial,
                                                    const std::string& filtro) {
  (void)filtro;
  std::cerr << titulo << (inicial.empty() ? "" : " [" + inicial + "]") << ": " << std::flush;
  std::string r;
  if (!LerLinha(r)) return {};
  return r.empty() ? inicial : r;
}

std::string InteracaoConsole::EscolherPasta(const std::string& titulo, const std::string& inicial) {
  return EscolherArquivoSalvar(titulo, inicial, {});
}

std::optional<std::string> InteracaoConsole::PerguntarTexto(const std::string& pergunta,
                                                           const std::string& padrao) {
  std::cerr << pergunta << " [" << padrao << "]: " << std::flush;
  std::string r;
  if (!LerLinha(r)) {
    std::cerr << std::endl;
    return std::nullopt;
  }
  return r.empty() ? padrao : r;
}

void InteracaoConsole::Status(const std::string& texto) {
  if (texto == ultimoStatus_ || texto.empty()) return;
  ultimoStatus_ = texto;
  std::cerr << texto << std::endl;
}

void InteracaoConsole::Progresso(int posicao, int maximo) {
  if (!mostrarProgresso_ || maximo <= 0) return;
  int pct = static_cast<int>(static_cast<long long>(posicao) * 100 / maximo);
  // One line per tenth keeps logs of unattended runs short.
  if (pct / 10 == ultimoPercentual_ / 10 && ultimoPercentual_ >= 0) return;
  ultimoPercentual_ = pct;
  std::cerr << pct << "%" << std::endl;
}

Interacao& InteracaoGlobal() {
  static InteracaoConsole padrao;
  return gInteracao ? *gInteracao : padrao;
}

void DefinirInteracaoGlobal(Interacao* interacao) { gInteracao = interacao; }

void MostrarMensagem(const std::string& Texto) { InteracaoGlobal().Mensagem(Texto); }

}  // namespace nutil
