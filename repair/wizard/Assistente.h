// The repair wizard without its window: the fields of the first page, the three pages and
// their navigation, the verification and recovery with gfix and gbak, the rebuild, restore
// and safe copy, and the tool version checks. The Qt window and the console front-end drive
// one TAssistente each; every message and question goes through the prompt seam.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Interacao.h"
#include "common/Marcadores.h"
#include "common/firebird/ProgressoGbak.h"
#include "common/platform/plataforma.h"
#include "repair/wizard/Conferencia.h"
#include "repair/wizard/Contagem.h"
#include "repair/wizard/Ferramentas.h"

namespace tornafix {

// The pages of the wizard, in order.
struct TPaginaAssistente {
  const char* legenda;  // the page's caption, shown in the title
};
inline constexpr std::array<TPaginaAssistente, 3> kPaginas = {{
    {"Arquivos"},
    {"Verificar"},
    {"Recuperar"},
}};
inline constexpr int kPaginaArquivos = 0;
inline constexpr int kPaginaVerificar = 1;
inline constexpr int kPaginaRecuperar = 2;

// The items of the page-size list; index 0 keeps the database's own page size.
inline constexpr std::array<const char*, 4> kItensTamanhoPagina = {"Manter o mesmo", "4096", "8192", "16384"};
inline constexpr int kTamanhoPaginaPadrao = 2;

// The answer of the radio group "Tem erro??".
enum class TTemErro { Nenhum = -1, Sim = 0, Nao = 1 };

// The fields of the first page, for focus requests.
enum class TCampo { Banco, Gfix, Gbak, Usuario, Senha };

// The three ways to rebuild: in place (or from a backup file), the same, and a safe copy beside
// the database.
enum class TModoReconstrucao { Reconstruir, BackupRestore, CopiaSegura };
// The caption of the window's button that starts this rebuild, with its "&" (the report names it).
const char* LegendaModo(TModoReconstrucao botao);
// A caption without its accelerator mark ("&Copia segura" -> "Copia segura"; "&&" stays "&").
std::string SemAtalho(const std::string& legenda);

inline constexpr const char* kLinhaInicialRelatorio = "Aguarde... tentanto recuperar.";
// The client library whose release must match the tools.
inline constexpr const char* kBibliotecaCliente = "libfbclient.so";

// How the last operation ended, for front-ends that report it (the console's exit code).
enum class TDesfecho {
  Nenhum,               // nothing ran, or the operation stopped before its work (a guard)
  Falha,                // an error box, or a failure reported in the memo
  SemErro,              // verification: gfix found nothing
  ComErro,              // verification: gfix reported problems
  Restaurado,           // recovery: restored into the new database, nothing lost
  RestauradoComPerdas,  // recovery: a new database was made, but data was lost (or is not known whole)
  SomenteSemIndices,    // recovery: only the restore without indices worked (not kept)
  Reconstruido,         // rebuild, safe copy or restore of a backup file succeeded
  Online,               // a database that was shut down is online again
};

// The result memo: a list of lines. A text with line breaks becomes several lines.
class TRelatorio {
 public:
  std::vector<std::string> Linhas;
  std::function<void(const std::string& linha)> AoAdicionar;  // each new line, as it comes
  std::function<void()> AoLimpar;                             // the whole text was replaced

  void Adicionar(const std::string& texto);
  void Definir(const std::string& texto);  // replaces the whole text
  std::string Texto() const;               // the lines joined with CR LF
};

// The kinds of input of the rebuild, from the text of the database field.
enum class TTipoEntrada { Local, Remoto, Ausente };
TTipoEntrada TipoEntrada(const std::string& D);
bool EhArquivoBackup(const std::string& D);             // ".gbk" or ".fbk", any case
bool TemExtensao(const std::string& D, const char* e);  // the ending e, any case
std::string PrefixoServidor(const std::string& D);      // the part before the first ":"
std::string UltimoElementoRemoto(const std::string& D);

// Names of the recovery (database D).
std::string NomeBackupRecuperacao(const std::string& D);  // ".fbk" for ".fdb", else ".gbk"
std::string NomeBancoNovo(const std::string& D);          // "NOVO.fdb" / "NOVO.gdb"
std::string NomeBancoSemIndices(const std::string& novo, const std::string& D);
// Names of the rebuild.
std::string NomeBackupReconstrucao(const std::string& D);  // ".gbk" for ".gdb", else ".fbk"
std::string NomeBancoVelho(const std::string& D);          // "VELHO.fdb" / "VELHO.gdb"
std::string NomeBancoDoBackup(const std::string& D);       // ".gdb" for ".gbk", ".fdb" for ".fbk"
std::string NomeBackupRemoto(const std::string& D, const std::string& dirPrograma);
std::string NomeBancoRemoto(const std::string& backup);  // ".fdb" for ".fbk", else ".gdb"

// A step ended on request (the window's "Parar", closing it) or by a signal: the operation
// stops, what the step was writing goes, and the report says where everything is.
class TParadaPedida : public TErroTornafix {
 public:
  using TErroTornafix::TErroTornafix;
};

class TAssistente {
 public:
  // interacao hears every message and question; config is the program's settings (the
  // program's folder comes from there unless DirPrograma is set).
  TAssistente(nutil::TInteracao& interacao, nutil::TConfig& config);

  // ---- the fields of the first page, as typed --------------------------------------------
  std::string Banco = "corvane.fdb";
  std::string Gfix = "gfix";
  std::string Gbak = "gbak";
  std::string Usuario = "SYSDBA";
  std::string Senha;                         // the configured default administrator password
  int TamanhoPagina = kTamanhoPaginaPadrao;  // index into kItensTamanhoPagina
  TTemErro TemErro = TTemErro::Nenhum;
  TRelatorio Relatorio;

  // The user name as the field keeps it: every character in upper case.
  void DefinirUsuario(const std::string& texto);

  // The memo repeats a button's caption with its accelerator mark (the window); the console
  // shows it without.
  bool LegendasComAtalho = true;

  // ---- where things are (set before Iniciar to override) --------------------------------
  std::string DirPrograma;  // the program's folder, with "/"; default: the settings' one
  // Where the work on a database on a server (server/port:path) writes its backup, its new
  // database and their logs: this folder (the console: --pasta, else the current folder), or,
  // with PerguntarPastaTrabalho (the window), the one the user picks each time (this one first).
  std::string PastaTrabalho;
  bool PerguntarPastaTrabalho = false;
  std::string DirFerramentas;  // the Firebird tool folder; default: DiretorioFerramentasFirebird()
  // This program, started as the helper that counts a database's rows before gfix -mend
  // (ContagemInterna); empty: the counts are not made, and the recovery cannot be called whole.
  std::string ProgramaContagem;
  // gstat, which reads a database's header without opening it, and nbackup, which merges the
  // changes of a database locked for a copy; empty: beside gbak, else on the PATH (Debian
  // names gstat "fbstat").
  std::string Gstat;
  std::string Nbackup;

  // ---- window state ------------------------------------------------------------------------
  int Pagina() const { return FPagina; }
  const std::string& Titulo() const { return FTitulo; }
  bool PodeArrumar() const { return FPodeArrumar; }
  bool PodeAvancar() const { return FPodeAvancar; }
  bool PodeCopiaSegura() const { return FPodeCopiaSegura; }
  bool PodeReconstruir() const { return true; }
  TDesfecho Desfecho() const { return FDesfecho; }

  std::string FBaseOrigem;  // the database the current operation reads
  std::string FBaseNova;    // the database it creates
  std::string FBackup;      // the backup file it writes or reads
  int FTentativa = 0;       // backup attempts of the current recovery

  // Called when the page, the title, the enabled buttons or the radio group changed.
  std::function<void()> AoMudarEstado;
  // Called when an operation puts the focus on a field.
  std::function<void(TCampo)> AoFocar;

  // ---- a running tool ------------------------------------------------------------------------
  // A gfix or gbak that shows no progress (no output, no growth of its files) for this many
  // seconds is ended, after the question "continuar esperando?" (0: no limit).
  int SegundosSemProgresso = 600;
  // The clock that limit is measured with (milliseconds); empty: the system's. Tests that make
  // a tool hang drive it themselves.
  std::function<uint32_t()> Relogio;
  // Ends the running tool (SIGKILL to its process group) and the operation: what the step was
  // writing is removed, and the report says where the original (and the copy before the mend)
  // are. A signal (SIGINT, SIGTERM, SIGHUP under a TGuardaSinais) does the same.
  void PararPasso() { FPararPedido = true; }
  bool PassoEmCurso() const { return FPassoEmCurso; }
  // The signal that stopped the last operation, 0 for none (the console ends with 128 + it).
  int SinalDaParada() const { return FSinalDaParada; }
  // Called while a tool runs, instead of the seam's repaint: a window that offers a stop
  // button takes the user's clicks here.
  std::function<void()> AoAguardarFerramenta;
  // The progress line of the running step ("GBAK: corvane.fdb — tabela PEDIDO, 1.200.000
  // registros — 1,2 GB, 95 MB/s"), also given to the seam's Andamento; "" when the step ended.
  std::function<void(const std::string& texto)> AoAndamento;

  // ---- what the user asks -------------------------------------------------------------------
  // Start-up: argumento is the first command-line argument ("" for none).
  void Iniciar(const std::string& argumento = "");
  // The database field changed: a backup file can only be rebuilt.
  void AtualizarHabilitados();
  void Avancar();  // to the next page, through its guard and its work
  void Voltar();   // to the page before
  void Repetir();  // the current page's work again
  void Arrumar();  // gfix -mend and the recovery, straight from the first page
  void Reconstruir(TModoReconstrucao modo);
  // gfix -online on the database of the first page (one shut down with gfix -shut).
  void ColocarOnline();

  // ---- the steps, public for the front-ends and tests ---------------------------------------
  // Guard before leaving the current page; false refuses the change.
  bool PodeSairDaPagina();
  // Work on arrival at the current page.
  void ExecutarPagina();
  void LocalizarArquivo(TCampo campo);
  bool ConferirArquivo(TCampo campo);
  bool VersoesCorretas();
  std::string OpcaoTamanhoPagina() const;
  std::string TentarBackup(const std::string& opcoes);

  // Command lines of the steps, from the fields and the state.
  TComando ComandoVerificar() const;
  TComando ComandoArrumar() const;
  // "" opcoes for the rebuild's backup; destino "" writes FBackup (gbak writes a name of its
  // own until the backup is whole: NomeParcial).
  TComando ComandoBackup(const std::string& opcoes, const std::string& destino = "") const;
  // alvo "" restores into FBaseNova; log "" writes its log beside the target.
  TComando ComandoRestaurar(bool semIndices, const std::string& alvo = "", const std::string& log = "") const;

  std::string& Campo(TCampo campo);

 private:
  void Notificar();
  void Repintar();
  void MostrarPagina(int pagina);        // directly: no guard, no change work
  void MudarPaginaGuardada(int pagina);  // guard, then the change work
  void AtualizarTitulo();
  template <class F>
  void Proteger(F&& f);

  void Verificar();
  std::string CopiaParaVerificar(const std::string& banco);
  void Recuperar();
  void ComecarRecuperacao();
  std::string DesfechoRestaurado();
  // The recovery's names and guards; the name of the new database.
  std::string PrepararRecuperacao(const std::string& banco, bool local, const std::string& obra);
  // gfix -mend on a local database, once a copy of it is made (a remote one is left as it is).
  void ArrumarAntesDoBackup(const std::string& banco, bool local);
  std::string TentarRestauracao(bool semIndices, const char* anterior, const std::string& titulo);

  // The rebuild, part by part.
  struct TPlanoReconstrucao {
    std::string banco;         // the database field as typed
    bool backup = false;       // it names a backup file: only the restore runs
    bool remoto = false;       // a database on a server: the work goes to the program's folder
    bool copiaSegura = false;  // the restored database goes beside the original
    bool noLugar = false;      // the restored database takes the original's place
  };
  struct TDestinoRestauracao {
    std::string alvo;     // the final name of the restored database
    std::string destino;  // where gbak writes it first
    std::string log;
    bool substitui = false;                        // a file of the final name is there and gets replaced
    std::optional<plataforma::TDonoArquivo> dono;  // the owner and rights the result gets
  };
  void ExecutarReconstrucao(TModoReconstrucao modo);
  // The guards and the names: false when the rebuild stops before any work (reported).
  bool PrepararReconstrucao(TModoReconstrucao modo, TPlanoReconstrucao& plano);
  bool BackupDaReconstrucao();
  TDestinoRestauracao DestinoDaRestauracao(const TPlanoReconstrucao& plano);
  bool RestauracaoDaReconstrucao(const TPlanoReconstrucao& plano, const TDestinoRestauracao& d);
  // The restored database takes the final name; the file it replaces is kept beside.
  void TrocarPeloRestaurado(const TPlanoReconstrucao& plano, const TDestinoRestauracao& d);
  void RelatarReconstrucao(const std::string& alvo);

  // The gfix and gbak command lines, each built in one place.
  TComando ComandoGfix(const char* opcoes) const;
  TComando ComandoGbak(const std::string& inicio, const std::string& de, const std::string& para,
                       const std::string& extras, const std::string& log) const;
  // A step's title and command line in the memo, shown before it runs.
  void AnunciarPasso(const std::string& titulo, const TComando& cmd);
  // A blank line, then the text: how the memo sets a result apart.
  void AdicionarResultado(const std::string& texto);
  // Files of an earlier attempt (the file and its log) kept under numbered names.
  void GuardarAnteriores(const std::string& caminho, const char* oQue);
  void RenomearBancoDeLado(const std::string& banco);
  void ConferirLivre(const std::string& banco);

  // What the progress line of a running tool says: for gbak its report, read from its log as
  // gbak writes it, and the size of the file it writes; for gfix, what runs and for how long.
  struct TAndamentoPasso {
    std::optional<nutil::TProgressoGbak> gbak;
    std::string log;
    std::string arquivo;
    std::string rotulo;  // without gbak: "GFIX: verificando corvane.fdb"
    std::string nome;    // what runs, for the watchdog's question; "" for the program's name
    std::function<void(const std::string&)> aoLinha;  // every line of output, as it comes
  };
  // The seam's progress line and AoAndamento; fim: the line where the work got to when it
  // ended (a console off a terminal always shows it).
  void Andamento(const std::string& texto, bool fim = false);
  // plataforma::CopiarArquivoSistema with its progress line ("Copiando corvane.fdb para /d/: 1,2 de
  // 3,4 GB, 95 MB/s").
  bool CopiarComAndamento(const std::string& origem, const std::string& destino);
  // Runs one tool under the watchdog; a stop asked by the user ends the operation.
  TResultadoFerramenta Rodar(const TComando& cmd, const std::vector<std::string>& vigiados, bool somenteDono,
                             TAndamentoPasso andamento = {});
  // The same with only a label on the progress line (not the owner's alone).
  TResultadoFerramenta RodarComRotulo(const TComando& cmd, const std::vector<std::string>& vigiados,
                                      const std::string& rotulo);
  // One gbak backup into parcial, judged by its exit, its log and the file: "" when it is whole
  // (it then takes the name FBackup), otherwise the reasons (parcial is removed). Keeps what the
  // log says about the tables.
  std::string BackupJulgado(const TComando& cmd, const std::string& parcial);
  // Runs one gbak under the watchdog: what speaks against its work (its own text, the errors
  // its log names, how it ended), "" when nothing does.
  std::string RodarGbak(const TComando& cmd, const std::string& log, const std::string& arquivo,
                        bool somenteDono, nutil::TProgressoGbak progresso);
  // One gbak restore into banco, judged by its exit and log, then by attaching the result: ""
  // when it is whole, otherwise the reasons.
  std::string RestauracaoJulgada(const TComando& cmd, const std::string& banco, const std::string& log);
  // Refuses to start when the folder cannot be written or has less room than the work needs.
  void ConferirPasta(const std::string& pasta, int64_t necessario);
  void MostrarContagem();

  // The header of a local database, from gstat; why it cannot be repaired as it is, "" when it
  // can (a database shut down, or locked by nbackup, gets the offer that fits).
  TEstadoBanco LerEstado(const std::string& banco);
  // The same, with its line in the report ("Cabeçalho de BANCO: ...").
  TEstadoBanco RelatarEstado(const std::string& banco);
  std::string ProgramaGstat() const;
  std::string ProgramaNbackup() const;
  // Before a local database is verified, mended or rebuilt: one shut down (gfix -shut) or locked
  // by nbackup is not damaged by that. It is named as such, with the offer that fits (gfix
  // -online, nbackup -UNLOCK); nothing is mended. True when the work may go on (the database is
  // online and merged now, or nothing speaks against it); false when it stops here (reported).
  // seguirDepoisDeOnline: a database brought online here may be worked on at once.
  bool ConferirEstado(const std::string& banco, bool seguirDepoisDeOnline);
  // gfix -online, then the header read again: true when the database is online.
  bool PorOnline(const std::string& banco);
  // gbak -b of the database into nowhere, which reads every record and blob: "" when it read it
  // all, otherwise what gbak said and how it ended.
  std::string LerTudoComGbak(const std::string& banco);
  // The rows of each table and the blobs that cannot be read, by the helper under the watchdog;
  // a helper that hangs on a table is ended and the next one starts after that table.
  TContagemBanco ContarTabelas(const std::string& banco);
  // What the recovery kept, table by table, and whether anything was lost; the memo's lines.
  void RelatarPerdas();

  // A file a step writes under a name of its own until it is whole: removed (and named in the
  // report) unless Confirmar is called, also when the operation ends by a stop or a signal.
  class TArquivoParcial : private plataforma::TSemCopia {
   public:
    TArquivoParcial(TAssistente& a, std::string caminho, std::string oQue)
        : a_(a), caminho_(std::move(caminho)), oQue_(std::move(oQue)) {}
    ~TArquivoParcial();
    void Confirmar() { caminho_.clear(); }
    const std::string& Caminho() const { return caminho_; }

   private:
    TAssistente& a_;
    std::string caminho_;
    std::string oQue_;
  };
  bool ParadaPedida() const;
  // Where the database named on the first page is, and whether this operation changed it (and
  // where the copy before the mend is); RelatarOndeEstao adds that line to the memo.
  std::string OndeEstao() const;
  void RelatarOndeEstao();
  // The end of an operation stopped on request or by a signal: the memo and an error box.
  void RelatarParada(const std::string& motivo);
  // The name a backup is written under until it is whole.
  static std::string NomeParcial(const std::string& caminho) { return caminho + ".parcial"; }
  // Renames a file that is whole to its final name, or ends the operation.
  void DarNomeFinal(const std::string& parcial, const std::string& final, const char* oQue);

  // One repair of a database at a time, across this program's windows and consoles: the lock
  // of the database file (".NOME.tornafix" beside it; for a database on a server, beside the
  // files the work writes), held until the operation ends. A second one is refused at once,
  // naming the first one's process.
  void TravarBanco(const std::string& banco, const std::string& pastaDaObra = "");
  // The folder of the work on a database on a server (with "/"); "" when the user picked none
  // (reported: nothing is done).
  std::string PastaDaObraRemota();
  // The size of a database on a server, through the server; -1 when it cannot be told.
  int64_t TamanhoRemoto(const std::string& banco);
  std::unique_ptr<plataforma::TTravaComDono> FTrava;

  std::vector<std::string> FApagados;  // what this operation removed as incomplete
  int FSinalDaParada = 0;

  TTabelasDoLog FTabelasBackup;
  TBancoConferido FConferido;
  TContagemBanco FContagemAntes;     // the recovery's counts before gfix -mend
  TRelatoGfix FRelatoGfix;           // what gfix -mend said it found (and so removed)
  std::vector<std::string> FPerdas;  // what the recovery lost; empty: nothing
  bool FMendFeito = false;           // gfix -mend ran on the original in this operation
  std::string FCopiaAntesDoMend;     // the byte copy made before it
  bool FPararPedido = false;
  bool FPassoEmCurso = false;

  nutil::TInteracao& interacao_;
  nutil::TConfig& config_;
  int FPagina = kPaginaArquivos;
  std::string FTitulo;
  bool FPodeArrumar = true;
  bool FPodeAvancar = true;
  bool FPodeCopiaSegura = true;
  TDesfecho FDesfecho = TDesfecho::Nenhum;
};

}  // namespace tornafix
