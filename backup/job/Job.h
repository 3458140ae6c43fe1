// The backup job as a plain record, its fields named by what they mean. One table per record
// (each field's key in the job file, which is also the object name of the window's control
// that shows it; its kind, default, whether an edit marks the job changed) drives reading,
// writing, defaults and change tracking, so no field has code of its own.
//
// Text conventions: values are UTF-8; a multi-line value keeps its lines separated by CR LF
// (a lone LF or CR is also taken as a line break when the value is written).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "build_settings.h"

namespace velbrak {

// How a field is kept in the job file.
enum class TTipoCampo {
  Texto,    // the text, line breaks as "{#13#10}"
  Flag,     // "1" / "0"; read: any integer, non-zero is checked
  Inteiro,  // decimal integer
  Senha     // stored form of Criptografar over the Windows-1252 bytes
};

// One database entry (the entry frame of the window): a field a control of the frame, its key
// in kCamposBase.
//
// The entry's password is SenhaOculta when that is not empty, otherwise TextoSenha (the key
// EditSenha). While masked, TextoSenha shows only "*" characters and SenhaOculta keeps the
// real password; any change of TextoSenha made through Definir discards SenhaOculta.
// A port of a connection: 1 to 65535 in decimal digits.
bool PortaValida(const std::string& porta);

struct TEntradaBase {
  std::string Servidor;
  std::string Porta;
  std::string Banco;
  std::string Usuario;
  std::string TextoSenha;
  std::string SenhaOculta;  // the kept password while TextoSenha is masked; never stored

  TEntradaBase();  // the frame's defaults

  // The connection text as gbak takes it: server, "/" port, ":" base, " -USER " user and, with
  // comSenha, " -PAS " and the password. Without a server, a port that is no port (PortaValida)
  // is left out: the entry stays the local database.
  std::string AsText(bool comSenha) const;
  // Masks the password: TextoSenha becomes one "*" per character, SenhaOculta keeps the text.
  void OcultarSenha();
  // Puts the kept password back into TextoSenha (nothing when SenhaOculta is empty).
  void MostrarSenha();
  // The entry's real password, masked or not.
  std::string Senha() const;
  bool Mascarada() const { return !SenhaOculta.empty(); }

  // Sets one field by its control name, the way an edit of that field does: a new text of
  // EditSenha discards the kept password; the same text changes nothing. False for an unknown
  // name.
  bool Definir(std::string_view campo, const std::string& valor);
  // The field's current text; nullopt for an unknown name.
  std::optional<std::string> Valor(std::string_view campo) const;
};

// The job: the main window's controls that the job file keeps, plus its database entries.
struct TJob {
  std::string LinhasComando;
  std::string PastasOrigem;
  std::string MascarasExclusao;
  std::string PastasDestino;
  std::string MascaraNome;
  bool ApagarLocais = false;
  std::string SenhaCompactacao;
  bool Hibernar = false;
  bool Usar7Zip = false;
  int32_t PaginaEnvio = 1;  // 0 is the page "FTP ", 1 is "Email"
  bool EnviarPorFtp = false;
  std::string SenhaFtp;
  std::string UsuarioFtp;
  std::string HostFtp;
  std::string PastaFtp;
  bool FtpPassivo = false;
  bool EnviarPorEmail = false;
  std::string SenhaEmail;
  std::string UsuarioEmail;
  std::string HostEmail;
  std::string Destinatarios;
  std::string TamanhoAnexo;
  bool RestaurarAposBackup = false;
  bool AvisarFalhaPorEmail = false;  // an unattended run that fails mails its report
  // Runs whose archives each destination folder keeps; older archives of this job are deleted
  // after the copies. 0 keeps everything.
  int32_t BackupsMantidos = 0;
  // Every database backup is restored into a scratch database of the working folder and
  // checked (online, every table there, rows counted); the live database is never touched.
  bool TestarBackups = false;
  // An unattended run writes the outcome of each entry as a notice into the first entry's
  // database (the product's). Off: no notice at all, for a site whose first database is not
  // the product's.
  bool GravarAvisos = true;
  // The cipher of a ZIP archive with a password: "AES-256" (the default, also for a job file
  // written before there was a choice) or "Tradicional" (PKWARE's, for readers that know no
  // other; it falls to a known-plaintext attack). See LerCifraZip.
  std::string CifraZip;
  // The permission bits of the archives, their volumes and their copies in the destination
  // folders, in octal ("0600"); never a right for "others". See LerPermissaoArquivos.
  std::string PermissaoArquivos;
  // The passphrase of the SSH key of SFTP logins; empty when the key has none.
  std::string SenhaChaveSSH;

  // The offsite copy in S3-compatible object storage (AWS S3, MinIO, Ceph, Backblaze B2,
  // Wasabi): every archive goes up whole as an object below the prefix of the bucket.
  bool EnviarS3 = false;
  std::string EnderecoS3;  // "https://s3.us-east-1.amazonaws.com", "https://minio.loja.local:9000"
  std::string RegiaoS3;    // empty: the one the address names, else us-east-1
  std::string BucketS3;
  std::string PrefixoS3;  // the job's folder in the bucket
  std::string ChaveS3;    // access key id
  std::string SegredoS3;  // secret access key, kept encrypted as the other passwords
  std::string ClasseS3;   // storage class of the objects
  // Days each object stays under Object Lock (COMPLIANCE); 0: none.
  int32_t DiasBloqueioS3 = 0;
  bool EstiloCaminhoS3 = false;  // path-style addressing whatever the address
  int32_t ParteMiBS3 = 64;       // part size of a multipart upload

  std::vector<TEntradaBase> Bases;  // the database entries, in list order

  TJob();  // the window's defaults, no entry

  // Sets a field by its control name from its text form: text as is, a flag or an integer
  // from a decimal integer. False for an unknown name or a value that is no integer (the field
  // is then left as it was).
  bool Definir(std::string_view campo, const std::string& valor);
  // The field's text form ("1"/"0" for flags, decimal for integers); nullopt when unknown.
  std::optional<std::string> Valor(std::string_view campo) const;
};

// ---- the field tables -----------------------------------------------------------------------

template <class R>
struct TCampo {
  const char* Nome;  // control name and key
  TTipoCampo Tipo;
  const char* Padrao;   // the default in its text form
  bool MarcaAlteracao;  // an edit of this control marks the job as changed
  std::variant<std::string R::*, bool R::*, int32_t R::*> Membro;
};

// Keys of section "nfrmBackup", in the order a new file receives them.
extern const std::array<TCampo<TJob>, 41> kCamposJob;
// Keys of each entry section, in order.
extern const std::array<TCampo<TEntradaBase>, 5> kCamposBase;

// The section of the window's values, and the prefix of the entry sections.
inline constexpr const char* kSecaoJob = "nfrmBackup";
inline constexpr const char* kPrefixoBase = "fb_";
// Key written by earlier versions: the database list as connection texts.
inline constexpr const char* kChaveMemoFirebird = "MemoFirebird";

// Table lookup by name, letter case ignored (as the job file compares keys); nullptr if unknown.
const TCampo<TJob>* CampoJob(std::string_view nome);
const TCampo<TEntradaBase>* CampoBase(std::string_view nome);

// The ciphers of ComboCriptografia, as the job file writes them.
enum class TCifraZip { Aes256, Tradicional };
inline constexpr const char* kCifraAes256 = "AES-256";
inline constexpr const char* kCifraTradicional = "Tradicional";
// The cipher a ComboCriptografia value names (letter case ignored); an empty value is the
// default, AES-256; nullopt for any other text.
std::optional<TCifraZip> LerCifraZip(std::string_view texto);
// "ComboCriptografia: ... " saying which values it takes, for a value LerCifraZip refuses.
std::string ProblemaCifraZip(std::string_view texto);

// The permission bits a PermissaoArquivos value gives: one to four octal digits ("600",
// "0640"); an empty value is the default, 0600. nullopt with problema said when the text is no
// octal mode, has bits beyond the permissions, gives "others" any right, or leaves the owner
// without reading and writing its own files.
std::optional<unsigned> LerPermissaoArquivos(std::string_view texto, std::string& problema);

// Reads a decimal integer the way the job file's integer and flag values are read (optional
// sign, digits, 32 bits; a "$" prefix for hexadecimal). nullopt when the text is no integer.
std::optional<int32_t> LerInteiro(std::string_view texto);

// The lines of a multi-line value: CR LF, a lone CR and a lone LF each end a line; a break at
// the very end adds no empty line; the empty text has no line.
std::vector<std::string> DividirLinhas(std::string_view texto);
// The lines joined by CR LF (no break after the last one).
std::string JuntarLinhas(const std::vector<std::string>& linhas);

// Field access through a table row.
template <class R>
std::string ValorCampo(const R& r, const TCampo<R>& c) {
  if (auto p = std::get_if<std::string R::*>(&c.Membro)) return r.**p;
  if (auto p = std::get_if<bool R::*>(&c.Membro)) return (r.**p) ? "1" : "0";
  return std::to_string(r.*std::get<int32_t R::*>(c.Membro));
}

template <class R>
bool DefinirCampo(R& r, const TCampo<R>& c, const std::string& valor) {
  if (auto p = std::get_if<std::string R::*>(&c.Membro)) {
    r.** p = valor;
    return true;
  }
  auto n = LerInteiro(valor);
  if (!n) return false;
  if (auto p = std::get_if<bool R::*>(&c.Membro)) r.** p = *n != 0;
  else r.*std::get<int32_t R::*>(c.Membro) = *n;
  return true;
}

}  // namespace velbrak
