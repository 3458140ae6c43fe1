/*
 * Two constant tables drive the fields of a job and of a database entry, each row tying a name to
 * its kind, default text and member. The constructors push every default through DefinirCampo,
 * while Definir and Valor look a name up in the table and then write or read the member it points
 * to. An entry keeps its password in two members: TextoSenha is the text on show, and SenhaOculta
 * holds the real one while that text is masked; an empty SenhaOculta means TextoSenha is itself
 * the password. The free functions turn field texts into checked values or lines and keep no
 * state.
 */
#include "backup/job/Job.h"

#include <limits>

#include "common/Texto.h"

namespace velbrak {

namespace {
using K = TTipoCampo;
}

// CheckBoxRestore and PageControl1 have no change handler in the window: toggling them does not
// mark the job as changed.
const std::array<TCampo<TJob>, 41> kCamposJob = {{
    {"MemoLinhaComando", K::Texto, "", true, &TJob::LinhasComando},
    {"MemoBackup", K::Texto, CORVANE_INSTALL_DIR "Usuario/", true, &TJob::PastasOrigem},
    {"MemoExclusao", K::Texto, "", true, &TJob::MascarasExclusao},
    {"EditDestino", K::Texto, CORVANE_INSTALL_DIR "Backup/", true, &TJob::PastasDestino},
    {"EditMascara", K::Texto, "YYMMDDHHNN", true, &TJob::MascaraNome},
    {"CheckBoxDelLocal", K::Flag, "0", true, &TJob::ApagarLocais},
    {"EditSenhaZip", K::Senha, "", true, &TJob::SenhaCompactacao},
    {"CheckBoxHibernar", K::Flag, "0", true, &TJob::Hibernar},
    {"CheckBoxUsar7Zip", K::Flag, "0", true, &TJob::Usar7Zip},
    {"PageControl1", K::Inteiro, "1", false, &TJob::PaginaEnvio},
    {"CheckBoxCopiarServidor", K::Flag, "0", true, &TJob::EnviarPorFtp},
    {"EditSenhaServidor", K::Senha, "", true, &TJob::SenhaFtp},
    {"EditUsuario", K::Texto, "", true, &TJob::UsuarioFtp},
    {"EditHost", K::Texto, "", true, &TJob::HostFtp},
    {"EditDiretorio", K::Texto, "", true, &TJob::PastaFtp},
    {"CheckBoxModoPassivo", K::Flag, "0", true, &TJob::FtpPassivo},
    {"CheckBoxEnviarEmail", K::Flag, "0", true, &TJob::EnviarPorEmail},
    {"EditEmailSenha", K::Senha, "", true, &TJob::SenhaEmail},
    {"EditEmailUsuario", K::Texto, "", true, &TJob::UsuarioEmail},
    {"EditEmailHost", K::Texto, "", true, &TJob::HostEmail},
    {"EditEmails", K::Texto, "", true, &TJob::Destinatarios},
    {"EditDivdirAnexo", K::Texto, "", true, &TJob::TamanhoAnexo},
    {"CheckBoxRestore", K::Flag, "0", false, &TJob::RestaurarAposBackup},
    {"CheckBoxAvisarFalha", K::Flag, "0", true, &TJob::AvisarFalhaPorEmail},
    {"EditManterBackups", K::Inteiro, "0", true, &TJob::BackupsMantidos},
    {"CheckBoxTestarBackup", K::Flag, "0", true, &TJob::TestarBackups},
    {"CheckBoxGravarAvisos", K::Flag, "1", true, &TJob::GravarAvisos},
    {"ComboCriptografia", K::Texto, kCifraAes256, true, &TJob::CifraZip},
    {"PermissaoArquivos", K::Texto, "0600", true, &TJob::PermissaoArquivos},
    {"SenhaChaveSSH", K::Senha, "", true, &TJob::SenhaChaveSSH},
    {"CheckBoxEnviarS3", K::Flag, "0", true, &TJob::EnviarS3},
    {"EditS3Endereco", K::Texto, "", true, &TJob::EnderecoS3},
    {"EditS3Regiao", K::Texto, "", true, &TJob::RegiaoS3},
    {"EditS3Bucket", K::Texto, "", true, &TJob::BucketS3},
    {"EditS3Prefixo", K::Texto, "", true, &TJob::PrefixoS3},
    {"EditS3Chave", K::Texto, "", true, &TJob::ChaveS3},
    {"EditS3Segredo", K::Senha, "", true, &TJob::SegredoS3},
    {"ComboS3Classe", K::Texto, "STANDARD", true, &TJob::ClasseS3},
    {"EditS3Bloqueio", K::Inteiro, "0", true, &TJob::DiasBloqueioS3},
    {"CheckBoxS3EstiloCaminho", K::Flag, "0", true, &TJob::EstiloCaminhoS3},
    {"EditS3Parte", K::Inteiro, "64", true, &TJob::ParteMiBS3},
}};

// The default password is the administrator password of the build.
const std::array<TCampo<TEntradaBase>, 5> kCamposBase = {{
    {"EditServidor", K::Texto, "Servidor", true, &TEntradaBase::Servidor},
    {"EditPorta", K::Texto, "3050", true, &TEntradaBase::Porta},
    {"EditBase", K::Texto, "Corvane", true, &TEntradaBase::Banco},
    {"EditUser", K::Texto, "SYSDBA", true, &TEntradaBase::Usuario},
    {"EditSenha", K::Senha, CORVANE_ADMIN_PASSWORD, true, &TEntradaBase::TextoSenha},
}};

namespace {

// The pointer leads into a constant table, so it stays usable after the call and nobody frees it.
// The first match wins, which means two rows whose names differ only in letter case would hide the
// second.
template <class R, size_t N>
const TCampo<R>* Procurar(const std::array<TCampo<R>, N>& tabela, std::string_view nome) {
  for (const auto& c : tabela)
    if (nutil::IguaisSemCaixa(c.Nome, nome)) return &c;
  return nullptr;
}

template <class R, size_t N>
void AplicarPadroes(R& r, const std::array<TCampo<R>, N>& tabela) {
  // The answer of DefinirCampo is dropped, so a new row needs a default that its own kind accepts;
  // a refused one would go unnoticed.
  for (const auto& c : tabela) DefinirCampo(r, c, c.Padrao);
}

}  // namespace

const TCampo<TJob>* CampoJob(std::string_view nome) { return Procurar(kCamposJob, nome); }
const TCampo<TEntradaBase>* CampoBase(std::string_view nome) { return Procurar(kCamposBase, nome); }

std::optional<int32_t> LerInteiro(std::string_view t) { return nutil::LerInteiro32(t); }

std::optional<TCifraZip> LerCifraZip(std::string_view texto) {
  const std::string t = nutil::Aparar(std::string(texto));
  // A blank text counts as AES-256, while an unknown one gives nullopt instead of falling back to
  // a default.
  if (t.empty() || nutil::IguaisSemCaixa(t, kCifraAes256)) return TCifraZip::Aes256;
  if (nutil::IguaisSemCaixa(t, kCifraTradicional)) return TCifraZip::Tradicional;
  return std::nullopt;
}

std::string ProblemaCifraZip(std::string_view texto) {
  return "ComboCriptografia: \"" + std::string(texto) + "\" não é uma criptografia conhecida (use " +
         kCifraAes256 + " ou " + kCifraTradicional + ")";
}

std::optional<unsigned> LerPermissaoArquivos(std::string_view texto, std::string& problema) {
  const std::string t = nutil::Aparar(std::string(texto));
  // Cleared first because the text doubles as the failure flag below: still empty at the end means
  // the mode is accepted.
  problema.clear();
  if (t.empty()) return 0600;
  const std::string inicio = "PermissaoArquivos: \"" + t + "\" ";
  // At most four octal digits reach stoul, so it can neither throw nor overflow. "0800" stops here
  // because 8 is no octal digit.
  if (t.size() > 4 || t.find_first_not_of("01234567") != std::string::npos) {
    problema = inicio + "não é um modo em octal (como 0600 ou 0640)";
    return std::nullopt;
  }
  const auto modo = static_cast<unsigned>(std::stoul(t, nullptr, 8));
  // Only the first broken rule is reported. "1640" has a bit above 0777, "0644" leaves 4 for
  // others, "0440" lacks the owner's write bit; "0640" passes all three tests.
  if (modo & ~0777u) problema = inicio + "tem bits além das permissões (use só dono e grupo, como 0640)";
  else if (modo & 0007u) problema = inicio + "dá direitos a outros usuários; o último dígito deve ser 0";
  else if ((modo & 0600u) != 0600u)
    problema = inicio + "tira do dono a leitura ou a escrita dos próprios arquivos";
  if (!problema.empty()) return std::nullopt;
  return modo;
}

// A break ends a line rather than separating two: "a\r\n" gives one line, "a\n\nb" gives "a", ""
// and "b", and the empty text gives none.
std::vector<std::string> DividirLinhas(std::string_view t) {
  std::vector<std::string> r;
  size_t i = 0;
  while (i < t.size()) {
    size_t f = t.find_first_of("\r\n", i);
    if (f == std::string_view::npos) {
      r.emplace_back(t.substr(i));
      break;
    }
    r.emplace_back(t.substr(i, f - i));
    i = f + 1;
    // CR LF is one break; without this step its LF would add an empty line after each line.
    if (t[f] == '\r' && i < t.size() && t[i] == '\n') ++i;
  }
  return r;
}

// No break follows the last line, so a trailing empty line is lost when the result is split again:
// "a" and "" join to "a\r\n", which splits into "a" alone.
std::string JuntarLinhas(const std::vector<std::string>& linhas) {
  std::string r;
  for (size_t i = 0; i < linhas.size(); ++i) {
    if (i) r += "\r\n";
    r += linhas[i];
  }
  return r;
}

// ---- entry ------------------------------------------------------------------------------------

TEntradaBase::TEntradaBase() { AplicarPadroes(*this, kCamposBase); }

bool PortaValida(const std::string& porta) {
  // Five digits at most keep stoi within int (99999 at the highest); the range test then refuses
  // "65536" and "0". Leading zeros pass, as in "00080".
  if (porta.empty() || porta.size() > 5 || porta.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int n = std::stoi(porta);
  return n >= 1 && n <= 65535;
}

// With server "srv", port "3050", base "dados" and user "U" the text is "srv/3050:dados -USER U".
// Without a server, port "0" is left out and the same entry starts with "dados", with no colon
// before it.
std::string TEntradaBase::AsText(bool comSenha) const {
  std::string r = Servidor;
  // "/3050:base" is this machine's server on that port; a port that is none ("0", "abc", from a
  // job file written by hand) never turns the local (embedded) entry into a network one.
  if (!Porta.empty() && (!Servidor.empty() || PortaValida(Porta))) r += "/" + Porta;
  if (!Banco.empty()) {
    if (!r.empty()) r += ":";
    r += Banco;
  }
  if (!Usuario.empty()) r += " -USER " + Usuario;
  if (comSenha) {
    // The hidden password goes first, since TextoSenha holds only asterisks while it is set.
    if (!SenhaOculta.empty()) r += " -PAS " + SenhaOculta;
    else if (!TextoSenha.empty()) r += " -PAS " + TextoSenha;
  }
  return r;
}

// TextoSenha must hold the real password on entry, because whatever it holds becomes the kept one.
void TEntradaBase::OcultarSenha() {
  // The kept password is assigned last: changing the field discards it.
  std::string senha = TextoSenha;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: "ção" is five bytes but gives
  // three asterisks.
  size_t caracteres = 0;
  for (unsigned char ch : senha)
    if ((ch & 0xC0) != 0x80) ++caracteres;  // one "*" per character, not per byte
  Definir("EditSenha", std::string(caracteres, '*'));
  SenhaOculta = senha;
}

void TEntradaBase::MostrarSenha() {
  if (SenhaOculta.empty()) return;
  std::string senha = SenhaOculta;
  Definir("EditSenha", senha);
  // Still needed after Definir, which returns early and leaves SenhaOculta set when the password
  // is itself made of asterisks and so equals its mask.
  SenhaOculta.clear();
}

std::string TEntradaBase::Senha() const { return SenhaOculta.empty() ? TextoSenha : SenhaOculta; }

bool TEntradaBase::Definir(std::string_view campo, const std::string& valor) {
  const auto* c = CampoBase(campo);
  if (!c) return false;
  // Also protects a masked password: writing the asterisks on show back into "EditSenha" ends
  // here, before SenhaOculta is cleared.
  if (ValorCampo(*this, *c) == valor) return true;  // no change, no change event
  if (!DefinirCampo(*this, *c, valor)) return false;
  // A newly set password replaces the hidden one; otherwise Senha and AsText would go on answering
  // with the old text.
  if (c->Tipo == TTipoCampo::Senha) SenhaOculta.clear();
  return true;
}

// While the entry is masked, "EditSenha" answers with the asterisks; Senha gives the real text. An
// unknown name gives nullopt, distinct from an empty value.
std::optional<std::string> TEntradaBase::Valor(std::string_view campo) const {
  const auto* c = CampoBase(campo);
  if (!c) return std::nullopt;
  return ValorCampo(*this, *c);
}

// ---- job --------------------------------------------------------------------------------------

TJob::TJob() { AplicarPadroes(*this, kCamposJob); }

bool TJob::Definir(std::string_view campo, const std::string& valor) {
  const auto* c = CampoJob(campo);
  // The null test must come first, as an unknown name has no row to dereference; it answers false,
  // like a value DefinirCampo refuses.
  return c && DefinirCampo(*this, *c, valor);
}

std::optional<std::string> TJob::Valor(std::string_view campo) const {
  const auto* c = CampoJob(campo);
  if (!c) return std::nullopt;
  return ValorCampo(*this, *c);
}

}  // namespace velbrak
