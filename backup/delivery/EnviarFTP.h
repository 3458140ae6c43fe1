// The FTP upload of a run: every archive of every backup set goes to one folder of a server,
// after the destination copies and before the mail step, through libcurl. A scheme in front
// of the host chooses the protocol: "sftp://" (SSH file transfer), "ftpes://" (FTP with AUTH
// TLS on the FTP port), "ftps://" (FTP over implicit TLS); without one, plain FTP.
//
// The step takes the fields of the window's "FTP " page as a plain struct, so the window, the
// automatic run and the tests all hand it the same values. The password is sent only to the
// server (never on a URL) and is hidden in every message the step produces.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backup/conjuntos/Conjuntos.h"
#include "backup/conjuntos/Falha.h"
#include "backup/destinos/Destino.h"
#include "backup/destinos/Endereco.h"
#include "common/Andamento.h"
#include "common/Cancelamento.h"
#include "common/Interacao.h"
#include "common/platform/SemCopia.h"

namespace velbrak {

// The protocols of the host field's scheme.
enum class TProtocoloFTP { FTP, FTPES, FTPS, SFTP };

// The host field read: its protocol and its address (LerEndereco: the host, an IPv6 address
// written in brackets, and the port, the protocol's own, 21, 21, 990 or 22, when the port is
// missing, not a number or out of range). The scheme is read without regard to case; a field
// without "://" is plain FTP as it always was.
struct TServidorFTP {
  TProtocoloFTP Protocolo = TProtocoloFTP::FTP;
  TEndereco Endereco;
};
TServidorFTP LerServidorFTP(const std::string& hostFtp);

// The address of the server's folder as the summary, the history and the mail name it: the
// protocol's scheme, the host and port, and the folder ("sftp://host:22/srv/backup/diario/";
// an SFTP folder written from "/" is that folder of the server, a relative one lies under the
// login's folder: "sftp://host:22/~/copias/"; "ftpes://host:21/backup/", "ftp://host:21/").
std::string EnderecoFTP(const std::string& hostFtp, const std::string& pastaFtp);
// The server's folder read once: the host field's protocol and address, with the folder's
// pieces in Endereco.Pasta (each followed by "/"; "/" first for an SFTP folder written from
// "/"), and its address as text (EnderecoFTP).
TServidorFTP LerPastaFTP(const std::string& hostFtp, const std::string& pastaFtp);
std::string TextoEnderecoFTP(const TServidorFTP& pasta);

// The upload's options: the fields of the "FTP " page and how the upload behaves.
struct TParametrosFTP {
  // "Host (Nome ou IP)": server name or address, optionally ":" and a port, optionally a
  // scheme in front ("sftp://", "ftpes://", "ftps://").
  std::string HostFtp;
  std::string UsuarioFtp;  // "Usuário": login name
  std::string SenhaFtp;    // "Senha": login password
  // "Pasta": server folder below the login folder, folder names separated by "/" (over SFTP,
  // a folder that begins with "/" is that folder of the server). The upload turns a "\" into
  // "/" (TResultadoFTP::Pasta).
  std::string PastaFtp;
  bool FtpPassivo = false;  // "Modo Passivo": passive data connections, active otherwise
  // A server that sends no reply, or a transfer that moves less than a byte a second, for this
  // many seconds ends that file's upload (or the step, while logging in).
  long SegundosParado = 60;
  // Someone follows the run (the window's run, not an unattended one): an SFTP server's key seen
  // for the first time is shown to them and trusted when they say so (PerguntarConfianca).
  bool PerguntarChaveNova = false;
  // Raised while files are sent and lowered when the upload returns (the run's EmFTP), when
  // given.
  bool* EmAndamento = nullptr;
  // The run's cancel token, asked at every block: a stop ends the transfer and the step. Without
  // one, the program's order to end does.
  const nutil::TCancelamento* Cancelamento = nullptr;
  // The passphrase of the SSH key of the login (SFTP); empty for a key without one. It reaches
  // libcurl only, never an argument list or a log.
  std::string SenhaChaveSSH;
  // The permission bits of the files an SFTP upload creates on the server (the job's
  // PermissaoArquivos); FTP servers choose their own.
  unsigned ModoArquivos = 0600;
};

// Enabled state of the four server fields of the "FTP " page, and whether the click marks the
// job as changed.
struct TEstadoCamposFTP {
  bool EditHost = true;
  bool EditDiretorio = true;
  bool EditUsuario = true;
  bool EditSenhaServidor = true;
  bool MarcaAlteracao = true;
};

// What a click on "Copiar p/ Servidor FTP", "Modo Passivo" or "Enviar p/ Email" does: marks the job as
// changed and gives the state of the four server fields, enabled exactly when "Copiar p/ Servidor FTP"
// is checked (enviarPorFtp), whichever box was clicked. Until one of the three boxes changes state the
// window keeps the fields enabled.
TEstadoCamposFTP CamposServidorFtp(bool enviarPorFtp);

// Transfer progress on the window's progress bar. FTPInicio sets the bar's maximum to the
// file's size; FTPProgresso sets its position to the bytes sent so far and lets the window
// process its pending messages. Sizes beyond the bar's range are scaled down together.
class TProgressoFTP {
 public:
  explicit TProgressoFTP(nutil::TInteracao& ui) : ui_(ui) {}
  // oque: what is being sent, the label of the progress line ("Enviando a.zip por FTP").
  void FTPInicio(int64_t total, const std::string& oque = "Enviando por FTP");
  void FTPProgresso(int64_t contagem);

 private:
  nutil::TInteracao& ui_;
  std::optional<nutil::TAndamento> andamento_;
  int64_t escala_ = 1;
  int maximo_ = 0;
};

// An archive that took another name on the server than its own.
struct TNomeRemotoFTP {
  std::string Local;   // its name in the working folder
  std::string Remoto;  // the name it took on the server
  std::string Motivo;
};

// A file that reached the server whole.
struct TEnviadoFTP {
  std::string Nome;      // its name in the working folder
  std::string Endereco;  // its address on the server: EnderecoFTP + the name it took there
  // Its size and time as the server tells them after the upload (-1 for what it does not tell,
  // and without TArquivosDoTrabalhoFTP, which alone asks).
  int64_t Tamanho = -1;
  int64_t Modificado = -1;
};

// What the upload knows of the job's own files on servers (the run's record of what the job
// wrote where), so that it replaces only those. A file on the server is addressed as
// EnderecoFTP + its name; its size and time are the server's (-1 when it does not tell).
struct TArquivosDoTrabalhoFTP {
  std::function<bool(const std::string& endereco, int64_t tamanho, int64_t modificado)> DoTrabalho;
  // Each file as soon as it reached the server whole.
  std::function<void(const TEnviadoFTP& enviado)> Registrar;
  // Whether the archive of this local name holds every entry and source of its set.
  std::function<bool(const std::string& nome)> Completo;
};

// What an upload did.
struct TResultadoFTP {
  // The folder as the upload entered it, every "\" turned into "/"; PastaAlterada when that
  // differs from EditDiretorio (the job's field then takes it). Unchanged when no login was
  // made.
  std::string Pasta;
  bool PastaAlterada = false;
  std::vector<TEnviadoFTP> Enviados;     // in the order they went
  std::vector<TNomeRemotoFTP> Trocados;  // the sets' archives that took another name there
  TListaFalhas Falhas;                   // in the order they happened (step "FTP")
};

// The upload step. For every set in list order and every name of its FileBackup in order,
// uploads pastaLocal + name into the server folder under the name alone (binary, a new file
// from its start; an existing file of that name is replaced where the server allows it).
//
// Connects and logs in, shows "FTP" on the status line, turns "\" into "/" in the folder,
// then changes into each folder of it in turn, creating a folder the server refuses to enter
// (empty pieces, as in "a//b" or a leading "/", are skipped). Failures are records of the
// result (step "FTP"), with these lines:
//   "FTP: " + name + " " + message   one file failed (the item is the name): the step logs in
//                                    again, enters the folder again and goes on with the next
//                                    name;
//   "FTP: " + message                no connection, login refused, a folder that cannot be
//                                    entered or created, a failed new login (the item is the
//                                    host field): the step ends.
// Nothing is shown; the run shows its failures at its end. Does not throw for server or file
// failures.
//
// Each file is stored under name + ".parcial" and renamed to its name (RNFR/RNTO; over SFTP
// the earlier copy is first moved aside to name + ".anterior" and removed once the new one
// holds the name) only when the whole file arrived, so a broken upload never replaces the
// server's copy; a partial file is deleted again.
//
// With doTrabalho, a file the server already holds under an archive's name (or one of its
// volumes') is replaced only when the job wrote it, it is unchanged (the server tells the
// size and time the job recorded) and the new archive is complete; otherwise the set's archive
// and volumes go up as NAME-2.zip, NAME-2.z01, ... (the first number free of all that), each
// change in the result's Trocados. Every file sent is recorded through doTrabalho->Registrar.
// A server that tells neither the size nor the time of its files cannot show what it holds:
// there the names are the archive's own. Without doTrabalho an existing file is replaced.
//
// What the connection trusts (the installation's settings, ConfiguracaoEntrega.h):
// - TLS (ftpes://, ftps://): the certificate is checked against the system's store and the
//   site's ArquivoCA.
// - SFTP: the server's host key must be in ~/.ssh/known_hosts or in ArquivoKnownHosts; an
//   unknown or changed key ends the step with a line that shows its SHA256 fingerprint and how
//   to accept it. A host those files know with another key (of any type), or a revoked key, is
//   a changed key. With p.PerguntarChaveNova an unknown key is first offered through
//   ui.PerguntarConfianca, with its type and fingerprint: Sim appends it to the file the step
//   reads (ArquivoKnownHosts when set, else ~/.ssh/known_hosts; a missing file is created 0600,
//   a missing folder 0700) and the login starts again; Não ends the step as above. A changed
//   key is never offered. The login tries the SSH key (ChaveSSH, else ~/.ssh/id_ed25519,
//   id_ecdsa, id_rsa) and then the password.
// - Plain FTP with a user name sends the password in clear: it is refused, before anything is
//   sent, unless the host is this machine or listed in PermitirSenhaSemTLS.
TResultadoFTP EnviarFTP(const TParametrosFTP& p, const TListaConjuntos& conjuntos,
                        const std::string& pastaLocal, nutil::TInteracao& ui,
                        const TArquivosDoTrabalhoFTP* doTrabalho = nullptr);

// The server's folder of p for what a destination does there besides sending: list what it
// holds, look a file up, remove one, fetch one. Logs in at the first of them, with the
// connection's checks of EnviarFTP (no question of trust is asked), and stays logged in.
// Throws std::runtime_error ("FTP: " + message) when no login can be made.
class TConexaoPastaFTP : private plataforma::TSemCopia {
 public:
  TConexaoPastaFTP(const TParametrosFTP& p, nutil::TInteracao& ui);
  ~TConexaoPastaFTP();

  // The files of the folder with their size and time (NLST, then SIZE and MDTM; over SFTP the
  // folder's entries); its folders are left out.
  std::vector<TArquivoNoDestino> Listar();
  std::optional<TArquivoNoDestino> Consultar(const std::string& nome);
  bool Apagar(const std::string& nome, std::string& motivo);
  // Fetched as arquivo + ".parcial", renamed to arquivo once the size the server tells arrived.
  void Baixar(const std::string& nome, const std::string& arquivo);

 private:
  struct TEstado;
  TEstado& Conectado();  // logs in the first time

  TParametrosFTP p_;
  nutil::TInteracao& ui_;
  std::unique_ptr<TEstado> e_;
};

}  // namespace velbrak
