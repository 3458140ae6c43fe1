// The run's side of its destinations: the list it walks, what it gives each destination while
// it sends, the copies tried again and the archives deleted from the working folder.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>

#include "backup/destinos/DestinoPasta.h"
#include "backup/run/Execucao.h"
#include "backup/run/RetencaoExecucao.h"
#include "common/Caminhos.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"

namespace velbrak {

namespace {

// What the run gives its destination number destino while it sends. A repetition (the copies
// tried again at the end of the run) keeps the failures apart and is never stopped between two
// files: the run looks at its stop once they are all done.
class TAmbienteDaExecucao final : public TAmbienteEnvio {
 public:
  TAmbienteDaExecucao(TExecucao& ex, size_t destino, TListaFalhas* falhasDaRepeticao = nullptr)
      : ex_(ex), destino_(destino), repeticao_(falhasDaRepeticao) {}

  const std::string& PastaTrabalho() const override { return ex_.Contexto().DirDestino; }
  nutil::TInteracao& Interacao() override { return ex_.Sessao().Interacao(); }
  bool Acompanhado() const override { return !ex_.Sessao().ModoAutomatico; }
  void VerificarInterrupcao() const override {
    if (!repeticao_) ex_.VerificarInterrupcao();
  }
  const nutil::TCancelamento& Cancelamento() const override { return ex_.Contexto().Cancelamento; }
  bool Pronto(const std::string& nome) const override { return ex_.Pronto(nome); }
  bool Completo(const std::string& nome) const override { return ex_.Completo(nome); }
  bool PodeSubstituir(const std::string& caminho, const std::string& nome, std::string& motivo) override {
    return ex_.PodeSubstituir(caminho, nome, motivo);
  }
  bool DoTrabalho(const std::string& endereco, int64_t tamanho, int64_t modificado) override {
    return ex_.Gravados().DoTrabalhoRemoto(endereco, {tamanho, modificado});
  }
  void TrocarNome(TNomeTrocado troca) override { ex_.TrocarNome(std::move(troca)); }
  void Entregue(const TEnvioArquivo& envio) override { ex_.RegistrarEntrega(destino_, envio); }
  void Falhou(TFalha falha) override { (repeticao_ ? *repeticao_ : ex_.Falhas).push_back(std::move(falha)); }

 private:
  TExecucao& ex_;
  size_t destino_;
  TListaFalhas* repeticao_;
};

// A destination the job asks for that this build cannot send to: its one failure says so.
class TDestinoIndisponivel final : public TDestinoSoEnvio {
 public:
  TDestinoIndisponivel(TPasso passo, std::string linha) : TDestinoSoEnvio(std::move(linha)), passo_(passo) {}

  TPasso Passo() const override { return passo_; }
  std::string Lugar() const override { return {}; }
  const TEndereco& Endereco() const override { return endereco_; }
  void Enviar(const TListaConjuntos&, TAmbienteEnvio& ambiente) override {
    ambiente.Falhou({passo_, "", Motivo()});
  }

 private:
  TPasso passo_;
  TEndereco endereco_;
};

}  // namespace

TListaDestinos DestinosDasPastas(TExecucao& ex) {
  TListaDestinos r;
  const auto linhas = DividirLinhas(ex.Sessao().Job.PastasDestino);
  for (size_t n = 0; n < std::max<size_t>(linhas.size(), 1); ++n)
    r.push_back(
        std::make_unique<TDestinoPasta>(n == 0 ? ex.Contexto().DirDestino : linhas[n], static_cast<int>(n)));
  return r;
}

TListaDestinos& TExecucao::Destinos() {
  if (destinos_) return *destinos_;
  if (passos_.Destinos) return destinos_.emplace(passos_.Destinos(*this));
  // A build without the delivery library: what the job asks beyond its folders fails clearly.
  TListaDestinos d = DestinosDasPastas(*this);
  if (sessao_.Job.EnviarPorFtp)
    d.push_back(std::make_unique<TDestinoIndisponivel>(TPasso::FTP,
                                                       "FTP: envio por FTP não disponível nesta versão."));
  if (sessao_.Job.EnviarS3)
    d.push_back(std::make_unique<TDestinoIndisponivel>(
        TPasso::S3, "S3: envio para armazenamento de objetos não disponível nesta versão."));
  if (sessao_.Job.EnviarPorEmail)
    d.push_back(std::make_unique<TDestinoIndisponivel>(
        TPasso::Email, "Email: envio de e-mail não disponível nesta versão."));
  return destinos_.emplace(std::move(d));
}

void TExecucao::RegistrarEntrega(size_t destino, const TEnvioArquivo& envio) {
  // The working folder holds the archive since it was written (and the job's record says so).
  if (destino == 0) return;
  Entregas.push_back({envio.Nome, destino, envio.Endereco});
  if (envio.Endereco.empty()) return;
  if (Destinos().at(destino)->NaMaquina()) RegistrarGravado(envio.Endereco);
  else RegistrarGravadoRemoto(envio.Endereco, {envio.Tamanho, envio.Modificado});
}

bool TExecucao::Entregue(const std::string& nome) const {
  return std::any_of(Entregas.begin(), Entregas.end(), [&](const TEntrega& e) { return e.Arquivo == nome; });
}

void TExecucao::EnviarPara(size_t destino, const TListaConjuntos& conjuntos) {
  TAmbienteDaExecucao ambiente(*this, destino);
  Destinos().at(destino)->Enviar(conjuntos, ambiente);
}

void TExecucao::CopiarDestinos(const TListaConjuntos& conjuntos) {
  for (size_t k = 0; k < Destinos().size(); ++k)
    if (Destinos()[k]->NaMaquina()) EnviarPara(k, conjuntos);
}

void TExecucao::Entregar(const TListaConjuntos& conjuntos) {
  CopiarDestinos(conjuntos);
  VerificarInterrupcao();  // retention never follows copies that were stopped
  ApagadosPelaRetencao = AplicarRetencao(*this, conjuntos);
  for (size_t k = 0; k < Destinos().size(); ++k) {
    if (Destinos()[k]->NaMaquina()) continue;
    VerificarInterrupcao();
    EnviarPara(k, conjuntos);
  }
}

void TExecucao::RepetirCopias(const TListaConjuntos& conjuntos) {
  (void)conjuntos;
  // Only failed copies can be tried again; the question says which.
  auto copias = [this] {
    std::vector<size_t> r;
    for (size_t k = 0; k < Falhas.size(); ++k)
      if (Falhas[k].Passo == TPasso::Copiar && Pronto(Falhas[k].Item)) r.push_back(k);
    return r;
  };
  for (;;) {
    const std::vector<size_t> pendentes = copias();
    if (pendentes.empty()) break;
    std::string alvos;
    std::set<int> linhas;
    for (size_t k : pendentes) linhas.insert(Falhas[k].Destino);
    for (int n : linhas) {
      if (!alvos.empty()) alvos += ", ";
      alvos += "[" + std::to_string(n) + "] " + Destinos().at(static_cast<size_t>(n))->Lugar();
    }
    bool copiar;
    {
      contexto_.PerguntandoCopias = true;
      struct TPergunta {
        std::atomic<bool>& f;
        ~TPergunta() { f = false; }
      } pergunta{contexto_.PerguntandoCopias};
      copiar = sessao_.Interacao().SimNao(
          TextoFalhas() + "\r\n\r\nCopiar de novo os arquivos que faltam para " + alvos + "?");
    }
    if (!copiar) break;
    std::vector<TFalha> restantes;
    for (size_t k = 0; k < Falhas.size(); ++k) {
      const TFalha& f = Falhas[k];
      if (f.Passo != TPasso::Copiar || !Pronto(f.Item)) {
        restantes.push_back(f);
        continue;
      }
      // The copy of that one archive again; a copy that fails again keeps its first line.
      TListaFalhas deNovo;
      TAmbienteDaExecucao ambiente(*this, static_cast<size_t>(f.Destino), &deNovo);
      Destinos().at(static_cast<size_t>(f.Destino))->Enviar({TBackupFile{{}, {f.Item}, ""}}, ambiente);
      if (!deNovo.empty()) restantes.push_back(f);
    }
    Falhas = std::move(restantes);
    // The user stopped the run during these copies: nothing more is asked.
    VerificarInterrupcao();
  }
}

void TExecucao::AvisarPorEmail(const std::string& assunto, const std::string& corpo) {
  if (!passos_.AvisarPorEmail) throw std::runtime_error("envio de e-mail não disponível nesta versão.");
  passos_.AvisarPorEmail(sessao_, assunto, corpo);
}

void TExecucao::ApagarLocais(const TListaConjuntos& conjuntos) {
  for (const auto& c : conjuntos)
    for (const auto& nome : c.FileBackup) {
      if (!Pronto(nome)) continue;
      if (!Entregue(nome)) {
        const std::string linha =
            "Não apagado: " + contexto_.DirDestino + nome +
            " é a única cópia completa (nenhuma outra pasta, FTP ou e-mail a recebeu inteira).";
        Falhar(TPasso::Deletar, nome, linha);
        if (!sessao_.ModoAutomatico) sessao_.Interacao().Mensagem(linha);
        else if (!ResumoFinal) sessao_.Interacao().Status(linha);
        continue;
      }
      plataforma::ApagarArquivo(contexto_.DirDestino + nome);
    }
}

}  // namespace velbrak
