// The ZIP archiver of a run: one archive per backup set in the working folder, written by the
// built-in writer (zip/) under a temporary name and given its final name once it is whole. It
// knows of the run only what its options and its state hand it: the job's choices for the
// archives, and the places where the run keeps its failures, hears its progress and names its
// archives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "backup/conjuntos/Conjuntos.h"
#include "backup/conjuntos/Falha.h"
#include "backup/run/Arquivador.h"
#include "backup/run/ZipEmCurso.h"
#include "common/Cancelamento.h"
#include "common/Interacao.h"
#include "zip/zipw.h"

namespace velbrak {

// What the job chooses for its ZIP archives.
struct TOpcoesZip {
  // An archive that would grow past it is written as X.z01, X.z02, ..., X.zip; 0 never splits.
  uint64_t LimiteVolume = zipw::kDefaultSplit;
  std::string Senha;  // the archive password; empty: the entries are not encrypted
  // The entries' cipher when there is a password: the traditional one is keyed with the
  // password's Windows-1252 bytes (those that Windows readers key it with), AES-256 with its
  // UTF-8 bytes (those that its readers derive the key from).
  zipw::Encryption Cifra = zipw::Encryption::Traditional;
  unsigned ModoArquivo = 0600;  // permission bits of the archives and their volumes
  std::string Exclusoes;        // the exclusion memo: masks one a line (CR LF, LF or CR)
  // The first set's archive begun while gbak wrote the database backups (Abrir), handed over by
  // the gbak step: it goes on as the first set's first archive when the backups it holds are
  // that set's first items; otherwise it is given up and the set is written as usual.
  std::shared_ptr<TZipEmCurso> EmFluxo;
};

// The run's state the archiver reads and writes; every reference is to the run's own.
struct TEstadoZip {
  std::string DirDestino;        // the working folder, with its "/"
  TListaFalhas& Falhas;          // a failure adds a record (step "Compactar", the archive's name)
  nutil::TInteracao& Interacao;  // the progress bar and line, the entry being written, messages pumped
  // The run's cancel token: Compactar says while it writes that an archive is under way, and
  // the cancel button then abandons that archive; a stop of the run gives it up as well.
  nutil::TCancelamento& Cancelamento;
  // A database entry of the run failed: the first set's archive is then never complete.
  bool EntradaFalhou = false;
  // The name the archive planned as nome takes (completo: every entry and source of its set is
  // in it, so it may replace an earlier archive of the job's); "" with motivo when none fits.
  std::function<std::string(const std::string& nome, bool completo, std::string& motivo)> NomeFinal;
  // A file of the archive arquivo (the archive itself or one of its volumes) is whole under its
  // final name nome, in the working folder.
  std::function<void(const std::string& nome, const std::string& arquivo)> Pronto;
  // The run's stop raised, once its token says it stops.
  std::function<void()> VerificarInterrupcao;
};

class TArquivadorZip : public TArquivador {
 public:
  TArquivadorZip(TOpcoesZip opcoes, TEstadoZip estado);

  std::string Nome() const override { return "ZIP"; }
  std::string Extensao() const override { return ExtensaoDoArquivador(false); }
  // One archive per set, for every name its FileBackup holds when its turn begins; the volumes
  // of a split archive are added to that list. See TArquivador for failures and the cancel.
  void Compactar(TListaConjuntos& conjuntos) override;

  // A ZIP archive written under the temporary name with these options, its progress reported
  // through the state (nothing is written before it is opened); the gbak step writes the first
  // set's archive into one while gbak works.
  std::shared_ptr<TZipEmCurso> Abrir(const std::string& temporario);

 private:
  // The archive begun while gbak worked, when it can go on as the first set's first archive;
  // null otherwise (it is then given up).
  std::shared_ptr<TZipEmCurso> TomarArquivoEmFluxo(const TListaConjuntos& conjuntos);
  // Writes the set's items, from item pular on, into the archive nome and saves it; what went
  // wrong is in the result (a folder that cannot be the base is recorded at once). A signal
  // or an error that stops the run abandons the archive.
  zipw::Result GravarItens(TZipEmCurso& z, const TBackupFile& conjunto, size_t pular,
                           const std::string& nome);
  // After the writing: a broken archive goes and the earlier one stays; a complete one takes its
  // final name, volumes first, and is reported ready with its volumes (added to the set's
  // names). Failures are recorded. completo: every entry and source of the set is in it.
  void Concluir(TZipEmCurso& z, TBackupFile& conjunto, const std::string& nome, const zipw::Result& r,
                bool completo);
  void Falhar(const std::string& nome, const std::string& mensagem);

  TOpcoesZip o_;
  TEstadoZip e_;
};

}  // namespace velbrak
