// The only interface through which the programs reach the operating system. Everything above
// this header is portable C++20; common/platform/posix/ holds the Linux implementation.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/platform/SemCopia.h"

namespace plataforma {

// ---- errors -------------------------------------------------------------------------------
// How this layer reports a failure: a function answers with a bool, an std::optional or -1 and
// leaves the system's code as the last error, or, where it says so, throws std::system_error
// (the system's code, the path or the operation at the head of its text) and nothing else.
//
// The last system error code of this thread (errno on POSIX), and its text.
int UltimoErro();
void DefinirUltimoErro(int codigo);
std::string TextoSistemaErro(int codigo);
// Throws the one exception type of this layer: std::system_error of the code, with what
// ("/x/y: No such file or directory").
[[noreturn]] void LancarErroSistema(int codigo, const std::string& what);

// ---- program and folders ------------------------------------------------------------------
std::string CaminhoPrograma();  // full path of the running executable
int IdProcesso();               // this process's id
bool ProcessoExiste(int pid);   // a process of that id runs (any user's)
bool Superusuario();            // this process runs as root (effective user id 0)
std::string PastaAtual();       // current working folder, no trailing delimiter
bool MudarPastaAtual(const std::string& pasta);
std::string PastaPessoal();     // the user's home folder, no trailing delimiter
std::string PastaDocumentos();  // the user's documents folder (XDG), no trailing delimiter
std::string VariavelAmbiente(const std::string& nome);  // empty when unset
bool VariavelDefinida(const std::string& nome);

constexpr char Delimitador = '/';  // the platform's path delimiter
inline constexpr const char* Raiz = "/";

// ---- files --------------------------------------------------------------------------------
bool ArquivoExiste(const std::string& caminho);  // a regular file (links followed)
bool PastaExiste(const std::string& caminho);
bool CaminhoExiste(const std::string& caminho);   // anything (links followed)
int64_t TamanhoDe(const std::string& caminho);    // -1 when missing or not a file
bool SomenteLeitura(const std::string& caminho);  // the user may not write it
// Modification time packed as a DOS date-time (date in the high 16 bits), local time.
std::optional<uint32_t> DataHoraDos(const std::string& caminho);
uint32_t EmpacotarDataHoraDos(int64_t segundosUnix);
// Copies a file byte for byte (contents, permission bits and times) to destino; with
// falharSeExistir an existing destino makes it fail, and no other file can take the name
// meanwhile. The copy goes to a temporary name beside destino and is flushed before it takes
// the name, so a failed copy never leaves a truncated destino. Sets the last error on failure
// (ECANCELED when the program's work was ordered to end, heard between blocks). andamento,
// when given, hears the bytes copied so far and the total.
bool CopiarArquivoSistema(const std::string& origem, const std::string& destino, bool falharSeExistir,
                          const std::function<void(int64_t, int64_t)>& andamento = {});
bool MoverArquivo(const std::string& origem, const std::string& destino);  // rename, replaces
bool ApagarArquivo(const std::string& caminho);
bool ApagarPasta(const std::string& caminho);         // an empty folder
bool CriarPasta(const std::string& caminho);          // one level
bool CriarCaminho(const std::string& caminho);        // every missing level
bool DefinirSomenteDono(const std::string& caminho);  // mode 0600 (0700 for folders)
// Sets the permission bits (links followed). Sets the last error on failure.
bool DefinirModo(const std::string& caminho, unsigned modo);
// A folder of one level that only its owner may enter, mode 0700 from its creation.
bool CriarPastaSomenteDono(const std::string& caminho);

// What a name is in the file system.
enum class TTipoEntrada {
  Falta,    // nothing of that name (a missing folder on the way included)
  Arquivo,  // a regular file
  Pasta,
  Ligacao,  // a symbolic link, when links are not followed
  Outro     // a FIFO, a device or a socket
};
struct TEstadoEntrada {
  TTipoEntrada tipo = TTipoEntrada::Falta;
  int64_t tamanho = 0;       // bytes, for a regular file
  int64_t modificadoNs = 0;  // modification time, nanoseconds since the epoch
  unsigned modo = 0;         // the permission bits
};
// The entry a name gives, links followed or not. A missing entry is Falta; nullopt (last error
// set) when the system cannot tell (no permission to search a folder on the way, ...).
std::optional<TEstadoEntrada> EstadoEntrada(const std::string& caminho, bool seguirLigacoes = true);
// True when the name is a symbolic link itself (dangling or not).
bool EhLigacao(const std::string& caminho);
// A regular file (links followed) with the execute bit set for its owner, group or others.
bool ArquivoExecutavel(const std::string& caminho);

// ---- paths --------------------------------------------------------------------------------
// The path with ".", ".." and doubled delimiters resolved by its text alone; nothing on disk
// is looked at ("/usr/bin/../share/" gives "/usr/share/").
std::string CaminhoNormalizado(const std::string& caminho);
// The path made absolute from the current folder, its text otherwise kept; nullopt (last error
// set) for an empty path or when the current folder cannot be read.
std::optional<std::string> CaminhoAbsoluto(const std::string& caminho);
// The path with its links resolved, as far as it exists (the rest is normalised by its text):
// the name the system gives that file. nullopt (last error set) when it cannot be resolved.
std::optional<std::string> CaminhoResolvido(const std::string& caminho);
// The path of an existing entry, every link resolved; nullopt (last error set) when it does
// not exist or cannot be resolved.
std::optional<std::string> CaminhoReal(const std::string& caminho);

struct TEntradaPasta {
  std::string nome;
  bool pasta = false;
  int64_t tamanho = 0;
  int64_t modificado = 0;  // seconds since the epoch
};
// Lists a folder's entries, "." and ".." excluded, in the order the file system gives them.
// The callback returns false to stop. Returns false when the folder cannot be opened.
// semDados: the caller needs names and kinds only; an entry the folder itself says is a file or
// a folder is not looked at further (tamanho and modificado stay 0), links still are.
bool EnumerarPasta(const std::string& pasta, const std::function<bool(const TEntradaPasta&)>& f,
                   bool semDados = false);

// Write a whole file atomically: a temporary file beside it, flushed, then renamed into place.
// somenteDono creates it with mode 0600. A file that is replaced keeps its owner and group
// where this process may give them (root may, as when a server's configuration is written).
// Throws std::system_error on failure.
void GravarArquivoAtomico(const std::string& caminho, std::string_view bytes, bool somenteDono = false);
// Reads a whole file; throws std::system_error when it cannot.
std::string LerArquivoInteiro(const std::string& caminho);
// Reads at most n bytes of a regular file from byte desde on (fewer at its end). A name that
// is no regular file (a FIFO, a device, a folder) is never waited on: it raises, as any
// failure does, std::system_error.
std::string LerTrecho(const std::string& caminho, int64_t desde, size_t n);
// A new file that only its owner may read and write, named prefixo followed by six characters
// that make the name unique, holding bytes. Its name; nullopt (last error set) when it cannot be
// created or written whole, and then nothing of it stays.
std::optional<std::string> CriarArquivoPrivado(const std::string& prefixo, std::string_view bytes);

// ---- time ---------------------------------------------------------------------------------
uint32_t ContadorTicks();           // milliseconds, wraps at 2^32
int64_t ContadorAltaResolucao();    // high-resolution counter value
int64_t FrequenciaAltaResolucao();  // counts per second
void Dormir(uint32_t milissegundos);
// The local (or UTC) calendar time of a moment in seconds since the epoch, from the system's
// time zone; safe from any thread. nullopt when the moment is beyond what the system's calendar
// holds.
std::optional<std::tm> HoraLocal(int64_t segundosUnix);
std::optional<std::tm> HoraUtc(int64_t segundosUnix);
int64_t SegundosAgora();  // the current time, seconds since the epoch

// ---- text codecs --------------------------------------------------------------------------
// The programs keep text as UTF-8. Job files and password bytes use Windows-1252.
// The program's locale from the environment, with UTF-8 characters when the environment's are
// not: the Firebird client converts file names with the locale it first sees, and an accented
// database path would not open otherwise. Called first thing in main.
void PrepararLocale();
// One character as UTF-8 appended to s; the sequence at s[i] decoded into c, giving its length
// or 0 when it is not valid UTF-8 (overlong forms, surrogates and values above U+10FFFF are not).
void AnexarUtf8(std::string& s, char32_t c);
size_t DecodificarUtf8(std::string_view s, size_t i, char32_t& c);
std::string Utf8ParaWin1252(std::string_view utf8);  // unmappable characters become '?'
std::string Win1252ParaUtf8(std::string_view bytes);
bool Utf8Valido(std::string_view bytes);
// The locale's encoding, for files handed to Linux programs (UTF-8 on every current system).
std::string Utf8ParaLocal(std::string_view utf8);
std::string LocalParaUtf8(std::string_view bytes);  // invalid sequences are repaired
// UTF-16 little/big endian <-> UTF-8
std::string Utf16ParaUtf8(std::string_view bytes, bool bigEndian);
std::string Utf8ParaUtf16(std::string_view utf8, bool bigEndian);
// The encodings a site's text file is found in, and written back in.
enum class TCodificacao {
  Win1252,  // no byte-order mark (files of Windows sites)
  Utf8,     // no byte-order mark (files of Linux editors)
  Utf8Bom,  // EF BB BF
  Utf16LE,  // FF FE
  Utf16BE   // FE FF
};
// The text after a byte-order mark, as UTF-8, and the encoding the mark names (UTF-8 after its
// mark as it stands); nullopt when the bytes begin with none.
std::optional<std::pair<TCodificacao, std::string>> TextoComMarca(std::string_view bytes);
// UTF-8 text as the bytes of an encoding, its mark first where it has one; Windows-1252 turns a
// character it lacks into '?'.
std::string CodificarTexto(std::string_view utf8, TCodificacao codificacao);

// ---- processes ----------------------------------------------------------------------------
class TProcesso;

// A text a child reads from a descriptor of its own besides its standard input (a password
// that gbak takes with "-fetch_password /dev/fd/N"): the read end of a private pipe, at the
// number the child sees, holding the text and its end. Nothing of it is on the child's argument
// list or in its environment; this process closes its end as soon as the text is written.
struct TTextoPorDescritor {
  int numero = 3;  // the child's descriptor, 3 or above
  std::string texto;
};

struct TOpcoesProcesso {
  std::string pastaTrabalho;           // empty: the caller's folder
  std::optional<std::string> entrada;  // text for the child's standard input, then closed
  bool prioridadeAlta = false;         // ask for a higher priority where the system allows it
  bool separarErro = false;            // false: standard error shares the output pipe
  int mascaraArquivos = -1;  // the child's umask (077: files it creates are owner-only); -1 keeps ours
  // The child's standard input is a pipe that this process writes as it goes, through
  // TProcesso::Entrada (instead of entrada).
  bool entradaPorCano = false;
  // The child's standard input is the output of another child of this process (started, its
  // output not read, and not already handed over): "a | b" without a shell. The other child's
  // output then belongs to this one; its Ler gives the end of output at once. Give that child
  // separarErro, so that its messages stay readable with LerErro.
  TProcesso* entradaDe = nullptr;
  // Texts on descriptors of their own (distinct numbers, 3 or above).
  std::vector<TTextoPorDescritor> textosPorDescritor;
  // An order to end the child (EncerrarTodosOsFilhos, Encerrar, the destructor) sends SIGTERM
  // first and SIGKILL only when it has not ended kGracaEncerramentoMs later, counted from when
  // this process, waiting for it (EsperarSaida, Aguardar), first sees the order. For a tool
  // with an embedded Firebird engine: killed while it attaches, the engine can leave its shared
  // lock table held.
  bool encerrarComCalma = false;
};

// How long a child started with encerrarComCalma has to end after SIGTERM.
inline constexpr int kGracaEncerramentoMs = 5000;

// The name under which a process reaches its own descriptor numero ("/dev/fd/3"), for the
// argument that tells a child where to read a TTextoPorDescritor.
std::string CaminhoDescritor(int numero);

// The writing end of a pipe to a child's standard input (TOpcoesProcesso::entradaPorCano).
// It may be moved to the thread that feeds the child. A write to a child that is gone, or that
// closed its input, fails with EPIPE: the signal that would end this process is never raised.
class TEscritaCano : private plataforma::TSemCopia {
 public:
  TEscritaCano() = default;
  TEscritaCano(TEscritaCano&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  TEscritaCano& operator=(TEscritaCano&& o) noexcept;
  ~TEscritaCano();  // closes it
  // Writes all n bytes, waiting while the pipe is full. False (last error set: EPIPE when the
  // child no longer reads, EBADF once closed) when they could not all be written.
  bool Escrever(const void* dados, size_t n);
  // The child reads the end of its input. False (last error set) when the close failed.
  bool Fechar();
  bool Aberta() const { return fd_ >= 0; }

 private:
  friend class TProcesso;
  int fd_ = -1;
};

// One running child with its output pipe. Created by Iniciar; the destructor kills and reaps
// a child that is still running.
class TProcesso : private plataforma::TSemCopia {
 public:
  TProcesso() = default;
  TProcesso(TProcesso&& o) noexcept;
  TProcesso& operator=(TProcesso&& o) noexcept;
  ~TProcesso();

  // Starts programa (a path, or a name looked up as LocalizarPrograma does) with argv[1..].
  // Returns false (last error set) when the program cannot be started.
  bool Iniciar(const std::string& programa, const std::vector<std::string>& argumentos,
               const TOpcoesProcesso& opcoes = {});
  // Reads up to n bytes of output; 0 at the end of output, -1 on error.
  long Ler(char* destino, size_t n);
  // Reads the child's standard error when separarErro was set; same results as Ler.
  long LerErro(char* destino, size_t n);
  // Ends the child (SIGKILL; SIGTERM first with encerrarComCalma); Aguardar then reports the code.
  void Encerrar(int codigoSaida);
  // Waits for the child; returns its exit code (128+signal when killed by a signal, or the
  // code given to Encerrar), -2 when the wait failed.
  int Aguardar();
  // The signal that ended the child in the last Aguardar (0 when it exited by itself or was
  // ended by Encerrar).
  int SinalTermino() const { return sinal_; }
  // Waits up to milissegundos for output (or the end of it); false when nothing came.
  bool EsperarSaida(int milissegundos);
  bool Ativo() const { return pid_ > 0; }
  int Pid() const { return pid_; }
  // The pipe to the child's standard input, when entradaPorCano was set (closed otherwise).
  // Close it (Fechar) once the input is complete: Aguardar does not, and a child that reads to
  // the end of its input would wait for more.
  TEscritaCano& Entrada() { return entrada_; }

 private:
  void Fechar();
  // With encerrarComCalma, once an order to end is seen: SIGTERM, then SIGKILL after the grace.
  void VigiarEncerramento();
  // waitpid for a child ended with calm: the order is watched while it runs.
  int EsperarComCalma(int& estado);
  int pid_ = -1;
  bool calmo_ = false;
  int64_t ordemVistaMs_ = -1;  // when the order to end was first seen (steady clock); -1: not yet
  TEscritaCano entrada_;
  int saida_ = -1;
  int erro_ = -1;
  int codigoEncerrado_ = 0;
  bool encerrado_ = false;
  int sinal_ = 0;
};

// Finds a program as the command-line runner does: a name with a delimiter is used as given;
// a bare name is looked up in the calling program's folder, then the current folder, then PATH.
// A name ending in ".exe" that is not found is tried without it. Empty when not found.
std::string LocalizarPrograma(const std::string& nome, bool buscarPath = true);

// ---- machine ------------------------------------------------------------------------------
uint64_t MemoriaFisica();  // bytes
int ProcessadoresLogicos();
std::string NomeUsuario();
std::string NomePlataforma();  // "linux64" on a 64-bit Linux build

// ---- desktop ------------------------------------------------------------------------------
bool AbrirComAplicativoPadrao(const std::string& caminho);  // xdg-open, detached
// Whether the X server named by display (a DISPLAY value) accepts this program: the X client
// library's own connection and handshake, authorisation included. False when the library is
// missing (a window could not be opened then either).
bool ServidorXResponde(const std::string& display);
// Whether the Wayland compositor's socket accepts a connection: nome is a WAYLAND_DISPLAY
// value, a socket name in pastaRuntime (XDG_RUNTIME_DIR) or an absolute path.
bool WaylandResponde(const std::string& nome, const std::string& pastaRuntime);

// Whether a window can be shown, the one decision both programs make before opening one.
// The probes say whether the X server of a DISPLAY name, or the Wayland compositor of a
// WAYLAND_DISPLAY name, answers.
struct TSondaTela {
  std::function<bool(const std::string&)> X;
  std::function<bool(const std::string&)> Wayland;
};
// A display is available when QT_QPA_PLATFORM names a platform that needs none (offscreen,
// minimal, ...) or one whose display answers, or, without it, when the display named by DISPLAY
// or WAYLAND_DISPLAY answers. A display that is named but does not answer is none: the window
// library would abort on it.
bool TelaDisponivel(const std::function<std::string(const std::string&)>& variavel, const TSondaTela& sonda);
bool TelaDisponivel();  // from the environment and the real displays
// The display that the environment names, for a message ("DISPLAY=:99"); empty when none.
std::string TelaNomeada(const std::function<std::string(const std::string&)>& variavel);

}  // namespace plataforma

namespace plataforma {
// Ends every running child (and what it started). Safe to call from a signal handler: the
// console front-ends call it when the user interrupts them.
void EncerrarTodosOsFilhos();
// Children may run again after an order to end them (a new run, in a program that goes on).
void RetomarFilhos();
// Installs tratador for the signal sinal so that a system call it breaks off is not started
// again (a console waiting for an answer stops waiting); returns the handler that was there.
using TTratadorSinal = void (*)(int);
TTratadorSinal TratarSinalSemReinicio(int sinal, TTratadorSinal tratador);
// Whether the order to end was given and not taken back: long work of this process (a file
// copy, a network transfer) stops at its next block as the children do.
bool EncerramentoPedido();

}  // namespace plataforma

namespace plataforma {
// ---- file pieces, non-replacing rename, shared libraries ---------------------------------
// A file opened for reading and copied out piece by piece into new files, with constant
// memory; holes of a sparse source stay holes in the pieces.
class TArquivoLeitura : private plataforma::TSemCopia {
 public:
  TArquivoLeitura() = default;
  ~TArquivoLeitura();

  bool Abrir(const std::string& caminho);  // false with the last error set
  int64_t Tamanho() const;                 // the current size of the open file, -1 on error
  int64_t Posicao() const { return posicao_; }
  // Creates (or truncates) destino, readable by its owner only (a piece of a backup holds
  // what the backup holds), and copies the next n bytes into it, fewer at the end of
  // the file. Returns the bytes copied. Throws std::system_error when the source cannot be
  // read or destino cannot be written.
  int64_t CopiarProximos(const std::string& destino, int64_t n);
  // Reads up to n bytes at posicao into destino, without moving Posicao (several threads may
  // read one open file at once): the bytes read, fewer only at the end of the file. Throws
  // std::system_error when the file cannot be read.
  size_t LerEm(int64_t posicao, char* destino, size_t n) const;

 private:
  int fd_ = -1;
  int64_t posicao_ = 0;
  std::string caminho_;
};

// Renames origem to destino only when no entry of that name exists (the last error is then
// EEXIST). Sets the last error on failure.
bool RenomearSemSubstituir(const std::string& origem, const std::string& destino);

// The file the dynamic loader would use for the shared library nome (a bare file name such as
// libfbclient.so.2): the copy already loaded into this process, else the first found along
// LD_LIBRARY_PATH, the folders of /etc/ld.so.conf and the system library folders. A name
// ending in ".so" that is not found as such also accepts "nome.N..." (the highest version).
// A name with a delimiter is returned as given when the file exists. Empty when not found.
std::string CaminhoBiblioteca(const std::string& nome);

// The file of the shared library, loaded into this process, that holds the code or data at
// endereco: the loader's own answer (dladdr), links resolved. Empty when no library holds it.
std::string BibliotecaCarregada(const void* endereco);

// True when the file belongs to a package of the distribution: the package database
// (/var/lib/dpkg/info/*.list) lists the file, under its own name or the one its links resolve
// to, also across the merged /usr (/bin/x is /usr/bin/x).
bool ArquivoDePacote(const std::string& caminho);
}  // namespace plataforma

namespace plataforma {
// True when a Firebird engine (a server or an embedded attachment, in any process) holds the
// database file open. A missing file is not in use.
bool ArquivoEmUso(const std::string& caminho);
// True when a process holds a TTravaExclusiva (or another flock) on the file. A missing file
// is held by nobody.
bool TravaOcupada(const std::string& caminho);

// An exclusive lock on a file or folder (flock), taken without waiting and held until the
// object goes or the process ends, however it ends.
class TTravaExclusiva : private plataforma::TSemCopia {
 public:
  TTravaExclusiva() = default;
  ~TTravaExclusiva();
  // false when another holder has it (last error EWOULDBLOCK) or the path cannot be opened.
  // criar: a missing file is made (mode 0600) to hold the lock.
  bool Tentar(const std::string& caminho, bool criar = false);

 private:
  int fd_ = -1;
};

// An exclusive lock held through a file of its own (flock), which names its holder: the
// process id is written into it. The file is created when missing (mode 0644: another user's
// program must be able to read who holds it) and removed when the lock goes; a holder that was
// killed leaves the file, and the next one takes it over.
class TTravaComDono : private plataforma::TSemCopia {
 public:
  TTravaComDono() = default;
  ~TTravaComDono();
  // true when taken. false when another process holds it (dono: its process id, 0 when the
  // file does not say; last error EWOULDBLOCK) or the file cannot be created (last error set).
  bool Tentar(const std::string& caminho, int& dono);

 private:
  int fd_ = -1;
  std::string caminho_;
};
}  // namespace plataforma

namespace plataforma {
// ---- the console's terminal ----------------------------------------------------------------
// True when the standard input is a terminal (a person types the answers).
bool EntradaEhTerminal();
// True when the standard error is a terminal.
bool SaidaErroEhTerminal();
// True when the standard error is the journal's stream that systemd opened for this service
// (JOURNAL_STREAM names its device and inode).
bool SaidaErroEhJournal();
// Shows pergunta on the standard error and reads one line from the terminal on the standard
// input without echoing it (a password). nullopt at the end of input or when the standard
// input is not a terminal.
std::optional<std::string> LerSenhaTerminal(const std::string& pergunta);
}  // namespace plataforma

namespace plataforma {
// ---- waiting for the standard input --------------------------------------------------------
enum class TLeituraEntrada {
  Linha,  // a line was read (without its line end)
  Nada,   // nothing arrived in time
  Fim     // the input ended or cannot be read
};
// Waits up to milissegundos for the standard input and, when something arrived, reads one line
// from its descriptor byte by byte (so nothing beyond the line is taken). A last line without
// a line end counts as a line; the next call then gives Fim.
TLeituraEntrada LerLinhaComEspera(uint32_t milissegundos, std::string& linha);
}  // namespace plataforma

namespace plataforma {
// ---- owners, modes and room of files that a repair replaces --------------------------------
struct TDonoArquivo {
  unsigned usuario = 0;
  unsigned grupo = 0;
  unsigned modo = 0;  // the permission bits
};
// The owner, group and permission bits of a file; nullopt (last error set) when it cannot be read.
std::optional<TDonoArquivo> LerDono(const std::string& caminho);
// Gives caminho the owner, group and mode of dono. The owner is only changed where the system
// allows it (as root, or to one's own user); the mode and group are set as far as allowed.
// False (last error set) when the mode could not be set.
bool AplicarDono(const std::string& caminho, const TDonoArquivo& dono);
// Free bytes for this user in the file system that holds the folder; -1 when unknown.
int64_t EspacoLivre(const std::string& pasta);
// True when this process can create files in the folder (tried by creating one and removing it).
// The last error tells why not.
bool PastaGravavel(const std::string& pasta);
// A figure that grows while a process works: the bytes it read and wrote through system calls
// plus the processor time it used. -1 when the system does not tell.
int64_t AtividadeProcesso(int pid);
// The system's name of a signal ("Killed" for SIGKILL).
std::string NomeSinal(int sinal);
// Whether the signal is the one that ends a process writing to a pipe nobody reads (SIGPIPE):
// the child of a chain whose reader stopped first.
bool SinalCanoFechado(int sinal);
}  // namespace plataforma

namespace plataforma {
// ---- append-only records ------------------------------------------------------------------
// Appends one line (linha, which ends with "\n") to a file, creating it with mode 0600. The
// whole line goes in under an exclusive lock (flock, waiting for it) with O_APPEND, so lines of
// two writers never interleave. When the file does not end with a line break (a writer killed
// in the middle of its line), a break is written first, so the torn line stays on its own.
// false (last error set) when the file cannot be opened or written.
bool AcrescentarLinha(const std::string& caminho, std::string_view linha);
}  // namespace plataforma

namespace plataforma {
// ---- a named pipe read while a child writes it, and local addresses -------------------------
// A FIFO that a child process opens by its name and writes; this process reads what arrives.
// The reading end and a spare writing end are opened at creation, so neither side waits to
// open and a child that never opens the pipe leaves no reader waiting: the reads end (0) once
// the child is gone and FecharEscrita was called. The destructor closes both ends and removes
// the FIFO.
class TCanoNomeado : private plataforma::TSemCopia {
 public:
  TCanoNomeado() = default;
  ~TCanoNomeado();

  bool Criar(const std::string& caminho);  // mode 0600; false with the last error set
  // Blocks until bytes arrive; 0 at the end (no writer left after FecharEscrita), -1 on error.
  int64_t Ler(void* buffer, size_t tamanho);
  void FecharEscrita();  // the spare writing end goes: the reads end with the last writer

 private:
  int leitura_ = -1;
  int escrita_ = -1;
  std::string caminho_;
};

// Whether a host name or address names this machine: it resolves to an address that is
// configured on one of its interfaces (a loopback address included).
bool EnderecoLocal(const std::string& host);
// Whether the text is a loopback address written out: IPv4 127.x.y.z, IPv6 ::1, or an IPv4
// loopback address written as IPv6 (::ffff:127.x.y.z). Names are not resolved.
bool EnderecoLoopback(const std::string& endereco);
}  // namespace plataforma
