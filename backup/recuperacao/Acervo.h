// The job's archives wherever they are: every destination of the job (its folders, its server
// folder, and any other kind that joins DestinosDoJob) is asked what it holds, and what the
// job's history says of the run that wrote each archive is put beside it. A destination that
// cannot be reached is a line of its own; the others are listed all the same.
//
// An archive is its ZIP or 7z file together with its volumes (x.z01, x.z02, ..., x.zip). A copy
// of it at a destination counts only when it is whole: every volume there, each of the size the
// history recorded (or, for an archive the history does not know, the volumes numbered from 1
// without a gap).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backup/destinos/Destino.h"
#include "backup/historico/Historico.h"

namespace velbrak {

class TSessaoBackup;
class TExecucao;

namespace recuperacao {

// A whole copy of an archive at one destination.
struct TCopia {
  size_t Destino = 0;  // its place in TAcervo::Destinos()
  std::string Lugar;   // the destination as the history names it
  bool NaMaquina = false;
  int64_t Tamanho = -1;  // every volume's bytes together; -1 when the destination does not tell
};

// What the job's history says of the archive's run; nothing when no record names it (an
// archive written on another machine, or before the history was kept).
struct TDoRegistro {
  historico::TResultado Resultado = historico::TResultado::Sucesso;
  int64_t Inicio = 0;
  int64_t Fim = 0;
  // Every source was read and every database entry backed up into it, and its archiver
  // reported no failure.
  bool Completo = false;
  // The connection texts (no password) of the database entries whose backup it holds.
  std::vector<std::string> Bases;
  std::vector<historico::TTesteRestauro> Testes;  // the run's test restores of those backups
  std::vector<int64_t> TamanhosVolumes;           // as recorded, in the order of Volumes
};

struct TArquivoDoTrabalho {
  std::string Nome;                  // the archive by its last volume's name ("x.zip", "x.7z")
  std::vector<std::string> Volumes;  // its files in reading order ("x.z01", ..., "x.zip")
  int64_t Quando = -1;               // seconds since 1970: the run's end, or the newest copy's time
  int64_t Tamanho = -1;              // bytes, all volumes
  // The set it belongs to by its name and the job's source lines (0: the first, which also holds
  // the database backups); -1 when the name fits none.
  int Conjunto = -1;
  std::vector<TCopia> Copias;  // the destinations with a whole copy, this machine's folders first
  std::optional<TDoRegistro> Registro;

  bool GuardaBases() const { return Conjunto == 0; }
  // "completo", "com falhas" or "sem registro".
  std::string Estado() const;
  // "testado", "teste falhou", "não testado" or "" (a set without databases, or no record).
  std::string Teste() const;
};

// A destination that could not say what it holds.
struct TLugarInacessivel {
  std::string Lugar;
  std::string Motivo;
};

// The job's destinations, built as a run builds them, and what they hold. It keeps the
// destinations (and the connections they opened) for a restore that fetches from one.
class TAcervo {
 public:
  // Reads nothing yet; the session's job and settings must outlive it.
  explicit TAcervo(TSessaoBackup& sessao);
  ~TAcervo();
  TAcervo(const TAcervo&) = delete;
  TAcervo& operator=(const TAcervo&) = delete;

  // Asks every destination that keeps files, and reads the job's history. Newest first.
  void Ler();

  const std::vector<TArquivoDoTrabalho>& Arquivos() const { return arquivos_; }
  const std::vector<TLugarInacessivel>& Inacessiveis() const { return inacessiveis_; }
  TListaDestinos& Destinos();
  // The working folder of the job (its first destination line), with its "/".
  const std::string& PastaTrabalho() const { return pastaTrabalho_; }
  // The archive of that name (its own or one of its volumes'); nullptr when none is listed.
  const TArquivoDoTrabalho* Achar(const std::string& nome) const;

 private:
  TSessaoBackup& sessao_;
  std::unique_ptr<TExecucao> execucao_;
  std::string pastaTrabalho_;
  std::vector<TArquivoDoTrabalho> arquivos_;
  std::vector<TLugarInacessivel> inacessiveis_;
};

// ---- parts, exposed for tests ----
// The archive a file of a destination belongs to ("x.z03" -> "x.zip"), and its volume number
// (1.. for "x.zNN", 0 for the last volume itself); nullopt for anything that is no archive of
// a run: other extensions, hidden names, the temporary names of a copy or an upload.
struct TVolume {
  std::string Arquivo;
  int Numero = 0;
};
std::optional<TVolume> VolumeDoArquivo(const std::string& nome);
// The set an archive's name belongs to, by the "_" lines of the job's source memo: the set
// whose closing line ends the name (before its extension and a "-N" of a renamed archive),
// or the last set (whose name has no such line) when none does. -1 for a memo without sets.
int ConjuntoDoNome(const std::string& nomeArquivo, const std::string& memoBackup);

// The listing as a person reads it: one line per archive, newest first, and a line per
// destination that could not be reached.
std::string TextoAcervo(const TAcervo& acervo);
// The same as a JSON array: an object per archive ("tipo": "arquivo") and per destination
// that could not be reached ("tipo": "inacessivel").
std::string JsonAcervo(const TAcervo& acervo);

}  // namespace recuperacao
}  // namespace velbrak
