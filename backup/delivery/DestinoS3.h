// The job's folder in a bucket of S3-compatible object storage as a destination of the run
// (the "Armazenamento de objetos (S3)" group of the "FTP " page): each archive goes up whole as
// one object below the prefix, or not at all (ClienteS3.h), and the bucket keeps the job's
// newest runs when the job keeps a number of them (RetencaoS3.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backup/delivery/ClienteS3.h"
#include "backup/destinos/Destino.h"

namespace velbrak {

class TSessaoBackup;
struct TJob;

// The client's settings from the job's fields and the installation's certificate authority.
entrega::TConfiguracaoS3 ConfiguracaoS3DoJob(const TJob& job, const std::string& arquivoCA);

// "s3://host:porta/bucket/prefixo/": where the job's objects are, as the summary, the history
// and the job's record of what it wrote name them.
std::string LugarS3(const entrega::TConfiguracaoS3& c);

// Why the job's settings cannot be used, or "": an address the client cannot read, no bucket,
// no key, or an address over plain http to a host that is neither this machine nor one the
// installation trusts (the archives and the signed requests would cross the network in clear).
std::string RecusaS3(const entrega::TConfiguracaoS3& c, const std::vector<std::string>& semTLSPermitidos,
                     const std::string& origemConfiguracao);

class TDestinoS3 final : public TDestino {
 public:
  // The bucket of the session's job. grupoInteiro: whether the run made a whole new group of
  // archives as far as the steps before the deliveries tell (retention in the bucket needs
  // it; none: nothing is ever deleted there). apagados: where the objects deleted by retention
  // are added (their addresses), for the run's summary.
  explicit TDestinoS3(TSessaoBackup& sessao, std::function<bool()> grupoInteiro = {},
                      std::vector<std::string>* apagados = nullptr);
  ~TDestinoS3() override;

  TPasso Passo() const override { return TPasso::S3; }
  std::string Lugar() const override { return lugar_; }
  const TEndereco& Endereco() const override { return endereco_; }
  bool NaMaquina() const override { return false; }
  bool Guarda() const override { return true; }
  // An object of a name is replaced only once its new upload completes.
  bool SubstituicaoAtomica() const override { return true; }

  // First the multipart uploads an earlier run of the job left open (killed) are aborted;
  // then each archive the run wrote whole goes up under its name, or the next free one where
  // an object the job may not replace holds it; then retention in the bucket. A failure is the
  // server's own words after "S3: " and the archive's name.
  void Enviar(const TListaConjuntos& conjuntos, TAmbienteEnvio& ambiente) override;
  // The objects of the job's folder (not those of folders below it).
  std::vector<TArquivoNoDestino> Listar() override;
  std::optional<TArquivoNoDestino> Consultar(const std::string& nome) override;
  bool Apagar(const std::string& nome, std::string& motivo) override;
  void Baixar(const std::string& nome, const std::string& arquivo) override;

 private:
  // The client, made once; throws TErroS3 with the reason the settings cannot be used.
  entrega::TClienteS3& Cliente();
  void AbortarEnviosDoTrabalho(TAmbienteEnvio& ambiente);
  // The object of that name; throws TErroS3 when the bucket cannot tell.
  std::optional<TArquivoNoDestino> Estado(const std::string& nome);
  // The names a set's archive and volumes take in the bucket (NomesNoServidor of FTP): empty
  // when none fits. Throws TErroS3 when the bucket cannot tell what it holds.
  std::vector<std::string> NomesNoBucket(const TBackupFile& conjunto, TAmbienteEnvio& ambiente);
  bool EnviarConjunto(const TBackupFile& conjunto, TAmbienteEnvio& ambiente,
                      std::vector<entrega::TObjetoS3>& enviados);
  void Reter(const TListaConjuntos& conjuntos, bool todosEnviados,
             const std::vector<entrega::TObjetoS3>& enviados, TAmbienteEnvio& ambiente);

  TSessaoBackup& sessao_;
  std::function<bool()> grupoInteiro_;
  std::vector<std::string>* apagados_;
  entrega::TConfiguracaoS3 config_;
  std::string recusa_;  // why the settings cannot be used; "" when they can
  std::string origemConfiguracao_;
  std::string lugar_;
  TEndereco endereco_;
  std::unique_ptr<entrega::TClienteS3> cliente_;
  std::function<void(int64_t, int64_t)> andamento_;  // the progress of the upload in progress
};

}  // namespace velbrak
