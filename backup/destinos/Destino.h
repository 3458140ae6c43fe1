// The places a run's archives go to, behind one interface (as restic's backends are): the
// folders of this machine, a server's folder over FTP, FTPS, FTPES or SFTP, e-mail. The run
// walks the job's list of them in order and records where each archive went; retention asks a
// folder what it holds and removes what the job wrote there; a restore lists a destination and
// fetches a file from it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backup/conjuntos/Conjuntos.h"
#include "backup/conjuntos/Falha.h"
#include "backup/destinos/Endereco.h"
#include "common/Cancelamento.h"
#include "common/Interacao.h"

namespace velbrak {

// A file as a destination holds it.
struct TArquivoNoDestino {
  std::string Nome;
  int64_t Tamanho = -1;  // bytes; -1 when the destination does not tell
  // Nanoseconds since 1970 for a file of this machine, the server's seconds on a server; -1
  // when the destination does not tell.
  int64_t Modificado = -1;
  bool Regular = true;  // a plain file, not a folder, a link or a device
};

// An archive that could not take the name its mask made: where, the name it took instead and
// why (a file of that name the job did not write, or a new archive that is not complete).
struct TNomeTrocado {
  std::string Planejado;
  std::string Final;
  std::string Onde;  // the folders or the server where the other name was needed
  std::string Motivo;
};

// One archive (or volume) of the run that reached a destination whole.
struct TEnvioArquivo {
  std::string Nome;  // its name in the working folder
  // Where it can be found again: its path in a folder of this machine, its address on a server
  // (the destination's address and the name it took there); empty where it cannot (a mailbox).
  std::string Endereco;
  // Its size and time as a server tells them after the upload; -1 where the destination does
  // not tell them (the run reads a local file's own).
  int64_t Tamanho = -1;
  int64_t Modificado = -1;
};

// What the run gives a destination while it sends: where the archives are, the prompt seam,
// the run's stop, what the run knows of its archives and the job's record of what it wrote
// where; and where each file's result goes as soon as it is known.
class TAmbienteEnvio {
 public:
  virtual ~TAmbienteEnvio() = default;
  // The working folder, with its "/": the archives are there.
  virtual const std::string& PastaTrabalho() const = 0;
  virtual nutil::TInteracao& Interacao() = 0;
  // Someone follows the run (not an unattended one): a question of trust may be asked.
  virtual bool Acompanhado() const = 0;
  // Raises the run's stop when it was asked for.
  virtual void VerificarInterrupcao() const = 0;
  // The run's cancel token: a transfer asks it at every block and ends when the run stops.
  virtual const nutil::TCancelamento& Cancelamento() const = 0;
  // The archive (or volume) nome was written whole by this run.
  virtual bool Pronto(const std::string& nome) const = 0;
  // It holds every entry and source of its set: only such an archive replaces one of its name.
  virtual bool Completo(const std::string& nome) const = 0;
  // Whether the file at caminho (in a folder of this machine) may be replaced by the archive
  // nome: there is none, or the job wrote it, nobody changed it since and nome is complete.
  // motivo: why not.
  virtual bool PodeSubstituir(const std::string& caminho, const std::string& nome, std::string& motivo) = 0;
  // Whether the file at this address on a server, with the size and time the server tells now,
  // is one the job wrote and nobody changed since.
  virtual bool DoTrabalho(const std::string& endereco, int64_t tamanho, int64_t modificado) = 0;
  // An archive took another name at the destination than its own (said on the status line).
  virtual void TrocarNome(TNomeTrocado troca) = 0;
  // A file's result: it arrived whole (the run records where it went, and adds it to the job's
  // record of what it wrote), or a failure with the line the user reads.
  virtual void Entregue(const TEnvioArquivo& envio) = 0;
  virtual void Falhou(TFalha falha) = 0;
};

class TDestino {
 public:
  virtual ~TDestino() = default;

  // The step its failures are recorded under (Copiar, FTP, Email).
  virtual TPasso Passo() const = 0;
  // The place as the summary and the history name it: "/mnt/copia/", "sftp://h:22/~/diario/",
  // "email".
  virtual std::string Lugar() const = 0;
  // Its address, read once from the job.
  virtual const TEndereco& Endereco() const = 0;
  // A folder of this machine: the run copies to these before anything leaves the machine, and
  // retention keeps them.
  virtual bool NaMaquina() const = 0;
  // Whether it holds files that can be listed, fetched and removed again (a mailbox does not).
  virtual bool Guarda() const = 0;
  // A file of a name there is replaced in one step, never missing in between.
  virtual bool SubstituicaoAtomica() const = 0;

  // Sends the sets' archives that the run wrote whole, in list order, each under its name (or
  // the next free one, where a file the job may not replace holds it). Each file's result
  // reaches the run through ambiente as soon as it is known; nothing else is shown. Throws
  // only the run's stop.
  virtual void Enviar(const TListaConjuntos& conjuntos, TAmbienteEnvio& ambiente) = 0;
  // The files it holds. Throws std::runtime_error with the reason when it cannot tell.
  virtual std::vector<TArquivoNoDestino> Listar() = 0;
  // The file of that name: nullopt when there is none (or when the destination cannot tell).
  virtual std::optional<TArquivoNoDestino> Consultar(const std::string& nome) = 0;
  // Removes the file of that name; false with the reason.
  virtual bool Apagar(const std::string& nome, std::string& motivo) = 0;
  // Fetches the file of that name into arquivo, written whole under a temporary name and then
  // renamed (an earlier file of that name is replaced). Throws std::runtime_error.
  virtual void Baixar(const std::string& nome, const std::string& arquivo) = 0;
};

// A destination that keeps nothing that can be read again, as a mailbox: listing and fetching
// throw motivo, a file is never found, removing removes nothing.
class TDestinoSoEnvio : public TDestino {
 public:
  explicit TDestinoSoEnvio(std::string motivo) : motivo_(std::move(motivo)) {}

  bool NaMaquina() const override { return false; }
  bool Guarda() const override { return false; }
  bool SubstituicaoAtomica() const override { return false; }
  std::vector<TArquivoNoDestino> Listar() override;
  std::optional<TArquivoNoDestino> Consultar(const std::string& nome) override;
  bool Apagar(const std::string& nome, std::string& motivo) override;
  void Baixar(const std::string& nome, const std::string& arquivo) override;

 protected:
  const std::string& Motivo() const { return motivo_; }

 private:
  std::string motivo_;
};

// The destinations of a run, in the order it walks them.
using TListaDestinos = std::vector<std::unique_ptr<TDestino>>;

// The sets with only the names the run wrote whole: an older file of the same name is never
// sent as if it were new.
TListaConjuntos SoProntos(const TListaConjuntos& conjuntos, const TAmbienteEnvio& ambiente);

}  // namespace velbrak
