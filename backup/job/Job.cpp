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
    {"MemoLinhaComando", K::Texto, "", true, &TJob::MemoLinhaComando},
    {"MemoBackup", K::Texto, CORVANE_INSTALL_DIR "Usuario/", true, &TJob::MemoBackup},
    {"MemoExclusao", K::Texto, "", true, &TJob::MemoExclusao},
    {"EditDestino", K::Texto, CORVANE_INSTALL_DIR "Backup/", true, &TJob::EditDestino},
    {"EditMascara", K::Texto, "YYMMDDHHNN", true, &TJob::EditMascara},
    {"CheckBoxDelLocal", K::Flag, "0", true, &TJob::CheckBoxDelLocal},
    {"EditSenhaZip", K::Senha, "", true, &TJob::EditSenhaZip},
    {"CheckBoxHibernar", K::Flag, "0", true, &TJob::CheckBoxHibernar},
    {"CheckBoxUsar7Zip", K::Flag, "0", true, &TJob::CheckBoxUsar7Zip},
    {"PageControl1", K::Inteiro, "1", false, &TJob::PageControl1},
    {"CheckBoxCopiarServidor", K::Flag, "0", true, &TJob::CheckBoxCopiarServidor},
    {"EditSenhaServidor", K::Senha, "", true, &TJob::EditSenhaServidor},
    {"EditUsuario", K::Texto, "", true, &TJob::EditUsuario},
    {"EditHost", K::Texto, "", true, &TJob::EditHost},
    {"EditDiretorio", K::Texto, "", true, &TJob::EditDiretorio},
    {"CheckBoxModoPassivo", K::Flag, "0", true, &TJob::CheckBoxModoPassivo},
    {"CheckBoxEnviarEmail", K::Flag, "0", true, &TJob::CheckBoxEnviarEmail},
    {"EditEmailSenha", K::Senha, "", true, &TJob::EditEmailSenha},
    {"EditEmailUsuario", K::Texto, "", true, &TJob::EditEmailUsuario},
    {"EditEmailHost", K::Texto, "", true, &TJob::EditEmailHost},
    {"EditEmails", K::Texto, "", true, &TJob::EditEmails},
    {"EditDivdirAnexo", K::Texto, "", true, &TJob::EditDivdirAnexo},
    {"CheckBoxRestore", K::Flag, "0", false, &TJob::CheckBoxRestore},
    {"CheckBoxAvisarFalha", K::Flag, "0", true, &TJob::CheckBoxAvisarFalha},
    {"EditManterBackups", K::Inteiro, "0", true, &TJob::EditManterBackups},
    {"CheckBoxTestarBackup", K::Flag, "0", true, &TJob::CheckBoxTestarBackup},
    {"CheckBoxGravarAvisos", K::Flag, "1", true, &TJob::CheckBoxGravarAvisos},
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
    {"EditServidor", K::Texto, "Servidor", true, &TEntradaBase::EditServidor},
    {"EditPorta", K::Texto, "3050", true, &TEntradaBase::EditPorta},
    {"EditBase", K::Texto, "Corvane", true, &TEntradaBase::EditBase},
    {"EditUser", K::Texto, "SYSDBA", true, &TEntradaBase::EditUser},
    {"EditSenha", K::Senha, CORVANE_ADMIN_PASSWORD, true, &TEntradaBase::EditSenha},
}};

namespace {

template <class R, size_t N>
const TCampo<R>* Procurar(const std::array<TCampo<R>, N>& tabela, std::string_view nome) {
  for (const auto& c : tabela)
    if (nutil::IguaisSemCaixa(c.Nome, nome)) return &c;
  return nullptr;
}

template <class R, size_t N>
void AplicarPadroes(R& r, const std::array<TCampo<R>, N>& tabela) {
  for (const auto& c : tabela) DefinirCampo(r, c, c.Padrao);
}

}  // namespace

const TCampo<TJob>* CampoJob(std::string_view nome) { return Procurar(kCamposJob, nome); }
const TCampo<TEntradaBase>* CampoBase(std::string_view nome) { return Procurar(kCamposBase, nome); }

std::optional<int32_t> LerInteiro(std::string_view t) { return nutil::LerInteiro32(t); }

std::optional<TCifraZip> LerCifraZip(std::string_view texto) {
  const std::string t = nutil::Aparar(std::string(texto));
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
  problema.clear();
  if (t.empty()) return 0600;
  const std::string inicio = "PermissaoArquivos: \"" + t + "\" ";
  if (t.size() > 4 || t.find_first_not_of("01234567") != std::string::npos) {
    problema = inicio + "não é um modo em octal (como 0600 ou 0640)";
    return std::nullopt;
  }
  const auto modo = static_cast<unsigned>(std::stoul(t, nullptr, 8));
  if (modo & ~0777u) problema = inicio + "tem bits além das permissões (use só dono e grupo, como 0640)";
  else if (modo & 0007u) problema = inicio + "dá direitos a outros usuários; o último dígito deve ser 0";
  else if ((modo & 0600u) != 0600u)
    problema = inicio + "tira do dono a leitura ou a escrita dos próprios arquivos";
  if (!problema.empty()) return std::nullopt;
  return modo;
}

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
    if (t[f] == '\r' && i < t.size() && t[i] == '\n') ++i;
  }
  return r;
}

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
  if (porta.empty() || porta.size() > 5 || porta.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int n = std::stoi(porta);
  return n >= 1 && n <= 65535;
}

std::string TEntradaBase::AsText(bool comSenha) const {
  std::string r = EditServidor;
  // "/3050:base" is this machine's server on that port; a port that is none ("0", "abc", from a
  // job file written by hand) never turns the local (embedded) entry into a network one.
  if (!EditPorta.empty() && (!EditServidor.empty() || PortaValida(EditPorta))) r += "/" + EditPorta;
  if (!EditBase.empty()) {
    if (!r.empty()) r += ":";
    r += EditBase;
  }
  if (!EditUser.empty()) r += " -USER " + EditUser;
  if (comSenha) {
    if (!FSenha.empty()) r += " -PAS " + FSenha;
    else if (!EditSenha.empty()) r += " -PAS " + EditSenha;
  }
  return r;
}

void TEntradaBase::OcultarSenha() {
  // The kept password is assigned last: changing the field discards it.
  std::string senha = EditSenha;
  size_t caracteres = 0;
  for (unsigned char ch : senha)
    if ((ch & 0xC0) != 0x80) ++caracteres;  // one "*" per character, not per byte
  Definir("EditSenha", std::string(caracteres, '*'));
  FSenha = senha;
}

void TEntradaBase::MostrarSenha() {
  if (FSenha.empty()) return;
  std::string senha = FSenha;
  Definir("EditSenha", senha);
  FSenha.clear();
}

std::string TEntradaBase::Senha() const { return FSenha.empty() ? EditSenha : FSenha; }

bool TEntradaBase::Definir(std::string_view campo, const std::string& valor) {
  const auto* c = CampoBase(campo);
  if (!c) return false;
  if (ValorCampo(*this, *c) == valor) return true;  // no change, no change event
  if (!DefinirCampo(*this, *c, valor)) return false;
  if (c->Tipo == TTipoCampo::Senha) FSenha.clear();
  return true;
}

std::optional<std::string> TEntradaBase::Valor(std::string_view campo) const {
  const auto* c = CampoBase(campo);
  if (!c) return std::nullopt;
  return ValorCampo(*this, *c);
}

// ---- job --------------------------------------------------------------------------------------

TJob::TJob() { AplicarPadroes(*this, kCamposJob); }

bool TJob::Definir(std::string_view campo, const std::string& valor) {
  const auto* c = CampoJob(campo);
  return c && DefinirCampo(*this, *c, valor);
}

std::optional<std::string> TJob::Valor(std::string_view campo) const {
  const auto* c = CampoJob(campo);
  if (!c) return std::nullopt;
  return ValorCampo(*this, *c);
}

}  // namespace velbrak
