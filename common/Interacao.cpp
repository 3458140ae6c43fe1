// The console and scripted prompt seams.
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

void InteracaoRoteiro::Mensagem(const std::string& texto) { transcricao.push_back("Mensagem: " + texto); }
void InteracaoRoteiro::Erro(const std::string& texto) { transcricao.push_back("Erro: " + texto); }
void InteracaoRoteiro::Aviso(const std::string& texto) { transcricao.push_back("Aviso: " + texto); }

bool InteracaoRoteiro::SimNao(const std::string& pergunta) {
  bool r = false;
  if (!respostasSimNao.empty()) {
    r = respostasSimNao.front();
    respostasSimNao.pop_front();
  }
  transcricao.push_back("SimNao: " + pergunta + (r ? " -> Sim" : " -> Nao"));
  return r;
}

Resposta InteracaoRoteiro::SimNaoCancelar(const std::string& pergunta) {
  Resposta r = Resposta::Cancelar;
  if (!respostasTres.empty()) {
    r = respostasTres.front();
    respostasTres.pop_front();
  }
  transcricao.push_back("SimNaoCancelar: " + pergunta +
                        (r == Resposta::Sim ? " -> Sim" : r == Resposta::Nao ? " -> Nao" : " -> Cancelar"));
  return r;
}

std::string InteracaoRoteiro::EscolherArquivoSalvar(const std::string& titulo, const std::string& inicial,
                                                    const std::string& filtro) {
  (void)inicial;
  (void)filtro;
  std::string r;
  if (!respostasArquivo.empty()) {
    r = respostasArquivo.front();
    respostasArquivo.pop_front();
  }
  transcricao.push_back("Arquivo: " + titulo + " -> " + r);
  return r;
}

std::string InteracaoRoteiro::EscolherPasta(const std::string& titulo, const std::string& inicial) {
  (void)inicial;
  std::string r;
  if (!respostasArquivo.empty()) {
    r = respostasArquivo.front();
    respostasArquivo.pop_front();
  }
  transcricao.push_back("Pasta: " + titulo + " -> " + r);
  return r;
}

std::optional<std::string> InteracaoRoteiro::PerguntarTexto(const std::string& pergunta,
                                                            const std::string& padrao) {
  std::optional<std::string> r;
  if (!respostasTexto.empty()) {
    r = respostasTexto.front();
    respostasTexto.pop_front();
  }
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

Interacao& InteracaoGlobal() {
  static InteracaoConsole padrao;
  return gInteracao ? *gInteracao : padrao;
}

void DefinirInteracaoGlobal(Interacao* interacao) { gInteracao = interacao; }

void MostrarMensagem(const std::string& Texto) { InteracaoGlobal().Mensagem(Texto); }

}  // namespace nutil
