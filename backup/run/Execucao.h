// One backup run: the fixed sequence of steps from the database backups to the deletion of the
// local archives. The run owns its sets; the job record and the prompt seam belong to the
// caller (the window, the console front-end or a test).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "backup/conjuntos/Conjuntos.h"
#include "backup/conjuntos/Falha.h"
#include "backup/destinos/Destino.h"
#include "backup/job/SessaoBackup.h"
#include "backup/retencao/Gravados.h"
#include "backup/run/Arquivador.h"
#include "backup/run/ContextoExecucao.h"
#include "backup/run/Restauro.h"
#include "backup/run/TesteRestauro.h"
#include "common/Cronometro.h"
#include "common/Interacao.h"
#include "common/firebird/ProgressoGbak.h"

namespace plataforma {
class TTravaExclusiva;
}

namespace velbrak {

// A step that must stop the run raises this (or any std::exception) with its message; the
// user stopping the run raises TParadaSilenciosa (backup/job/SessaoBackup.h), which shows nothing.
class TErroExecucao : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How a run that was not stopped ended; automatic mode turns it into the exit status
// (0 success, 2 failures; a stopped run is 1).
enum class TResultadoExecucao {
  Sucesso = 0,   // every step succeeded
  ComFalhas = 2  // it ran to its end, but error lines were left or an entry failed
};

// How a run that went to its end ended, in the words of its exit status: "tudo concluído", or
// "com 2 falhas (código 2)".
std::string TextoDesfecho(TResultadoExecucao resultado, size_t falhas);

class TExecucao;
struct TZipEmCurso;
struct TOpcoesZip;
struct TEstadoZip;
class TTesteAoLado;
class TBackupEmEscrita;

// An archive (or volume) of the run that one of its destinations beyond the working folder
// received whole.
struct TEntrega {
  std::string Arquivo;  // its name in the working folder
  size_t Destino = 0;   // the destination's place in the run's list (TExecucao::Destinos)
  // Where it is there: its path, its address on the server (the name it took there included),
  // as the job's record of what it wrote names it; empty in a mailbox.
  std::string Endereco;
};

// Steps that live in other libraries reach the run through these hooks, so the run can be
// built and tested without them. A job that asks for a step whose hook is empty gets a clear
// error line; nothing is skipped silently. A hook records its failures in TExecucao::Falhas.
struct TPassosExternos {
  std::function<std::string()> Localizar7Zip;  // "" when 7-Zip is not installed
  std::function<void(TExecucao&, TListaConjuntos&)> Compactar7Zip;
  // The job's destinations in the order the run walks them: its folders first, in line order
  // (DestinosDasPastas), then those beyond the machine. Empty: a build without the delivery
  // library, whose runs have the folders alone and a failure line for an FTP upload or an
  // e-mail the job asks for.
  std::function<TListaDestinos(TExecucao&)> Destinos;
  std::function<bool(TExecucao&)> PerguntarHibernar;  // the countdown window; true = "Sim"
  std::function<std::string()> Hibernar;              // "" or the text of what failed
  std::function<std::string(const std::string&)> LimparErro7Zip;
  // A message without attachment to the job's addresses through its mail server (the failure
  // report); throws with the reason. Empty: a build without the delivery library.
  std::function<void(TSessaoBackup&, const std::string& assunto, const std::string& corpo)> AvisarPorEmail;
};

class TExecucao {
 public:
  // The run works on the session's job; its own state is in Contexto().
  explicit TExecucao(TSessaoBackup& sessao, TPassosExternos passos = {});

  // The whole run. A step that stops it raises its error after the clean-ups (the caller shows
  // it: the window's error box, or the console).
  TResultadoExecucao Executar();

  // ---- steps, public so that they can be exercised one by one --------------------------------
  void AjustarDestinos();
  std::vector<std::string> BackupFirebird();
  void ExecutarLinhasComando();
  void MontarConjuntos(TListaConjuntos& conjuntos);
  // The archiving step: the job's archiver (ArquivadorDoJob) writes every set's archive.
  void Compactar(TListaConjuntos& conjuntos);
  std::string ExtensaoBackup() const;
  // The copies to the job's other folders (the folder destinations).
  void CopiarDestinos(const TListaConjuntos& conjuntos);
  std::string MostrarResumo(const TListaConjuntos& conjuntos, nutil::TCronometro& cronometro);
  void RepetirCopias(const TListaConjuntos& conjuntos);
  // Deletes the database backups once the first set's archive holds them; otherwise a failure.
  void ApagarBackupsGuardados(const std::vector<std::string>& backups, const TListaConjuntos& conjuntos);
  // Every destination of the job in turn: the copies to its folders, retention, then the
  // destinations beyond the machine (the upload, the e-mail), each receiving the archives this
  // run wrote whole.
  void Entregar(const TListaConjuntos& conjuntos);
  // The job's destinations for this run, built once (TPassosExternos::Destinos).
  TListaDestinos& Destinos();
  // The restore of entry i from its fresh backup; false when it failed in automatic mode.
  bool Restaurar(size_t i, const std::string& backup);
  // Deletes the archives from the working folder that exist whole somewhere else.
  void ApagarLocais(const TListaConjuntos& conjuntos);
  // Names the archive that holds them in the failure lines of the backups that failed their
  // test restore (they are archived all the same).
  void NomearArquivoDosTestes(const TListaConjuntos& conjuntos);

  // ---- failures and what the run knows of its archives ---------------------------------
  // Every failure left so far, in order; the exit status and the error text come from them.
  TListaFalhas Falhas;
  // Records a failure.
  void Falhar(TPasso passo, const std::string& item, const std::string& mensagem, int destino = -1);
  // The failures as the user reads them (the error box, the status line, the copy-retry
  // question): one line each, CR LF between them, 7-Zip's noise cleaned out.
  std::string TextoFalhas() const;
  // An archive (or volume) of this run was written whole under its final name.
  void MarcarPronto(const std::string& nome) { prontos_.insert(nome); }
  bool Pronto(const std::string& nome) const { return prontos_.count(nome) != 0; }
  const std::set<std::string>& Prontos() const { return prontos_; }
  // The archive holds every entry and source of its set (no database entry failed for the
  // first set, no file left out): only such an archive replaces an earlier one of its name.
  void MarcarCompleto(const std::string& nome) { completos_.insert(nome); }
  bool Completo(const std::string& nome) const { return completos_.count(nome) != 0; }
  // A database entry of this run failed its backup, restore or test restore.
  bool EntradaFalhou() const;
  // The name an archive planned as nome (with this many volumes besides it) takes in the
  // working folder and every destination folder: nome itself where nothing of that name (nor
  // of its volumes) is in any of them, or where all that is there the job wrote and nobody
  // changed since and the new archive is complete; otherwise the first of NAME-2, NAME-3, ...
  // that fits. The change is recorded (NomesTrocados) and said on the status line. "" when no
  // name fits (motivo says why).
  std::string EscolherNome(const std::string& nome, bool completo, std::string& motivo);
  // The permission bits of the archives and their copies (PermissaoArquivos; 0600 for a value
  // that VerificarOpcoesArquivos refuses).
  unsigned ModoArquivos() const;
  // Whether the file at caminho may be replaced by the archive nome of this run: there is none,
  // or it is one the job wrote, unchanged, and the new archive is complete. motivo: why not.
  bool PodeSubstituir(const std::string& caminho, const std::string& nome, std::string& motivo);
  // The record of what the job wrote where, and a file the run just wrote added to it (a record
  // that cannot be saved is said once on the status line: the file is then a stranger to the
  // next run, which writes beside it).
  retencao::TRegistroGravados& Gravados();
  void RegistrarGravado(const std::string& caminho);
  void RegistrarGravadoRemoto(const std::string& endereco, const retencao::TMarca& marca);
  // Archives that took another name than their mask's, in the order it happened.
  std::vector<TNomeTrocado> NomesTrocados;
  void TrocarNome(TNomeTrocado troca);
  // Where the archives went beyond the working folder, in the order they arrived: what the
  // summary, the history, the deletion of the local archives and retention read.
  std::vector<TEntrega> Entregas;
  // The archive of envio reached the run's destination number destino whole: it joins
  // Entregas and, where it can be found again, the job's record of what it wrote where (the
  // working folder's archives are there since they were written).
  void RegistrarEntrega(size_t destino, const TEnvioArquivo& envio);
  // A complete copy of the archive exists outside the working folder (copied, uploaded, mailed).
  bool Entregue(const std::string& nome) const;
  // Mails a message without attachment to the job's addresses (TPassosExternos::AvisarPorEmail);
  // throws std::runtime_error with the reason, also in a build that cannot send mail.
  void AvisarPorEmail(const std::string& assunto, const std::string& corpo);
  // Raises the run's stop when SIGTERM, SIGINT or SIGHUP arrived while it runs.
  void VerificarInterrupcao() const;

  TSessaoBackup& Sessao() { return sessao_; }
  TContextoExecucao& Contexto() { return contexto_; }
  // An entry's backup or restore failed in automatic mode (its notice was written).
  bool FalhaEmEntrada = false;
  // Older archives of the job deleted from the destinations after the copies (full paths).
  std::vector<std::string> ApagadosPelaRetencao;
  // The summary line of the last run (also shown on the status line).
  const std::string& Resumo() const { return resumo_; }
  // How the run stands by the failures left so far (what Executar returns at its end).
  TResultadoExecucao Resultado() const;
  // The status line at the end of a run: the summary and how the run ended, as far as its
  // failures tell now ("Backup Finalizado! Com ... — tudo concluído").
  std::string LinhaDoFim() const;
  // The caller ends the run with a summary of its own (the console's): the run leaves its
  // summary line and its failures out of the status lines of an unattended run.
  bool ResumoFinal = false;
  // Time source of the archive names; tests fix it.
  std::function<TDataHora()> Relogio;
  // The ZIP archives' volume size (TOpcoesZip::LimiteVolume), which tests change.
  uint64_t LimiteVolumeZip = 1073741824;
  // The test restores of this run (CheckBoxTestarBackup), in entry order.
  std::vector<TTesteDoBackup> TestesRestauro;
  // Free room a test restore needs in the working folder, in times the backup's size.
  double MargemEspacoTeste = 3.0;

 private:
  // Sends the sets to the run's destination number destino.
  void EnviarPara(size_t destino, const TListaConjuntos& conjuntos);
  // Runs gbak with these arguments, the password on its standard input; its exit code. gbak's
  // report goes line by line into log (the file its -y names in the logged command) and moves
  // the progress line, which begins as progresso.
  int32_t ChamarGbak(const std::vector<std::string>& argumentos, const std::string& senha,
                     const std::string& log, const nutil::TProgressoGbak& progresso);
  // One backup of entry e into the file backup, through the server's backup service when
  // servico ("host/port:service_mgr") is given. While the first set's archive is being written
  // with the backups, gbak writes into a pipe whose bytes go into the file and the archive at
  // once. completo: gbak ended well and its log closes the backup; otherwise falha may say why.
  int32_t GbakDeBackup(const TEntradaBase& e, const std::string& backup, const std::string& log,
                       const std::string& servico, bool& completo, std::string& falha);
  // Backs up entry i into the file backup (through the server's service first when the server
  // is this machine), then tests or restores it as the job asks; whether the backup goes into
  // the archive. A failed backup stops an interactive run; an unattended one records it.
  bool BackupDaEntrada(size_t i, const std::string& backup);
  // The first set's archive opened for the backups to go into as gbak writes them, when the run
  // archives during the backups (ArquivoEmFluxo.cpp).
  void IniciarArquivoEmFluxo();
  // GbakDeBackup's call while the first set's archive is being written with the backups
  // (ArquivoEmFluxo.cpp): gbak writes into a pipe whose bytes go into the file and the archive at
  // once; gbak's exit code, or nothing when no pipe can be made here (the archive is then given up
  // and gbak writes the file itself). falha: the file could not be written.
  std::optional<int32_t> GbakNoArquivoEmFluxo(const TEntradaBase& e, const std::string& backup,
                                              const std::string& log, const std::string& servico,
                                              std::string& falha);
  // The job's archiver (Compactar.cpp): 7-Zip through its hook, or the ZIP archiver with the
  // job's options (the archive written with the database backups handed over) and this run's
  // state.
  std::unique_ptr<TArquivador> ArquivadorDoJob();
  // The ZIP archives' options with this password, and the run's state the ZIP archiver works on.
  TOpcoesZip OpcoesZip(const std::string& senha) const;
  TEstadoZip EstadoZip();
  void GravarAviso(const std::string& titulo, const std::string& mensagem);
  // GravarAviso for the run: a notice that cannot be written is a failure, never a stop.
  void Avisar(const std::string& titulo, const std::string& mensagem);
  std::string FalhaGbak(const char* etapa, int32_t codigo, const TEntradaBase& e,
                        const std::string& log) const;
  // The backup or the restore (passo Backup or Restore) of entry e failed: an interactive run
  // stops with the text; an unattended one records it and its notice ("Falha ao realizar o " +
  // oQue: "backup Automático", "Restore Automático") and goes on (false).
  bool FalharEntrada(TPasso passo, const TEntradaBase& e, const std::string& falha, const std::string& oQue);
  // The test restore of entry i's fresh backup; false when the backup does not restore (its
  // failure and notice are then written). aoLado: the restore already made beside the backup,
  // judged here; otherwise the backup file is restored now.
  bool TestarBackup(size_t i, const std::string& backup, TTesteAoLado* aoLado = nullptr);
  // The test restore started beside the backup of entry e (TesteRestauro.cpp), reading the file
  // as escrita writes it, when the job tests its backups and the working folder has room for the
  // backup and the scratch database by the database's own size; nothing otherwise (the backup is
  // then tested from its file once written).
  std::shared_ptr<TTesteAoLado> IniciarTesteAoLado(const TEntradaBase& e, const std::string& backup,
                                                   TBackupEmEscrita& escrita);
  // Records the failed test restore of entry e (gbak's exit code, why) and its notice.
  void RegistrarTesteFalho(TTesteDoBackup t, const std::string& motivo, int32_t codigo,
                           const TEntradaBase& e);
  // Removes from the folder the scratch databases of test restores whose run no longer runs
  // (killed with SIGKILL, a power loss), each said on the status line.
  void ApagarBasesDeTesteAbandonadas(const std::string& pasta);
  void VerificarDestinos() const;
  // The job's archive choices (ComboCriptografia, PermissaoArquivos) read before any work; a
  // value the job file cannot mean stops the run with what it takes.
  void VerificarOpcoesArquivos() const;
  // Executar's parts, in its order: the destination lines checked and made folders, the first
  // one (the working folder) made and locked for this run; the job's empty source lines removed;
  // 7-Zip found when the job asks for it; the backup sets, the database backups first; at the
  // end, the hibernation countdown as the job asks and the failures shown.
  void PrepararPastaDeTrabalho(plataforma::TTravaExclusiva& trava);
  void RemoverFontesVazias();
  void Localizar7Zip();
  TListaConjuntos ConjuntosDaExecucao(const std::vector<std::string>& backups);
  void PerguntarHibernar();
  void MostrarFalhas();
  void AlinharFerramentas();

  TSessaoBackup& sessao_;
  TContextoExecucao contexto_;
  TPassosExternos passos_;
  std::string resumo_;
  std::set<std::string> prontos_;
  std::set<std::string> completos_;
  std::optional<TListaDestinos> destinos_;
  std::optional<retencao::TRegistroGravados> gravados_;
  bool avisouRegistro_ = false;
  // The whole run may write the first set's archive while gbak writes the database backups
  // (ZIP, no restore after the backup); Executar decides.
  bool arquivarDuranteBackup_ = false;
  // The first set's archive being written with the database backups, until the archiving step
  // goes on with it; given up (and the set written as usual) when anything goes wrong.
  std::shared_ptr<TZipEmCurso> arquivoEmFluxo_;
  // The test restore made beside the last backup written into that archive, for the entry's
  // step to judge once the backup is judged good.
  std::shared_ptr<TTesteAoLado> testeAoLado_;
};

// The cancel button, from the window's thread while the session's run works: asks "Cancelar
// Salvora?". A Yes while ZIP or 7-Zip writes an archive abandons that archive: its failure is
// recorded and the run goes on with the next set. A Yes at any other step (gbak, a copy, an
// upload, a mail) stops the run as a signal does: the run's cancel token (Cancelar) ends the
// running tool, the run cleans up and raises TExecucaoCancelada.
void CancelarExecucao(TSessaoBackup& sessao);

// The job's folders as destinations: the working folder (line 0) and every other destination
// line, in line order.
TListaDestinos DestinosDasPastas(TExecucao& execucao);

// Helpers of the steps, exposed for tests.
TBackupItem ItemDaLinha(const std::string& linha);
std::string NomeArquivoBackup(const std::string& asTextComSenha);  // name with extension
// The backup file names of a run's entries, in entry order: NomeArquivoBackup where it is
// unique; entries whose names collide (letter case ignored) get "_" and eight hex digits of a
// hash of their connection text before the extension, so each keeps its name from run to run.
std::vector<std::string> NomesArquivosBackup(const std::vector<TEntradaBase>& bases);
// Whether a gbak -v -y log ends as a complete backup does ("closing file, committing, and
// finishing").
bool LogGbakCompleto(const std::string& textoLog);
// The error lines of a gbak -y log ("gbak: ERROR:..."), CR LF between them.
std::string ErrosDoLogGbak(const std::string& textoLog);
std::string MascararSenhas(const std::string& linhaComando);  // word after "-PAS" as "*"
// The program of a command line found as a shell finds it: a name with a "/" is that path
// (relative to the current folder), a bare name the first executable of that name on PATH.
// "" when there is none.
std::string ProgramaDaLinha(const std::string& nome);
// The run's duration in its summary: the stopwatch's text (nutil::TextoTempo) without the "#"
// that stand for digits beyond its precision ("00:00:32,6######" -> "00:00:32,6").
std::string TextoDuracaoResumo(const std::string& textoTempo);

}  // namespace velbrak
