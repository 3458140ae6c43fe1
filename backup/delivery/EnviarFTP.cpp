#include "backup/delivery/EnviarFTP.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <stdexcept>

#include "backup/delivery/ConfiguracaoEntrega.h"
#include "backup/delivery/CurlComum.h"
#include "backup/delivery/TextoEntrega.h"
#include "common/Caminhos.h"
#include "common/Texto.h"
#include "common/platform/SemCopia.h"
#include "common/platform/plataforma.h"

namespace velbrak {

using entrega::TCurl;

TServidorFTP LerServidorFTP(const std::string& hostFtp) {
  // Plain FTP first: a field without a scheme is FTP.
  static constexpr TEsquemaConhecido kEsquemas[] = {{"ftp", 21}, {"sftp", 22}, {"ftpes", 21}, {"ftps", 990}};
  static constexpr TProtocoloFTP kProtocolos[] = {TProtocoloFTP::FTP, TProtocoloFTP::SFTP,
                                                  TProtocoloFTP::FTPES, TProtocoloFTP::FTPS};
  TServidorFTP r;
  r.Endereco = LerEndereco(hostFtp, kEsquemas);
  for (size_t k = 0; k < std::size(kEsquemas); ++k)
    if (r.Endereco.Esquema == kEsquemas[k].Nome) r.Protocolo = kProtocolos[k];
  return r;
}

namespace {

// The folder text's non-empty pieces, each followed by "/".
std::string PecasPasta(const std::string& pasta) {
  std::string r;
  for (const std::string& peca : nutil::SepararTexto(pasta, "/")) {
    if (peca.empty()) continue;
    r += peca;
    r += '/';
  }
  return r;
}

// Over SFTP a folder from "/" is the server's own; FTP folders are always the login's.
bool PastaAbsoluta(const TServidorFTP& s, const std::string& pasta) {
  return s.Protocolo == TProtocoloFTP::SFTP && !pasta.empty() && pasta[0] == '/';
}

}  // namespace

TServidorFTP LerPastaFTP(const std::string& hostFtp, const std::string& pastaFtp) {
  TServidorFTP s = LerServidorFTP(hostFtp);
  const std::string pasta = nutil::SubstituirTodos(pastaFtp, "\\", "/");
  s.Endereco.Pasta = (PastaAbsoluta(s, pasta) ? "/" : "") + PecasPasta(pasta);
  return s;
}

std::string TextoEnderecoFTP(const TServidorFTP& pasta) {
  const std::string& pecas = pasta.Endereco.Pasta;
  std::string r = pasta.Endereco.Esquema + "://" + pasta.Endereco.HostPorta() + "/";
  if (!pecas.empty() && pecas[0] == '/') return r + pecas.substr(1);
  return r + (pasta.Protocolo == TProtocoloFTP::SFTP ? "~/" : "") + pecas;
}

std::string EnderecoFTP(const std::string& hostFtp, const std::string& pastaFtp) {
  return TextoEnderecoFTP(LerPastaFTP(hostFtp, pastaFtp));
}

TEstadoCamposFTP CamposServidorFtp(bool enviarPorFtp) {
  TEstadoCamposFTP e;
  e.EditHost = e.EditDiretorio = e.EditUsuario = e.EditSenhaServidor = enviarPorFtp;
  return e;
}

void TProgressoFTP::FTPInicio(int64_t total, const std::string& oque) {
  if (total < 0) total = 0;
  andamento_.emplace(ui_, oque, total);
  escala_ = total > INT_MAX ? total / INT_MAX + 1 : 1;
  maximo_ = static_cast<int>(total / escala_);
  ui_.Progresso(0, maximo_);
}

void TProgressoFTP::FTPProgresso(int64_t contagem) {
  if (contagem < 0) contagem = 0;
  int64_t pos = contagem / escala_;
  if (pos > INT_MAX) pos = INT_MAX;
  ui_.Progresso(static_cast<int>(pos), maximo_);
  if (andamento_) andamento_->Avancar(contagem);
  ui_.ProcessarMensagens();
}

namespace {

// A failure of the connection, the login or the folder: the step ends with "FTP: " + message.
struct TFalhaSessao {
  std::string Mensagem;
};

struct TContextoProgresso {
  TProgressoFTP* Progresso = nullptr;
  const nutil::TCancelamento* Cancelamento = nullptr;
  std::exception_ptr Erro;
};

int ProgressoCurl(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t enviados) {
  auto* c = static_cast<TContextoProgresso*>(p);
  try {
    c->Progresso->FTPProgresso(static_cast<int64_t>(enviados));
  } catch (...) {
    c->Erro = std::current_exception();
    return 1;  // abort the transfer; the error is raised again after it
  }
  // The run stops (a signal, the user's stop): the transfer ends here and its partial file is
  // removed as after any failed upload.
  return nutil::ParadaPedida(c->Cancelamento) ? 1 : 0;
}

class TArquivo : private plataforma::TSemCopia {
 public:
  explicit TArquivo(std::FILE* f) : f_(f) {}
  ~TArquivo() {
    if (f_) std::fclose(f_);
  }
  std::FILE* get() const { return f_; }

 private:
  std::FILE* f_;
};

std::size_t Descartar(char*, std::size_t tamanho, std::size_t n, void*) { return tamanho * n; }

std::size_t Acumular(char* dados, std::size_t tamanho, std::size_t n, void* texto) {
  static_cast<std::string*>(texto)->append(dados, tamanho * n);
  return tamanho * n;
}

std::size_t Gravar(char* dados, std::size_t tamanho, std::size_t n, void* arquivo) {
  return std::fwrite(dados, tamanho, n, static_cast<std::FILE*>(arquivo)) * tamanho;
}

// A path of an SFTP quote command, in double quotes ("\" before a quote or a backslash).
std::string CaminhoCitado(const std::string& caminho) {
  std::string r = "\"";
  for (char ch : caminho) {
    if (ch == '"' || ch == '\\') r += '\\';
    r += ch;
  }
  return r + "\"";
}

const char* NomeTipoChave(int tipo) {
  switch (tipo) {
    case CURLKHTYPE_RSA1:
    case CURLKHTYPE_RSA:
      return "ssh-rsa";
    case CURLKHTYPE_DSS:
      return "ssh-dss";
    case CURLKHTYPE_ECDSA:
      return "ecdsa-sha2";
    case CURLKHTYPE_ED25519:
      return "ssh-ed25519";
    default:
      return "ssh";
  }
}

std::string DecodificarBase64(const std::string& b64) {
  std::string bruta(b64.size(), '\0');
  const int n =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bruta.data()),
                      reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  bruta.resize(n > 0 ? static_cast<size_t>(n) : 0);
  // The decoder counts the padding as bytes.
  size_t preench = 0;
  for (auto it = b64.rbegin(); it != b64.rend() && *it == '='; ++it) ++preench;
  bruta.resize(bruta.size() >= preench ? bruta.size() - preench : 0);
  return bruta;
}

std::string CodificarBase64(const std::string& bruta) {
  std::string texto(4 * ((bruta.size() + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(texto.data()),
                      reinterpret_cast<const unsigned char*>(bruta.data()), static_cast<int>(bruta.size()));
  texto.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return texto;
}

// The algorithm a key names at its head, as the SSH wire format writes it (a length of four
// bytes, then the name: "ssh-ed25519", "ecdsa-sha2-nistp256"); empty when it names none.
std::string TipoDaChave(const std::string& bruta) {
  if (bruta.size() < 4) return {};
  const size_t n = (static_cast<size_t>(static_cast<unsigned char>(bruta[0])) << 24) |
                   (static_cast<size_t>(static_cast<unsigned char>(bruta[1])) << 16) |
                   (static_cast<size_t>(static_cast<unsigned char>(bruta[2])) << 8) |
                   static_cast<size_t>(static_cast<unsigned char>(bruta[3]));
  if (n == 0 || n > 64 || n > bruta.size() - 4) return {};
  std::string nome = bruta.substr(4, n);
  for (char ch : nome)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '@' || ch == '.'))
      return {};
  return nome;
}

// What the host key check saw when it refused a key.
struct TChaveRecusada {
  bool Houve = false;
  bool Mudou = false;     // the host is known with another key
  bool Revogada = false;  // known_hosts marks the key revoked
  std::string Tipo;
  std::string ImpressaoDigital;  // "SHA256:..." as ssh shows it
  std::string Chave;             // the key's bytes as the server sent them
};

int VerificarChave(CURL*, const curl_khkey*, const curl_khkey* achada, curl_khmatch casamento, void* dados) {
  if (casamento == CURLKHMATCH_OK) return CURLKHSTAT_FINE;
  auto* r = static_cast<TChaveRecusada*>(dados);
  r->Houve = true;
  r->Mudou = casamento == CURLKHMATCH_MISMATCH;
  // The bytes of the key, or a Base64 text of them.
  r->Chave = achada->len > 0 ? std::string(achada->key, achada->len) : DecodificarBase64(achada->key);
  r->Tipo = TipoDaChave(r->Chave);
  if (r->Tipo.empty()) r->Tipo = NomeTipoChave(achada->keytype);
  unsigned char resumo[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(r->Chave.data()), r->Chave.size(), resumo);
  std::string fp = CodificarBase64(std::string(reinterpret_cast<const char*>(resumo), sizeof resumo));
  while (!fp.empty() && fp.back() == '=') fp.pop_back();
  r->ImpressaoDigital = "SHA256:" + fp;
  return CURLKHSTAT_REJECT;
}

// The name a known_hosts line gives the server: the host, "[host]:port" off port 22.
std::string NomeConhecido(const std::string& host, int porta) {
  return porta == 22 ? host : "[" + host + "]:" + std::to_string(porta);
}

// A host pattern of known_hosts ("*" any run of characters, "?" one) against a name, without
// regard to letter case.
bool PadraoCasa(const std::string& padrao, const std::string& nome) {
  const std::string p = nutil::MinusculasAscii(padrao), n = nutil::MinusculasAscii(nome);
  size_t i = 0, j = 0, estrela = std::string::npos, volta = 0;
  while (j < n.size()) {
    if (i < p.size() && (p[i] == '?' || p[i] == n[j])) {
      ++i;
      ++j;
    } else if (i < p.size() && p[i] == '*') {
      estrela = i++;
      volta = j;
    } else if (estrela != std::string::npos) {
      i = estrela + 1;
      j = ++volta;
    } else {
      return false;
    }
  }
  while (i < p.size() && p[i] == '*') ++i;
  return i == p.size();
}

// Whether the host field of a known_hosts line names nome: a hashed name ("|1|salt|hash", the
// HMAC-SHA1 of the name in small letters under the salt) or patterns separated by ",", where a
// match of a pattern with "!" in front leaves the line out.
bool CampoHostCasa(const std::string& campo, const std::string& nome) {
  if (campo.rfind("|1|", 0) == 0) {
    const size_t barra = campo.find('|', 3);
    if (barra == std::string::npos) return false;
    const std::string sal = DecodificarBase64(campo.substr(3, barra - 3));
    const std::string esperado = DecodificarBase64(campo.substr(barra + 1));
    const std::string minusculo = nutil::MinusculasAscii(nome);
    unsigned char resumo[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!HMAC(EVP_sha1(), sal.data(), static_cast<int>(sal.size()),
              reinterpret_cast<const unsigned char*>(minusculo.data()), minusculo.size(), resumo, &n))
      return false;
    return esperado == std::string(reinterpret_cast<const char*>(resumo), n);
  }
  bool casou = false;
  for (const std::string& padrao : nutil::SepararTexto(campo, ",")) {
    if (!padrao.empty() && padrao[0] == '!') {
      if (PadraoCasa(padrao.substr(1), nome)) return false;
    } else if (!padrao.empty() && PadraoCasa(padrao, nome)) {
      casou = true;
    }
  }
  return casou;
}

// What known_hosts text (what ssh reads) says of a key the check refused: the server nome is
// known with another key, of any type (a changed key, never a new one: a key of another type is
// what a server in the middle would show to pass for a new one), or the key is revoked.
enum class TChaveNoArquivo { Ausente, OutraChave, Revogada };
TChaveNoArquivo ProcurarChave(const std::string& conteudo, const std::string& nome,
                              const std::string& chave) {
  const std::string chaveBase64 = CodificarBase64(chave);
  TChaveNoArquivo r = TChaveNoArquivo::Ausente;
  size_t i = 0;
  while (i < conteudo.size()) {
    size_t fim = conteudo.find('\n', i);
    if (fim == std::string::npos) fim = conteudo.size();
    std::vector<std::string> campos;
    for (size_t k = i; k < fim;) {
      while (k < fim && (conteudo[k] == ' ' || conteudo[k] == '\t' || conteudo[k] == '\r')) ++k;
      size_t f = k;
      while (f < fim && conteudo[f] != ' ' && conteudo[f] != '\t' && conteudo[f] != '\r') ++f;
      if (f > k) campos.push_back(conteudo.substr(k, f - k));
      k = f;
    }
    i = fim + 1;
    if (campos.empty() || campos[0][0] == '#') continue;
    std::string marca;
    if (campos[0][0] == '@') {
      marca = campos[0];
      campos.erase(campos.begin());
    }
    if (campos.size() < 3 || !CampoHostCasa(campos[0], nome)) continue;
    if (marca == "@revoked" && campos[2] == chaveBase64) return TChaveNoArquivo::Revogada;
    // A line with the key itself that libssh2 passed over (a pattern, another letter case)
    // changes nothing.
    if (marca.empty() && campos[2] != chaveBase64) r = TChaveNoArquivo::OutraChave;
  }
  return r;
}

// $HOME, or the account's home folder when a service runs without it.
std::string PastaPessoal() { return plataforma::PastaPessoal(); }

bool ExisteArquivo(const std::string& caminho) { return plataforma::ArquivoExiste(caminho); }

// The trusted host keys of ~/.ssh/known_hosts and of the installation's file, gathered in one
// private temporary file (libcurl reads one), removed with the object.
class TChavesConhecidas : private plataforma::TSemCopia {
 public:
  explicit TChavesConhecidas(const entrega::TConfiguracaoEntrega& c) {
    std::string conteudo;
    for (const std::string& f :
         {PastaPessoal().empty() ? std::string() : PastaPessoal() + "/.ssh/known_hosts",
          c.ArquivoKnownHosts}) {
      if (f.empty()) continue;
      std::FILE* e = std::fopen(f.c_str(), "rb");
      if (!e) continue;
      char buf[8192];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, e)) > 0;) conteudo.append(buf, n);
      std::fclose(e);
      conteudo += '\n';
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string modelo = std::string(tmp && *tmp ? tmp : "/tmp") + "/velbrak-known_hosts-";
    // Created readable by the owner only, and whole: a list cut short would trust fewer keys.
    const auto criado = plataforma::CriarArquivoPrivado(modelo, conteudo);
    if (!criado)
      throw std::runtime_error("Não foi possível criar um arquivo temporário: " +
                               plataforma::TextoSistemaErro(plataforma::UltimoErro()));
    caminho_ = *criado;
    conteudo_ = std::move(conteudo);
  }
  ~TChavesConhecidas() {
    if (!caminho_.empty()) plataforma::ApagarArquivo(caminho_);
  }
  const std::string& Caminho() const { return caminho_; }
  const std::string& Conteudo() const { return conteudo_; }

 private:
  std::string caminho_;
  std::string conteudo_;
};

// The file a trusted new key is written to: the installation's when it names one (the step
// reads it), else ~/.ssh/known_hosts; empty when there is neither.
std::string ArquivoParaChaveNova(const entrega::TConfiguracaoEntrega& c) {
  if (!c.ArquivoKnownHosts.empty()) return c.ArquivoKnownHosts;
  return PastaPessoal().empty() ? std::string() : PastaPessoal() + "/.ssh/known_hosts";
}

// Appends a known_hosts line to arquivo: a missing file is made readable by its owner alone,
// in a missing folder (one level) only its owner may enter. false with the system's reason.
bool GravarChaveConhecida(const std::string& arquivo, const std::string& linha, std::string& erro) {
  const size_t barra = arquivo.rfind('/');
  if (barra != std::string::npos && barra > 0) {
    const std::string pasta = arquivo.substr(0, barra);
    if (!plataforma::PastaExiste(pasta) && !plataforma::CriarPastaSomenteDono(pasta)) {
      erro = plataforma::TextoSistemaErro(plataforma::UltimoErro()) + " (" + pasta + ")";
      return false;
    }
  }
  if (!plataforma::AcrescentarLinha(arquivo, linha)) {
    erro = plataforma::TextoSistemaErro(plataforma::UltimoErro());
    return false;
  }
  return true;
}

// The SSH key of the login: the installation's, else the first usual one that exists.
std::string ChaveSsh(const entrega::TConfiguracaoEntrega& c) {
  if (!c.ChaveSSH.empty()) return c.ChaveSSH;
  const std::string casa = PastaPessoal();
  if (casa.empty()) return {};
  for (const char* n : {"id_ed25519", "id_ecdsa", "id_rsa"})
    if (ExisteArquivo(casa + "/.ssh/" + n)) return casa + "/.ssh/" + n;
  return {};
}

// The refusal of an unknown or changed host key, with its fingerprint and how to accept it.
std::string TextoChaveRecusada(const TChaveRecusada& r, const std::string& host, int porta,
                               const std::string& usuario) {
  const std::string p = porta == 22 ? std::string() : "-p " + std::to_string(porta) + " ";
  const std::string nome = NomeConhecido(host, porta);
  const std::string aceitar = "\"ssh-keyscan " + p + host +
                              " >> ~/.ssh/known_hosts\" ou com uma primeira "
                              "conexão interativa \"ssh " +
                              p + (usuario.empty() ? "" : usuario + "@") + host + "\"";
  if (r.Revogada)
    return "a chave SSH do servidor " + nome + " (" + r.Tipo + " " + r.ImpressaoDigital +
           ") está revogada em known_hosts (@revoked); a conexão foi recusada";
  if (r.Mudou)
    return "a chave SSH do servidor " + nome + " mudou: agora " + r.Tipo + " " + r.ImpressaoDigital +
           ", diferente da registrada em known_hosts; a conexão foi recusada (pode ser outro servidor no "
           "caminho). Se a troca é legítima, confira a impressão digital com o administrador do servidor, "
           "remova a chave antiga com \"ssh-keygen -R '" +
           nome + "'\" e aceite a nova com " + aceitar;
  return "chave SSH do servidor " + nome + " desconhecida: " + r.Tipo + " " + r.ImpressaoDigital +
         "; a conexão foi recusada. Confira a impressão digital com o administrador do servidor e aceite-a "
         "com " +
         aceitar;
}

// The question that offers a key never seen, with what a Sim does.
std::string TextoPerguntaChave(const TChaveRecusada& r, const std::string& nome, const std::string& arquivo) {
  return "O servidor SFTP " + nome +
         " apresentou uma chave SSH que este computador ainda não conhece:\r\n\r\n" + r.Tipo + " " +
         r.ImpressaoDigital +
         "\r\n\r\nConfira a impressão digital com o administrador do servidor: outra chave pode ser de "
         "outro servidor no caminho.\r\n\r\nSim grava a chave em\r\n" +
         arquivo + "\r\ne o envio continua; Não recusa a conexão.\r\n\r\nConfiar nesta chave e continuar?";
}

// One logged-in connection to the server, in the login folder or in the job's folder.
class TSessaoFTP {
 public:
  TSessaoFTP(const TParametrosFTP& p, const TServidorFTP& s, const entrega::TConfiguracaoEntrega& conf,
             TProgressoFTP& progresso, nutil::TInteracao& ui)
      : p_(p), s_(s), conf_(conf), progresso_(progresso), ui_(ui) {
    const TEndereco& hp = s.Endereco;
    switch (s.Protocolo) {
      case TProtocoloFTP::SFTP:
        urlRaiz_ = entrega::UrlServidor("sftp", hp);
        urlServidor_ = urlRaiz_ + "~/";
        break;
      case TProtocoloFTP::FTPS:
        urlServidor_ = urlRaiz_ = entrega::UrlServidor("ftps", hp);
        break;
      default:
        urlServidor_ = urlRaiz_ = entrega::UrlServidor("ftp", hp);
        break;
    }
    urlPasta_ = urlServidor_;
    if (Sftp()) conhecidas_ = std::make_unique<TChavesConhecidas>(conf);
  }

  bool Sftp() const { return s_.Protocolo == TProtocoloFTP::SFTP; }

  // Connects and logs in. Throws TFalhaSessao.
  void Entrar() {
    Conectar();
    try {
      Sondar(urlServidor_);
    } catch (const TFalhaSessao&) {
      // A key never seen that the user trusted joins the known keys; the new login checks the
      // server against them as any other does.
      if (!ChaveNovaConfiada()) throw;
      Conectar();
      Sondar(urlServidor_);
    }
  }

  // A handle with the connection's settings, in place of the one before.
  void Conectar() {
    c_ = std::make_unique<TCurl>();
    c_->DefinirServidor(s_.Endereco);
    CURL* h = c_->h();
    // A name is reached by its IPv4 address, as the upload always did; an IPv6 address as it
    // is written.
    curl_easy_setopt(h, CURLOPT_IPRESOLVE,
                     static_cast<long>(Ipv6() ? CURL_IPRESOLVE_WHATEVER : CURL_IPRESOLVE_V4));
    curl_easy_setopt(h, CURLOPT_USERNAME, p_.UsuarioFtp.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, p_.SenhaFtp.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Descartar);
    if (Sftp()) AjustarSftp(h);
    else AjustarFtp(h);
    curl_easy_setopt(h, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR));
    curl_easy_setopt(h, CURLOPT_APPEND, 0L);
    // A stalled server ends the transfer instead of holding the run for good.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, p_.SegundosParado);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, p_.SegundosParado);
  }

  bool Ipv6() const { return s_.Endereco.Host.find(':') != std::string::npos; }

  // The SSH side of a handle: the known host keys, the key check and the login's key.
  void AjustarSftp(CURL* h) {
    curl_easy_setopt(h, CURLOPT_SSH_KNOWNHOSTS, conhecidas_->Caminho().c_str());
    curl_easy_setopt(h, CURLOPT_SSH_KEYFUNCTION, VerificarChave);
    curl_easy_setopt(h, CURLOPT_SSH_KEYDATA, &recusada_);
    curl_easy_setopt(
        h, CURLOPT_SSH_AUTH_TYPES,
        static_cast<long>(CURLSSH_AUTH_PUBLICKEY | CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
    chave_ = ChaveSsh(conf_);
    if (!chave_.empty()) {
      curl_easy_setopt(h, CURLOPT_SSH_PRIVATE_KEYFILE, chave_.c_str());
      // Without its ".pub" beside it, the public key is taken from the private one.
      publica_ = ExisteArquivo(chave_ + ".pub") ? chave_ + ".pub" : std::string();
      curl_easy_setopt(h, CURLOPT_SSH_PUBLIC_KEYFILE, publica_.c_str());
      if (!p_.SenhaChaveSSH.empty()) curl_easy_setopt(h, CURLOPT_KEYPASSWD, p_.SenhaChaveSSH.c_str());
    }
    curl_easy_setopt(h, CURLOPT_NEW_FILE_PERMS, static_cast<long>(p_.ModoArquivos));
  }

  // The FTP side of a handle: TLS, passive or active data connections, the folder walk.
  void AjustarFtp(CURL* h) {
    if (s_.Protocolo == TProtocoloFTP::FTPES)
      curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    if (s_.Protocolo != TProtocoloFTP::FTP) {
      c_->ConfiarCA(conf_.ArquivoCA);
      // Under TLS 1.3 a server sends session tickets on each data connection after its
      // handshake; libcurl ends an upload's data connection without reading them, and the
      // reset that follows can cost the server the file's last bytes. TLS 1.2 hands them
      // over inside the handshake.
      curl_easy_setopt(
          h, CURLOPT_SSLVERSION,
          static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
    }
    if (p_.FtpPassivo) {
      curl_easy_setopt(h, CURLOPT_FTPPORT, static_cast<const char*>(nullptr));
      // PASV, as an IPv4 client sends it; IPv6 knows only EPSV.
      curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, Ipv6() ? 1L : 0L);
    } else {
      curl_easy_setopt(h, CURLOPT_FTPPORT, "-");  // PORT with the control connection's address
      curl_easy_setopt(h, CURLOPT_FTP_USE_EPRT, Ipv6() ? 1L : 0L);
    }
    // Each folder of the path is entered with its own CWD; a folder the server refuses to
    // enter is made with MKD and entered again.
    curl_easy_setopt(h, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_MULTICWD));
    curl_easy_setopt(h, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, p_.SegundosParado);
  }

  // After a login the host key check refused: whether the key was one never seen, offered to
  // the user (once a step, in an attended run, when there is a file to keep it) and trusted.
  // The key then is in that file and in the session's known keys. Throws TFalhaSessao when it
  // cannot be written.
  bool ChaveNovaConfiada() {
    if (!Sftp() || !p_.PerguntarChaveNova || perguntou_ || !recusada_.Houve || recusada_.Mudou ||
        recusada_.Revogada)
      return false;
    // Only a key that names its algorithm can be written as a line ssh reads.
    if (TipoDaChave(recusada_.Chave).empty()) return false;
    const std::string arquivo = ArquivoParaChaveNova(conf_);
    if (arquivo.empty()) return false;
    perguntou_ = true;
    const std::string nome = NomeConhecido(s_.Endereco.Host, s_.Endereco.Porta);
    if (!ui_.PerguntarConfianca(TextoPerguntaChave(recusada_, nome, arquivo))) return false;
    // A plain name, as ssh-keyscan writes it: libcurl then asks the server for this key's type.
    const std::string linha = nome + " " + recusada_.Tipo + " " + CodificarBase64(recusada_.Chave) + "\n";
    std::string erro;
    if (!GravarChaveConhecida(arquivo, linha, erro))
      throw TFalhaSessao{"a chave SSH do servidor " + nome + " não foi gravada em " + arquivo + ": " + erro +
                         "; a conexão foi recusada"};
    conhecidas_ = std::make_unique<TChavesConhecidas>(conf_);
    return true;
  }

  // Enters the folder, creating the folders the server refuses to enter. pasta holds the
  // pieces as typed, each followed by "/"; absoluta (SFTP only): they name a folder from the
  // server's "/", not from the login's folder. Over SFTP the folders are made by the first
  // upload. Throws TFalhaSessao.
  void EntrarPasta(const std::string& pasta, bool absoluta = false) {
    pasta_ = (absoluta && Sftp() ? "/" : "") + pasta;
    urlPasta_ = absoluta && Sftp() ? urlRaiz_ : urlServidor_;
    for (const std::string& peca : nutil::SepararTexto(pasta, "/"))
      if (!peca.empty()) urlPasta_ += entrega::EscaparUrl(peca) + "/";
    if (urlPasta_ != urlServidor_ && !Sftp()) Sondar(urlPasta_);
  }

  // What the folder holds under nome: nothing, a file (the size and time the server tells,
  // -1 for what it does not), or what could not be told (the upload then says why).
  enum class TEstadoRemoto { Falta, Existe, Desconhecido };
  TEstadoRemoto Estado(const std::string& nome, int64_t& tamanho, int64_t& modificado) {
    tamanho = modificado = -1;
    CURL* h = c_->h();
    curl_easy_setopt(h, CURLOPT_URL, (urlPasta_ + entrega::EscaparUrl(nome)).c_str());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_FILETIME, 1L);
    c_->LimparErro();
    const CURLcode r = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_FILETIME, 0L);
    if (r == CURLE_REMOTE_FILE_NOT_FOUND) return TEstadoRemoto::Falta;
    if (r != CURLE_OK) return TEstadoRemoto::Desconhecido;
    curl_off_t t = -1, m = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &t);
    curl_easy_getinfo(h, CURLINFO_FILETIME_T, &m);
    tamanho = t;
    modificado = m;
    // A server without SIZE and MDTM answers the same for a file that is not there.
    return t < 0 && m < 0 ? TEstadoRemoto::Desconhecido : TEstadoRemoto::Existe;
  }

  // Uploads local under nome into the folder. false with the message when it fails.
  bool Enviar(const std::string& local, const std::string& nome, std::string& mensagem) {
    std::FILE* f = std::fopen(local.c_str(), "rb");
    if (!f) {
      const int e = errno;
      mensagem = "Não foi possível abrir o arquivo \"" + local + "\": " + plataforma::TextoSistemaErro(e);
      return false;
    }
    TArquivo arquivo(f);
    const int64_t tamanho = plataforma::TamanhoDe(local);
    CURL* h = c_->h();
    // Stored under a temporary name and renamed when whole.
    const std::string temporario = nome + ".parcial";
    const std::string url = urlPasta_ + entrega::EscaparUrl(temporario);
    entrega::TListaCurl renomear;
    if (Sftp()) {
      // An SFTP rename does not replace a file: the earlier copy steps aside until the new
      // one holds the name. (SSH acknowledges every write, so what arrived is what was sent.)
      const std::string final = CaminhoCitado(CaminhoRemoto(nome));
      const std::string anterior = CaminhoCitado(CaminhoRemoto(nome + ".anterior"));
      renomear.Adicionar("*rm " + anterior);
      renomear.Adicionar("*rename " + final + " " + anterior);
      renomear.Adicionar("rename " + CaminhoCitado(CaminhoRemoto(temporario)) + " " + final);
      renomear.Adicionar("*rm " + anterior);
      curl_easy_setopt(h, CURLOPT_POSTQUOTE, renomear.get());
    }
    TContextoProgresso contexto;
    contexto.Progresso = &progresso_;
    contexto.Cancelamento = p_.Cancelamento;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READDATA, arquivo.get());
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(tamanho >= 0 ? tamanho : -1));
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, ProgressoCurl);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &contexto);
    progresso_.FTPInicio(tamanho >= 0 ? tamanho : 0, "Enviando " + nome + " por FTP");
    c_->LimparErro();
    const CURLcode r = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, static_cast<void*>(nullptr));
    curl_easy_setopt(h, CURLOPT_READDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(h, CURLOPT_POSTQUOTE, static_cast<curl_slist*>(nullptr));
    if (contexto.Erro) std::rethrow_exception(contexto.Erro);
    if (r != CURLE_OK) {
      mensagem = c_->Mensagem(r, p_.SenhaFtp);
      return false;
    }
    return Sftp() || ConferirERenomear(temporario, nome, tamanho, mensagem);
  }

  // FTP: the size the server holds under the temporary name must be the file's before it
  // takes the name (a data connection that ends early can look like a complete transfer).
  bool ConferirERenomear(const std::string& temporario, const std::string& nome, int64_t tamanho,
                         std::string& mensagem) {
    CURL* h = c_->h();
    curl_easy_setopt(h, CURLOPT_URL, (urlPasta_ + entrega::EscaparUrl(temporario)).c_str());
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    c_->LimparErro();
    CURLcode r = curl_easy_perform(h);
    curl_off_t recebido = -1;
    if (r == CURLE_OK) curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &recebido);
    if (r == CURLE_OK && recebido >= 0 && tamanho >= 0 && recebido != tamanho) {
      mensagem = "o servidor recebeu " + std::to_string(recebido) + " de " + std::to_string(tamanho) +
                 " bytes; a cópia anterior foi mantida";
      return false;
    }
    // A server without SIZE leaves the check to the transfer's own end.
    entrega::TListaCurl renomear;
    renomear.Adicionar("RNFR " + temporario);
    renomear.Adicionar("RNTO " + nome);
    curl_easy_setopt(h, CURLOPT_URL, (urlPasta_).c_str());
    curl_easy_setopt(h, CURLOPT_QUOTE, renomear.get());
    c_->LimparErro();
    r = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_QUOTE, static_cast<curl_slist*>(nullptr));
    if (r != CURLE_OK) {
      mensagem = c_->Mensagem(r, p_.SenhaFtp);
      return false;
    }
    return true;
  }

  // Deletes a partial file left in the folder; its own failure is ignored.
  void ApagarParcial(const std::string& nome) {
    if (c_) Remover(nome + ".parcial", true);
  }

  // Removes the file nome of the folder. false with the server's message.
  bool Apagar(const std::string& nome, std::string& mensagem) {
    const CURLcode r = Remover(nome, false);
    if (r != CURLE_OK) mensagem = c_->Mensagem(r, p_.SenhaFtp);
    return r == CURLE_OK;
  }

  // The names the folder lists ("." and ".." left out), folders among them. Throws
  // TFalhaSessao.
  std::vector<std::string> Nomes() {
    CURL* h = c_->h();
    std::string saida;
    curl_easy_setopt(h, CURLOPT_URL, urlPasta_.c_str());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(h, CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Acumular);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &saida);
    c_->LimparErro();
    const CURLcode r = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_DIRLISTONLY, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Descartar);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
    if (r != CURLE_OK) throw TFalhaSessao{c_->Mensagem(r, p_.SenhaFtp)};
    std::vector<std::string> nomes;
    for (std::string& l : nutil::SepararTexto(nutil::SubstituirTodos(saida, "\r", ""), "\n"))
      if (!l.empty() && l != "." && l != "..") nomes.push_back(std::move(l));
    return nomes;
  }

  // Fetches the file nome of the folder into arquivo: written as arquivo + ".parcial" and
  // renamed once the size the server tells (when it tells one) arrived. false with the message.
  bool Baixar(const std::string& nome, const std::string& arquivo, std::string& mensagem) {
    int64_t tamanho = -1, modificado = -1;
    Estado(nome, tamanho, modificado);
    const std::string temporario = arquivo + ".parcial";
    std::FILE* f = std::fopen(temporario.c_str(), "wb");
    if (!f) {
      mensagem = plataforma::TextoSistemaErro(errno) + " (" + temporario + ")";
      return false;
    }
    CURL* h = c_->h();
    curl_easy_setopt(h, CURLOPT_URL, (urlPasta_ + entrega::EscaparUrl(nome)).c_str());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Gravar);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, f);
    c_->LimparErro();
    const CURLcode r = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Descartar);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
    const bool fechou = std::fclose(f) == 0;
    const int64_t recebido = plataforma::TamanhoDe(temporario);
    if (r != CURLE_OK) mensagem = c_->Mensagem(r, p_.SenhaFtp);
    else if (!fechou) mensagem = plataforma::TextoSistemaErro(errno) + " (" + temporario + ")";
    else if (tamanho >= 0 && recebido != tamanho)
      mensagem = "recebidos " + std::to_string(recebido) + " de " + std::to_string(tamanho) + " bytes";
    else if (!plataforma::MoverArquivo(temporario, arquivo))
      mensagem = plataforma::TextoSistemaErro(plataforma::UltimoErro()) + " (" + arquivo + ")";
    else return true;
    plataforma::ApagarArquivo(temporario);
    return false;
  }

  // Ends the connection (QUIT) and releases the handle.
  void Desconectar() { c_.reset(); }

 private:
  // Removes the file nome of the folder (rm over SFTP, DELE over FTP); a failure ignored when
  // asked (the server's reply then changes nothing).
  CURLcode Remover(const std::string& nome, bool ignorarFalha) {
    CURL* h = c_->h();
    entrega::TListaCurl apagar;
    const std::string seFalhar = ignorarFalha ? "*" : "";
    if (Sftp()) apagar.Adicionar(seFalhar + "rm " + CaminhoCitado(CaminhoRemoto(nome)));
    else apagar.Adicionar(seFalhar + "DELE " + nome);
    curl_easy_setopt(h, CURLOPT_URL, (urlPasta_).c_str());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_QUOTE, apagar.get());
    c_->LimparErro();
    const CURLcode r = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_QUOTE, static_cast<curl_slist*>(nullptr));
    return r;
  }

  // A file of the folder as an SFTP quote command names it: relative, so the server takes it
  // from the login folder, or from "/" for a folder written from there.
  std::string CaminhoRemoto(const std::string& nome) const { return pasta_ + nome; }

  // A transfer without data: logs in when there is no connection yet and walks to the folder
  // of the URL.
  void Sondar(const std::string& url) {
    CURL* h = c_->h();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    c_->LimparErro();
    recusada_ = TChaveRecusada();
    const CURLcode r = curl_easy_perform(h);
    if (r == CURLE_OK) return;
    if (recusada_.Houve) {
      if (!recusada_.Mudou) {
        const TChaveNoArquivo k = ProcurarChave(
            conhecidas_->Conteudo(), NomeConhecido(s_.Endereco.Host, s_.Endereco.Porta), recusada_.Chave);
        recusada_.Mudou = k == TChaveNoArquivo::OutraChave;
        recusada_.Revogada = k == TChaveNoArquivo::Revogada;
      }
      throw TFalhaSessao{TextoChaveRecusada(recusada_, s_.Endereco.Host, s_.Endereco.Porta, p_.UsuarioFtp)};
    }
    // A login that fails names the server it was refused by.
    std::string m = c_->Mensagem(r, p_.SenhaFtp);
    const std::string servidor = s_.Endereco.HostPorta();
    if (m.find(servidor) == std::string::npos && m.find(s_.Endereco.Host + " port ") == std::string::npos)
      m = servidor + ": " + m;
    // An SFTP login refused while a key was offered: the key's passphrase is the usual cause.
    if (Sftp() && r == CURLE_LOGIN_DENIED && !chave_.empty())
      m += p_.SenhaChaveSSH.empty()
               ? " (chave SSH " + chave_ + ": se ela tem senha, defina-a em SenhaChaveSSH)"
               : " (chave SSH " + chave_ + ": confira a senha da chave, SenhaChaveSSH)";
    throw TFalhaSessao{m};
  }

  const TParametrosFTP& p_;
  TServidorFTP s_;
  const entrega::TConfiguracaoEntrega& conf_;
  std::string urlRaiz_;      // "ftp://host:port/", "sftp://host:port/"
  std::string urlServidor_;  // the login's folder: "ftp://host:port/", "sftp://host:port/~/"
  std::string urlPasta_;     // the folder the files go to, escaped, with its "/"
  TProgressoFTP& progresso_;
  nutil::TInteracao& ui_;
  bool perguntou_ = false;  // a new key was offered in this step
  std::unique_ptr<TChavesConhecidas> conhecidas_;
  std::unique_ptr<TCurl> c_;
  TChaveRecusada recusada_;
  std::string chave_, publica_;
  std::string pasta_;  // the folder's pieces as typed, each followed by "/" ("/" first when absolute)
};

// The names the set's archive and volumes take on the server: their own, or the first
// numbered ones (NAME-2.zip, NAME-2.z01, ...) where nothing stands that the job may not
// replace. Empty when no name fits.
std::vector<std::string> NomesNoServidor(TSessaoFTP& sessao, const std::string& endereco,
                                         const TBackupFile& conjunto, const TArquivosDoTrabalhoFTP& d,
                                         std::vector<TNomeRemotoFTP>& trocados) {
  const std::vector<std::string>& nomes = conjunto.FileBackup;
  std::string motivo;
  for (unsigned n = 1; n <= 1000; ++n) {
    std::vector<std::string> candidatos;
    bool serve = true;
    for (const std::string& nome : nomes) {
      candidatos.push_back(NomeNumerado(nome, n));
      if (!serve) continue;
      int64_t tamanho = -1, modificado = -1;
      if (sessao.Estado(candidatos.back(), tamanho, modificado) != TSessaoFTP::TEstadoRemoto::Existe)
        continue;
      const bool doTrabalho = d.DoTrabalho && d.DoTrabalho(endereco + candidatos.back(), tamanho, modificado);
      if (doTrabalho && d.Completo && d.Completo(nome)) continue;
      serve = false;
      if (motivo.empty())
        motivo = endereco + candidatos.back() +
                 (doTrabalho ? " de uma execução anterior foi mantido: o novo arquivo não está completo"
                             : " já existe e não foi gravado por este trabalho (ou mudou desde então)");
    }
    if (!serve) continue;
    if (n > 1 && !nomes.empty()) trocados.push_back({nomes[0], candidatos[0], motivo});
    return candidatos;
  }
  return {};
}

// The server's folder of an upload: its pieces as the session enters them and its address.
struct TPastaDoEnvio {
  std::string Pecas;  // each followed by "/"
  bool Absoluta = false;
  std::string Endereco;  // EnderecoFTP
};

// Refuses, before anything is sent, a password that plain FTP would carry in clear to a host
// that is neither this machine nor one the installation trusts.
void RecusarSenhaSemTls(const TParametrosFTP& p, const TServidorFTP& servidor,
                        const entrega::TConfiguracaoEntrega& conf) {
  const std::string& host = servidor.Endereco.Host;
  if (servidor.Protocolo != TProtocoloFTP::FTP || p.UsuarioFtp.empty() ||
      entrega::SenhaSemTLSPermitida(host, conf))
    return;
  throw TFalhaSessao{entrega::TextoSenhaSemTLS(
      "FTP", host, servidor.Endereco.Porta,
      "\"ftpes://" + HostEmUrl(host) + "\" (FTP com TLS) ou \"sftp://" + HostEmUrl(host) + "\" no campo Host",
      conf)};
}

// Uploads one set's archive and volumes under the names they take on the server. A file that
// fails is a failure of the result, and the session logs in again for the next one.
void EnviarConjunto(TSessaoFTP& sessao, const TPastaDoEnvio& pasta, const TBackupFile& conjunto,
                    const std::string& pastaLocal, nutil::TInteracao& ui,
                    const TArquivosDoTrabalhoFTP* doTrabalho, const nutil::TCancelamento* cancelamento,
                    TResultadoFTP& r) {
  const std::vector<std::string> remotos =
      doTrabalho ? NomesNoServidor(sessao, pasta.Endereco, conjunto, *doTrabalho, r.Trocados)
                 : conjunto.FileBackup;
  if (remotos.size() != conjunto.FileBackup.size()) {
    for (const std::string& nome : conjunto.FileBackup)
      r.Falhas.push_back({TPasso::FTP, nome,
                          "FTP: " + nome + " não enviado: " + pasta.Endereco +
                              " já tem arquivos com esse nome e com " + NomeNumerado(nome, 2) + " a " +
                              NomeNumerado(nome, 1000) + " que este trabalho não gravou"});
    return;
  }
  for (size_t k = 0; k < remotos.size(); ++k) {
    const std::string& nome = conjunto.FileBackup[k];
    const std::string& remoto = remotos[k];
    ui.Status("FTP: " + pastaLocal + nome);
    std::string mensagem;
    if (sessao.Enviar(pastaLocal + nome, remoto, mensagem)) {
      TEnviadoFTP enviado{nome, pasta.Endereco + remoto};
      if (doTrabalho) sessao.Estado(remoto, enviado.Tamanho, enviado.Modificado);
      if (doTrabalho && doTrabalho->Registrar) doTrabalho->Registrar(enviado);
      r.Enviados.push_back(std::move(enviado));
      continue;
    }
    r.Falhas.push_back({TPasso::FTP, nome, "FTP: " + remoto + " " + mensagem});
    sessao.Desconectar();
    sessao.Entrar();
    sessao.EntrarPasta(pasta.Pecas, pasta.Absoluta);
    sessao.ApagarParcial(remoto);
    if (nutil::ParadaPedida(cancelamento)) return;
  }
}

}  // namespace

TResultadoFTP EnviarFTP(const TParametrosFTP& p, const TListaConjuntos& conjuntos,
                        const std::string& pastaLocal, nutil::TInteracao& ui,
                        const TArquivosDoTrabalhoFTP* doTrabalho) {
  struct TFimFTP {
    bool* EmFTP;
    ~TFimFTP() {
      if (EmFTP) *EmFTP = false;
    }
  } fim{p.EmAndamento};

  TResultadoFTP r;
  r.Pasta = p.PastaFtp;
  const std::string pastaDosArquivos =
      pastaLocal.empty() ? pastaLocal : nutil::IncluirDelimitador(pastaLocal);
  TProgressoFTP progresso(ui);
  try {
    const TServidorFTP servidor = LerServidorFTP(p.HostFtp);
    const entrega::TConfiguracaoEntrega conf = entrega::LerConfiguracaoEntrega();
    RecusarSenhaSemTls(p, servidor, conf);
    TSessaoFTP sessao(p, servidor, conf, progresso, ui);
    sessao.Entrar();
    ui.Status("FTP");

    r.Pasta = nutil::SubstituirTodos(p.PastaFtp, "\\", "/");
    r.PastaAlterada = r.Pasta != p.PastaFtp;
    const TPastaDoEnvio pasta{PecasPasta(r.Pasta), PastaAbsoluta(servidor, r.Pasta),
                              EnderecoFTP(p.HostFtp, r.Pasta)};
    sessao.EntrarPasta(pasta.Pecas, pasta.Absoluta);

    if (p.EmAndamento) *p.EmAndamento = true;
    for (const TBackupFile& conjunto : conjuntos) {
      EnviarConjunto(sessao, pasta, conjunto, pastaDosArquivos, ui, doTrabalho, p.Cancelamento, r);
      if (nutil::ParadaPedida(p.Cancelamento)) break;
    }
    if (p.EmAndamento) *p.EmAndamento = false;
    sessao.Desconectar();
  } catch (const TFalhaSessao& f) {
    r.Falhas.push_back({TPasso::FTP, p.HostFtp, "FTP: " + f.Mensagem});
  } catch (const std::exception& e) {
    // Anything else that stops the step (the network library that cannot start, a failure
    // raised by the window while it processed its messages) ends it the same way.
    r.Falhas.push_back({TPasso::FTP, p.HostFtp, "FTP: " + entrega::OcultarSegredo(e.what(), p.SenhaFtp)});
  }
  return r;
}

struct TConexaoPastaFTP::TEstado {
  TEstado(const TParametrosFTP& parametros, nutil::TInteracao& ui)
      : p(parametros),
        servidor(LerServidorFTP(p.HostFtp)),
        conf(entrega::LerConfiguracaoEntrega()),
        progresso(ui) {
    p.PerguntarChaveNova = false;  // nobody is asked while a destination is looked at
    p.PastaFtp = nutil::SubstituirTodos(p.PastaFtp, "\\", "/");
    RecusarSenhaSemTls(p, servidor, conf);
    sessao = std::make_unique<TSessaoFTP>(p, servidor, conf, progresso, ui);
    sessao->Entrar();
    sessao->EntrarPasta(PecasPasta(p.PastaFtp), PastaAbsoluta(servidor, p.PastaFtp));
  }
  TParametrosFTP p;
  TServidorFTP servidor;
  entrega::TConfiguracaoEntrega conf;
  TProgressoFTP progresso;
  std::unique_ptr<TSessaoFTP> sessao;
};

TConexaoPastaFTP::TConexaoPastaFTP(const TParametrosFTP& p, nutil::TInteracao& ui) : p_(p), ui_(ui) {}
TConexaoPastaFTP::~TConexaoPastaFTP() = default;

TConexaoPastaFTP::TEstado& TConexaoPastaFTP::Conectado() {
  try {
    if (!e_) e_ = std::make_unique<TEstado>(p_, ui_);
  } catch (const TFalhaSessao& f) {
    throw std::runtime_error("FTP: " + f.Mensagem);
  } catch (const std::exception& e) {
    throw std::runtime_error("FTP: " + entrega::OcultarSegredo(e.what(), p_.SenhaFtp));
  }
  return *e_;
}

std::optional<TArquivoNoDestino> TConexaoPastaFTP::Consultar(const std::string& nome) {
  TArquivoNoDestino a{nome};
  if (Conectado().sessao->Estado(nome, a.Tamanho, a.Modificado) != TSessaoFTP::TEstadoRemoto::Existe)
    return std::nullopt;
  return a;
}

std::vector<TArquivoNoDestino> TConexaoPastaFTP::Listar() {
  std::vector<std::string> nomes;
  try {
    nomes = Conectado().sessao->Nomes();
  } catch (const TFalhaSessao& f) {
    throw std::runtime_error("FTP: " + f.Mensagem);
  }
  // A folder among the names tells no size nor time of its own: only files are listed.
  std::vector<TArquivoNoDestino> r;
  for (const std::string& nome : nomes)
    if (auto a = Consultar(nome)) r.push_back(std::move(*a));
  return r;
}

bool TConexaoPastaFTP::Apagar(const std::string& nome, std::string& motivo) {
  try {
    return Conectado().sessao->Apagar(nome, motivo);
  } catch (const std::runtime_error& e) {
    motivo = e.what();
    return false;
  }
}

void TConexaoPastaFTP::Baixar(const std::string& nome, const std::string& arquivo) {
  std::string mensagem;
  if (!Conectado().sessao->Baixar(nome, arquivo, mensagem))
    throw std::runtime_error("FTP: " + nome + " " + mensagem);
}

}  // namespace velbrak
