// What a run gives a destination while it sends, played by a test: it says which archives are
// ready and complete and which files may be replaced, and keeps every result it hears.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backup/destinos/Destino.h"
#include "suporte/InteracaoRoteiro.h"

namespace teste {

class AmbienteEnvio : public velbrak::TAmbienteEnvio {
 public:
  explicit AmbienteEnvio(std::string pasta) : pasta_(std::move(pasta)) {}

  const std::string& PastaTrabalho() const override { return pasta_; }
  nutil::TInteracao& Interacao() override { return ui; }
  bool Acompanhado() const override { return acompanhado; }
  void VerificarInterrupcao() const override { ++verificacoes; }
  const nutil::TCancelamento& Cancelamento() const override { return cancelamento; }
  bool Pronto(const std::string& nome) const override { return prontos.count(nome) != 0; }
  bool Completo(const std::string& nome) const override { return completos.count(nome) != 0; }
  bool PodeSubstituir(const std::string& caminho, const std::string&, std::string& motivo) override {
    if (!alheios.count(caminho)) return true;
    motivo = caminho + " não é deste trabalho";
    return false;
  }
  bool DoTrabalho(const std::string& endereco, int64_t tamanho, int64_t modificado) override {
    auto it = remotos.find(endereco);
    return it != remotos.end() && it->second == std::make_pair(tamanho, modificado);
  }
  void TrocarNome(velbrak::TNomeTrocado troca) override { trocas.push_back(std::move(troca)); }
  void Entregue(const velbrak::TEnvioArquivo& envio) override {
    entregues.push_back(envio);
    if (!envio.Endereco.empty() && envio.Endereco[0] != '/')
      remotos[envio.Endereco] = {envio.Tamanho, envio.Modificado};
  }
  void Falhou(velbrak::TFalha falha) override { falhas.push_back(std::move(falha)); }

  nutil::TInteracaoRoteiro ui;
  bool acompanhado = false;
  std::set<std::string> prontos, completos;
  std::set<std::string> alheios;  // local paths the job may not replace
  // The job's record of its files on servers: address -> size and time, kept as they arrive.
  std::map<std::string, std::pair<int64_t, int64_t>> remotos;
  mutable int verificacoes = 0;
  nutil::TCancelamento cancelamento;
  std::vector<velbrak::TEnvioArquivo> entregues;
  std::vector<velbrak::TNomeTrocado> trocas;
  velbrak::TListaFalhas falhas;

 private:
  std::string pasta_;
};

}  // namespace teste
