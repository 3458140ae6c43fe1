// Uploads over SFTP (a real OpenSSH sshd) and FTP over TLS (pyftpdlib's TLS handler), mail
// over STARTTLS, and the rule that keeps passwords off the network in clear.
#include <gtest/gtest.h>

#include <map>

#include <functional>

#include "backup/delivery/ClienteSmtp.h"
#include "backup/delivery/ConfiguracaoEntrega.h"
#include "backup/delivery/DestinoFTP.h"
#include "backup/delivery/EnviarEmail.h"
#include "backup/delivery/EnviarFTP.h"
#include "backup/job/SessaoBackup.h"
#include "common/Interacao.h"
#include "comuns_teste/ambiente_envio.h"
#include "delivery/servicos.h"
#include "suporte/InteracaoRoteiro.h"

using namespace velbrak;
namespace fs = teste::fs;
using fs::path;

namespace {

// Checks how deliveries protect passwords and files: first the decisions alone (host field,
// password rule, settings file), then EnviarFTP and EnviarEmail against TLS and SSH servers on
// loopback. An Instalacao names the settings file through the environment, and a test rewrites
// that file to change which hosts, authorities or keys the next send accepts. The fixtures start
// the server before filling the host field, because its port is known just then. Results are
// judged by the failure text, the files in the server's folder and, for FTP, the log of commands.
const char* kUsuarioFtp = "copias";
const char* kSenha = "Senha#Segura-91";

// a is the copy that may not have arrived, so its absence gives false before any reading; b has to
// exist.
bool MesmoConteudo(const path& a, const path& b) { return fs::exists(a) && teste::Ler(a) == teste::Ler(b); }

bool Tem(const std::string& texto, const std::string& parte) {
  return texto.find(parte) != std::string::npos;
}

// A test's own installation settings file, named by CORVANE_ENTREGA_CONF while it lives.
class Instalacao {
 public:
  explicit Instalacao(const path& arquivo)
      : arquivo_(arquivo), var_("CORVANE_ENTREGA_CONF", arquivo.c_str()) {
    // Starts from an empty file, so the settings installed on the machine that runs the tests have
    // no influence.
    Gravar("");
  }
  void Gravar(const std::string& texto) { teste::Gravar(arquivo_, texto); }
  const path& Arquivo() const { return arquivo_; }

 private:
  path arquivo_;
  teste::AmbienteTemp var_;
};

// Writes the files and names them in one set. semente is a copy that grows with each file, so
// files differ inside a set; a caller that sends the same names again passes another seed to tell
// the new contents from the old.
TListaConjuntos UmConjunto(const path& pasta, const std::vector<std::string>& nomes, uint32_t semente) {
  TListaConjuntos c(1);
  for (const std::string& n : nomes) {
    c[0].FileBackup.push_back(n);
    teste::Gravar(pasta / n, teste::Bytes(150000, semente++));
  }
  return c;
}

// ---- the decisions on their own -----------------------------------------------------------------

TEST(EntregaDecisao, EsquemaDoHostEscolheOProtocolo) {
  struct Caso {
    const char* campo;
    TProtocoloFTP protocolo;
    const char* host;
    int porta;
  } casos[] = {
      {"ftp.exemplo.com", TProtocoloFTP::FTP, "ftp.exemplo.com", 21},
      {"ftp.exemplo.com:2121", TProtocoloFTP::FTP, "ftp.exemplo.com", 2121},
      {"ftp://ftp.exemplo.com", TProtocoloFTP::FTP, "ftp.exemplo.com", 21},
      {"sftp://backup.exemplo.com", TProtocoloFTP::SFTP, "backup.exemplo.com", 22},
      {"SFTP://backup.exemplo.com:2222/", TProtocoloFTP::SFTP, "backup.exemplo.com", 2222},
      {"ftpes://10.0.0.5", TProtocoloFTP::FTPES, "10.0.0.5", 21},
      {"ftps://10.0.0.5", TProtocoloFTP::FTPS, "10.0.0.5", 990},
      {"ftps://10.0.0.5:x", TProtocoloFTP::FTPS, "10.0.0.5", 990},
      {" sftp://h:70000 ", TProtocoloFTP::SFTP, "h", 22},
      {"sftp://[::1]:2200", TProtocoloFTP::SFTP, "::1", 2200},
      {"ftpes://[2001:db8::5]", TProtocoloFTP::FTPES, "2001:db8::5", 21},
  };
  for (const Caso& c : casos) {
    const TServidorFTP s = LerServidorFTP(c.campo);
    EXPECT_EQ(s.Protocolo, c.protocolo) << c.campo;
    EXPECT_EQ(s.Endereco.Host, c.host) << c.campo;
    EXPECT_EQ(s.Endereco.Porta, c.porta) << c.campo;
  }
}

TEST(EntregaDecisao, SenhaSemTlsSoParaEstaMaquinaOuHostPermitido) {
  entrega::TConfiguracaoEntrega conf;
  conf.PermitirSenhaSemTLS = {"relay.interno", "10.1.1.9"};
  struct Caso {
    const char* host;
    bool permitida;
  } casos[] = {
      {"127.0.0.1", true},
      {"127.45.6.7", true},
      {"localhost", true},
      {"LocalHost.", true},
      {"caixa.localhost", true},
      {"::1", true},
      {"[::1]", true},
      {"::ffff:127.0.0.1", true},
      {"relay.interno", true},
      {"RELAY.Interno", true},
      {"10.1.1.9", true},
      {"10.1.1.90", false},
      {"128.0.0.1", false},
      {"localhost.exemplo", false},
      {"relay.interno.x", false},
      {"192.0.2.1", false},
      {"::2", false},
      {"", false},
  };
  for (const Caso& c : casos) EXPECT_EQ(entrega::SenhaSemTLSPermitida(c.host, conf), c.permitida) << c.host;
}

TEST(EntregaDecisao, ArquivoDaInstalacao) {
  teste::PastaTemp tmp;
  const path arquivo = tmp.caminho() / "entrega.conf";
  // The sample mixes CR LF and LF, a section line, both comment signs, spaces around a key, a key
  // in lower case, both list separators and a line without an equals sign, which is skipped. The
  // commented ArquivoCA must not win over the real one.
  teste::Gravar(arquivo,
                "# entrega\r\n[Entrega]\r\n PermitirSenhaSemTLS = relay.interno, 10.1.1.9;Outro\r\n"
                "; ArquivoCA=/nao\r\narquivoca=/etc/site/ca.pem\r\nArquivoKnownHosts=/etc/site/known_hosts\n"
                "ChaveSSH=/etc/site/id_ed25519\nlinha sem igual\n");
  const entrega::TConfiguracaoEntrega c = entrega::LerConfiguracaoEntrega(arquivo.string());
  // Hosts are stored in lower case ("Outro" becomes "outro"), while the paths below keep their
  // text.
  EXPECT_EQ(c.PermitirSenhaSemTLS, (std::vector<std::string>{"relay.interno", "10.1.1.9", "outro"}));
  EXPECT_EQ(c.ArquivoCA, "/etc/site/ca.pem");
  EXPECT_EQ(c.ArquivoKnownHosts, "/etc/site/known_hosts");
  EXPECT_EQ(c.ChaveSSH, "/etc/site/id_ed25519");
  EXPECT_EQ(c.Origem, arquivo.string());

  // A missing file is not an error: it gives settings with no allowed host and no authority file.
  const entrega::TConfiguracaoEntrega vazio =
      entrega::LerConfiguracaoEntrega((tmp.caminho() / "falta").string());
  EXPECT_TRUE(vazio.PermitirSenhaSemTLS.empty());
  EXPECT_TRUE(vazio.ArquivoCA.empty());
  {
    teste::AmbienteTemp v("CORVANE_ENTREGA_CONF", arquivo.c_str());
    EXPECT_EQ(entrega::ArquivoConfiguracaoEntrega(), arquivo.string());
  }
  // An empty variable counts as unset, so the path falls back to the system-wide file.
  teste::AmbienteTemp v("CORVANE_ENTREGA_CONF", "");
  EXPECT_EQ(entrega::ArquivoConfiguracaoEntrega(), "/etc/corvane/entrega.conf");
}

// Plain FTP with a login to another machine is refused before any connection; the line names
// both ways out. Once the installation trusts the host, the step does try it (here an address
// nobody answers, so the failure names it).
TEST(EntregaDecisao, FtpSemTlsComSenhaParaOutraMaquina) {
  teste::PastaTemp tmp;
  Instalacao inst(tmp.caminho() / "entrega.conf");
  TListaConjuntos c = UmConjunto(tmp.caminho(), {"a.zip"}, 1);
  TParametrosFTP p;
  p.HostFtp = "192.0.2.1";
  p.UsuarioFtp = kUsuarioFtp;
  p.SenhaFtp = kSenha;
  p.SegundosParado = 1;
  nutil::TInteracaoRoteiro ui;

  TListaFalhas falhas = EnviarFTP(p, c, tmp.str(), ui).Falhas;
  ASSERT_EQ(teste::Linhas(TextoDasFalhas(falhas)).size(), 1u) << TextoDasFalhas(falhas);
  EXPECT_EQ(TextoDasFalhas(falhas).rfind("FTP: FTP sem TLS para 192.0.2.1:21", 0), 0u)
      << TextoDasFalhas(falhas);
  for (const char* parte : {"ftpes://192.0.2.1", "sftp://192.0.2.1", "PermitirSenhaSemTLS=192.0.2.1"})
    EXPECT_TRUE(Tem(TextoDasFalhas(falhas), parte)) << parte << "\n" << TextoDasFalhas(falhas);
  EXPECT_TRUE(Tem(TextoDasFalhas(falhas), inst.Arquivo().string())) << TextoDasFalhas(falhas);
  EXPECT_TRUE(ui.status.empty());

  inst.Gravar("PermitirSenhaSemTLS=192.0.2.1\n");
  falhas = EnviarFTP(p, c, tmp.str(), ui).Falhas;
  ASSERT_EQ(teste::Linhas(TextoDasFalhas(falhas)).size(), 1u) << TextoDasFalhas(falhas);
  EXPECT_FALSE(Tem(TextoDasFalhas(falhas), "PermitirSenhaSemTLS")) << TextoDasFalhas(falhas);
  EXPECT_TRUE(Tem(TextoDasFalhas(falhas), "192.0.2.1:21")) << TextoDasFalhas(falhas);
  EXPECT_FALSE(Tem(TextoDasFalhas(falhas), kSenha));
}

// ---- FTP over TLS ----------------------------------------------------------------------------------

class FtpTlsTest : public ::testing::Test {
 protected:
  // The certificates come first because Iniciar passes their paths to the server. A skip raised in
  // SetUp also keeps the test's body from running.
  void SetUp() override {
    std::string erro;
    if (!teste::CriarCertificados(tmp.caminho() / "pki", certs, erro)) GTEST_SKIP() << erro;
    fs::create_directories(raiz());
  }

  // Starts the server in the mode ("explicit", "implicit"); the host field as the job holds it.
  bool Iniciar(const std::string& modo, std::string& erro) {
    servidor.Parar();
    if (!servidor.Iniciar(
            "ftp_server.py",
            {"--root", raiz().string(), "--user", kUsuarioFtp, "--password", kSenha, "--log",
             (tmp.caminho() / "comandos.log").string(), "--stderr", (tmp.caminho() / "servidor.err").string(),
             "--tls", modo, "--tls-cert", certs.cert.string(), "--tls-key", certs.chave.string()},
            erro))
      return false;
    p.HostFtp =
        (modo == "explicit" ? "ftpes://127.0.0.1:" : "ftps://127.0.0.1:") + std::to_string(servidor.Porta());
    p.UsuarioFtp = kUsuarioFtp;
    p.SenhaFtp = kSenha;
    p.FtpPassivo = true;
    return true;
  }

  path raiz() const { return tmp.caminho() / "raiz"; }
  path local() const { return tmp.caminho() / "local"; }
  std::vector<std::string> comandos() const {
    return teste::Linhas(teste::Ler(tmp.caminho() / "comandos.log"), "\n");
  }

  teste::PastaTemp tmp;
  Instalacao inst{tmp.caminho() / "entrega.conf"};
  teste::Certificados certs;
  teste::ServidorScript servidor;
  TParametrosFTP p;
  nutil::TInteracaoRoteiro ui;
};

// With the site's CA named by the installation, both TLS modes upload into a new folder,
// under a temporary name renamed when whole, with the data connection protected too.
TEST_F(FtpTlsTest, EnviaComCertificadoDaAutoridadeDoSite) {
  inst.Gravar("ArquivoCA=" + certs.ca.string() + "\n");
  for (const std::string modo : {"explicit", "implicit"}) {
    SCOPED_TRACE(modo);
    std::string erro;
    ASSERT_TRUE(Iniciar(modo, erro)) << erro;
    fs::remove(tmp.caminho() / "comandos.log");
    TListaConjuntos c = UmConjunto(local(), {"a.zip", "a.z01"}, modo == "explicit" ? 1 : 9);
    p.PastaFtp = "tls/" + modo;
    const TListaFalhas falhas = EnviarFTP(p, c, local().string() + "/", ui).Falhas;
    EXPECT_EQ(TextoDasFalhas(falhas), "");
    for (const char* n : {"a.zip", "a.z01"}) {
      EXPECT_TRUE(MesmoConteudo(raiz() / "tls" / modo / n, local() / n)) << n;
      EXPECT_FALSE(fs::exists(raiz() / "tls" / modo / (std::string(n) + ".parcial"))) << n;
    }
    const auto cmds = comandos();
    const bool auth = std::find(cmds.begin(), cmds.end(), "AUTH SSL") != cmds.end() ||
                      std::find(cmds.begin(), cmds.end(), "AUTH TLS") != cmds.end();
    EXPECT_EQ(auth, modo == "explicit");
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "PROT P"), cmds.end());
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "RNTO a.zip"), cmds.end());
  }
}

// A certificate no trusted authority signed ends the step before the login: nothing sent.
TEST_F(FtpTlsTest, CertificadoNaoConfiavelERecusado) {
  for (const std::string modo : {"explicit", "implicit"}) {
    SCOPED_TRACE(modo);
    std::string erro;
    ASSERT_TRUE(Iniciar(modo, erro)) << erro;
    fs::remove(tmp.caminho() / "comandos.log");
    TListaConjuntos c = UmConjunto(local(), {"a.zip"}, 3);
    const TListaFalhas falhas = EnviarFTP(p, c, local().string() + "/", ui).Falhas;
    ASSERT_EQ(teste::Linhas(TextoDasFalhas(falhas)).size(), 1u) << TextoDasFalhas(falhas);
    EXPECT_EQ(TextoDasFalhas(falhas).rfind("FTP: ", 0), 0u);
    EXPECT_TRUE(Tem(TextoDasFalhas(falhas), "certificate")) << TextoDasFalhas(falhas);
    // Portuguese first, the library's own words after.
    EXPECT_TRUE(
        Tem(TextoDasFalhas(falhas), "certificado do servidor não reconhecido (SSL certificate problem: "))
        << TextoDasFalhas(falhas);
    EXPECT_FALSE(Tem(TextoDasFalhas(falhas), kSenha));
    const auto cmds = comandos();
    EXPECT_EQ(std::find(cmds.begin(), cmds.end(), "PASS ****"), cmds.end());
    EXPECT_TRUE(fs::is_empty(raiz()));
  }
}

// ---- SFTP ------------------------------------------------------------------------------------------

class SftpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keygen = plataforma::LocalizarPrograma("ssh-keygen");
    if (keygen.empty()) GTEST_SKIP() << "no ssh-keygen";
    fs::create_directories(casa() / ".ssh");
    fs::create_directories(raiz());
    ASSERT_TRUE(GerarChave(tmp.caminho() / "host_key"));
    ASSERT_TRUE(GerarChave(tmp.caminho() / "usuario_key"));
    std::string erro;
    if (!Iniciar(erro)) GTEST_SKIP() << erro;
    usuario = plataforma::NomeUsuario();
    p.HostFtp = "sftp://127.0.0.1:" + std::to_string(servidor.Porta());
    p.UsuarioFtp = usuario;
    p.SenhaFtp = kSenha;
  }

  bool GerarChave(const path& arquivo, const char* tipo = "ed25519") {
    fs::remove(arquivo);
    fs::remove(arquivo.string() + ".pub");
    return teste::Executar(keygen, {"-q", "-t", tipo, "-N", "", "-C", "teste", "-f", arquivo.string()}) == 0;
  }

  // Starts sshd with the host key, the user's key authorized and the password accepted.
  bool Iniciar(std::string& erro) {
    servidor.Parar();
    // The server accepts the key and the password alike, so what a test puts on the client's side
    // decides which of them logs in.
    teste::Gravar(tmp.caminho() / "authorized_keys", teste::Ler(tmp.caminho() / "usuario_key.pub"));
    return servidor.Iniciar(
        "sftp_server.py",
        {"--dir", (tmp.caminho() / "sshd").string(), "--host-key", (tmp.caminho() / "host_key").string(),
         "--root", raiz().string(), "--authorized-keys", (tmp.caminho() / "authorized_keys").string(),
         "--password", kSenha, "--stderr", (tmp.caminho() / "sshd.err").string()},
        erro);
  }

  // The known_hosts line of the server's current host key.
  std::string LinhaConhecida() const {
    // The public key file reads "type key comment"; cutting at the last space drops the comment,
    // which works because the comment given by GerarChave has no space. The bracketed address with
    // a port is how known_hosts writes a host on a port other than 22. Call it after the server
    // has started, or the port is not known.
    const std::string pub = teste::Ler(tmp.caminho() / "host_key.pub");
    return "[127.0.0.1]:" + std::to_string(servidor.Porta()) + " " + pub.substr(0, pub.rfind(' ')) + "\n";
  }

  // "SHA256:..." of the server's host key, as ssh-keygen shows it.
  std::string ImpressaoDigital() const {
    std::string saida;
    teste::Executar(keygen, {"-l", "-E", "sha256", "-f", (tmp.caminho() / "host_key.pub").string()}, &saida);
    // Takes the word that starts at "SHA256:" up to the next space. When it is not found, "?"
    // makes the comparison in the test fail instead of matching an empty text.
    const size_t a = saida.find("SHA256:");
    return a == std::string::npos ? "?" : saida.substr(a, saida.find(' ', a) - a);
  }

  std::string Enviar(const TListaConjuntos& c) { return Enviar(c, ui); }
  std::string Enviar(const TListaConjuntos& c, nutil::TInteracao& seam) {
    const TResultadoFTP r = EnviarFTP(p, c, local().string() + "/", seam);
    p.PastaFtp = r.Pasta;  // as the run writes it back into the job's field
    return TextoDasFalhas(r.Falhas);
  }

  // A known_hosts line of the server's name with a key of its own (another key of tipo).
  std::string LinhaDeOutraChave(const char* tipo) {
    const path outra = tmp.caminho() / (std::string("outra_") + tipo);
    EXPECT_TRUE(GerarChave(outra, tipo));
    const std::string pub = teste::Ler(outra.string() + ".pub");
    return "[127.0.0.1]:" + std::to_string(servidor.Porta()) + " " + pub.substr(0, pub.rfind(' ')) + "\n";
  }

  path casa() const { return tmp.caminho() / "casa"; }
  path raiz() const { return tmp.caminho() / "raiz"; }
  path local() const { return tmp.caminho() / "local"; }

  teste::PastaTemp tmp;
  Instalacao inst{tmp.caminho() / "entrega.conf"};
  // ~/.ssh of the run is the test's own.
  teste::AmbienteTemp home{"HOME", (tmp.caminho() / "casa").c_str()};
  std::string keygen, usuario;
  teste::ServidorScript servidor;
  TParametrosFTP p;
  nutil::TInteracaoRoteiro ui;
};

// The password, the usual key of ~/.ssh and a key the installation names each log in; the
// folder is made, the file replaces the earlier copy and nothing temporary stays.
TEST_F(SftpTest, EnviaComSenhaOuChave) {
  teste::Gravar(casa() / ".ssh" / "known_hosts", LinhaConhecida());
  const path chave = tmp.caminho() / "usuario_key";
  struct Caso {
    const char* nome;
    std::function<void()> preparar;
  } casos[] = {
      {"senha", [] {}},
      {"chave de ~/.ssh",
       [&] {
         fs::copy_file(chave, casa() / ".ssh" / "id_ed25519");
         p.SenhaFtp = "";
       }},
      {"chave nomeada",
       [&] {
         fs::remove(casa() / ".ssh" / "id_ed25519");
         inst.Gravar("ChaveSSH=" + chave.string() + "\n");
         p.SenhaFtp = "";
       }},
  };
  uint32_t semente = 1;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    caso.preparar();
    TListaConjuntos c = UmConjunto(local(), {"base.zip", "nome com espaço.zip"}, semente += 10);
    p.PastaFtp = "copias\\diarias";
    EXPECT_EQ(Enviar(c), "") << teste::Ler(tmp.caminho() / "sshd.err");
    for (const char* n : {"base.zip", "nome com espaço.zip"}) {
      const path remoto = raiz() / "copias" / "diarias" / n;
      EXPECT_TRUE(MesmoConteudo(remoto, local() / n)) << n;
      EXPECT_FALSE(fs::exists(remoto.string() + ".parcial")) << n;
      EXPECT_FALSE(fs::exists(remoto.string() + ".anterior")) << n;
    }
  }
  EXPECT_EQ(p.PastaFtp, "copias/diarias");
}

// A key protected by a passphrase logs in with the job's SenhaChaveSSH, and the files it
// makes on the server have the job's mode; without the passphrase, or with a wrong one, the step
// ends with one line that names the key and never shows the passphrase.
TEST_F(SftpTest, ChaveComSenhaEntraComASenhaDaChave) {
  const std::string frase = "frase da chave \xC3\xA7 $x";
  const path chave = tmp.caminho() / "usuario_key";
  fs::remove(chave);
  fs::remove(chave.string() + ".pub");
  ASSERT_EQ(
      teste::Executar(keygen, {"-q", "-t", "ed25519", "-N", frase, "-C", "teste", "-f", chave.string()}), 0);
  std::string erro;
  ASSERT_TRUE(Iniciar(erro)) << erro;
  p.HostFtp = "sftp://127.0.0.1:" + std::to_string(servidor.Porta());
  teste::Gravar(casa() / ".ssh" / "known_hosts", LinhaConhecida());
  inst.Gravar("ChaveSSH=" + chave.string() + "\n");
  p.SenhaFtp = "";
  struct Caso {
    const char* nome;
    std::string senhaChave;
    unsigned modo;
    bool entra;
  } casos[] = {
      {"senha da chave certa", frase, 0600, true},
      {"modo do trabalho", frase, 0640, true},
      {"sem a senha da chave", "", 0600, false},
      {"senha da chave errada", "outra-frase-91", 0600, false},
  };
  uint32_t semente = 3;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    fs::remove_all(raiz());
    fs::create_directories(raiz());
    p.SenhaChaveSSH = caso.senhaChave;
    p.ModoArquivos = caso.modo;
    TListaConjuntos c = UmConjunto(local(), {"base.zip"}, semente += 10);
    const std::string FErro = Enviar(c);
    EXPECT_FALSE(Tem(FErro, frase));
    EXPECT_FALSE(Tem(FErro, "outra-frase-91"));
    if (caso.entra) {
      EXPECT_EQ(FErro, "") << teste::Ler(tmp.caminho() / "sshd.err");
      const path remoto = raiz() / "base.zip";
      ASSERT_TRUE(MesmoConteudo(remoto, local() / "base.zip"));
      EXPECT_EQ(static_cast<unsigned>(fs::status(remoto).permissions()), caso.modo);
    } else {
      ASSERT_EQ(teste::Linhas(FErro).size(), 1u) << FErro;
      EXPECT_EQ(FErro.rfind("FTP: ", 0), 0u) << FErro;
      EXPECT_TRUE(Tem(FErro, "SenhaChaveSSH")) << FErro;
      EXPECT_TRUE(fs::is_empty(raiz()));
    }
  }
}

TEST_F(SftpTest, SenhaErradaSemChaveTerminaOPasso) {
  teste::Gravar(casa() / ".ssh" / "known_hosts", LinhaConhecida());
  p.SenhaFtp = "outra-senha-77";
  TListaConjuntos c = UmConjunto(local(), {"a.zip"}, 5);
  const std::string FErro = Enviar(c);
  ASSERT_EQ(teste::Linhas(FErro).size(), 1u) << FErro;
  EXPECT_EQ(FErro.rfind("FTP: ", 0), 0u);
  EXPECT_FALSE(Tem(FErro, "outra-senha-77"));
  EXPECT_TRUE(fs::is_empty(raiz()));
}

// An unknown host key and a changed one are refused: the line shows the key's fingerprint and
// how to accept it, and nothing reaches the server, whichever known_hosts file is used.
TEST_F(SftpTest, ChaveDoServidorDesconhecidaOuMudadaERecusada) {
  const std::string porta = std::to_string(servidor.Porta());
  // A valid key that is not the server's, recorded under the server's address and port, so the
  // client sees a host whose key has changed. EXPECT is used because ASSERT returns without a
  // value and cannot compile in a lambda that returns a string.
  const std::string outraChave = [&] {
    const path outra = tmp.caminho() / "outra_key";
    EXPECT_TRUE(GerarChave(outra));
    const std::string pub = teste::Ler(outra.string() + ".pub");
    return "[127.0.0.1]:" + porta + " " + pub.substr(0, pub.rfind(' ')) + "\n";
  }();
  // The first case has both files empty, and the others put the wrong key in one of them. The
  // advice differs: an unknown host gets the command that adds its key, and a changed one in
  // ~/.ssh the command that removes the old entry, both with the port.
  struct Caso {
    const char* nome;
    std::string knownHostsCasa, knownHostsInstalacao;
    std::vector<std::string> partes;
  } casos[] = {
      {"desconhecida",
       "",
       "",
       {"desconhecida", "ssh-keyscan -p " + porta + " 127.0.0.1 >> ~/.ssh/known_hosts"}},
      {"mudou em ~/.ssh", outraChave, "", {"mudou", "ssh-keygen -R '[127.0.0.1]:" + porta + "'"}},
      {"mudou no arquivo da instalação", "", outraChave, {"mudou"}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // Both files are written in each case, so the wrong key of one case does not remain for the
    // next.
    teste::Gravar(casa() / ".ssh" / "known_hosts", caso.knownHostsCasa);
    teste::Gravar(tmp.caminho() / "known_hosts_site", caso.knownHostsInstalacao);
    inst.Gravar("ArquivoKnownHosts=" + (tmp.caminho() / "known_hosts_site").string() + "\n");
    TListaConjuntos c = UmConjunto(local(), {"a.zip"}, 5);
    const std::string FErro = Enviar(c);
    ASSERT_EQ(teste::Linhas(FErro).size(), 1u) << FErro;
    EXPECT_EQ(FErro.rfind("FTP: ", 0), 0u);
    // The fingerprint must belong to the key the server presented, not to the one on record, so
    // the operator can compare it with the server's.
    EXPECT_TRUE(Tem(FErro, "ssh-ed25519 " + ImpressaoDigital())) << FErro;
    for (const std::string& parte : caso.partes) EXPECT_TRUE(Tem(FErro, parte)) << parte << "\n" << FErro;
    EXPECT_FALSE(Tem(FErro, kSenha));
    EXPECT_TRUE(fs::is_empty(raiz()));
  }
  // Trusted through the installation's file alone, the same server takes the upload.
  teste::Gravar(casa() / ".ssh" / "known_hosts", "");
  // The host key has not changed since SetUp, so what makes the upload pass now is this line
  // alone.
  teste::Gravar(tmp.caminho() / "known_hosts_site", LinhaConhecida());
  TListaConjuntos c = UmConjunto(local(), {"a.zip"}, 5);
  EXPECT_EQ(Enviar(c), "");
  // EditDiretorio was not set, so the file lands directly in the server's root.
  EXPECT_TRUE(MesmoConteudo(raiz() / "a.zip", local() / "a.zip"));
}

// A key never seen, in a run someone follows: the question shows its type and fingerprint; Sim
// writes it where the step reads known keys (a missing file 0600 in a missing folder 0700, in a
// line ssh itself reads), the upload goes on, and the next run asks nothing.
TEST_F(SftpTest, ChaveNovaConfiadaNaPerguntaEGravadaEOEnvioSegue) {
  const std::string porta = std::to_string(servidor.Porta());
  struct Caso {
    const char* nome;
    bool arquivoDaInstalacao;  // ArquivoKnownHosts names the file, in a folder still missing
  } casos[] = {{"~/.ssh/known_hosts", false}, {"arquivo da instalação", true}};
  uint32_t semente = 40;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    fs::remove_all(casa() / ".ssh");
    fs::remove_all(tmp.caminho() / "site");
    const path arquivo =
        caso.arquivoDaInstalacao ? tmp.caminho() / "site" / "known_hosts" : casa() / ".ssh" / "known_hosts";
    inst.Gravar(caso.arquivoDaInstalacao ? "ArquivoKnownHosts=" + arquivo.string() + "\n" : "");
    if (!caso.arquivoDaInstalacao) fs::create_directories(tmp.caminho() / "site");
    nutil::TInteracaoRoteiro seam;
    seam.respostasConfianca = {true};
    p.PerguntarChaveNova = true;
    TListaConjuntos c = UmConjunto(local(), {"a.zip"}, semente += 3);
    EXPECT_EQ(Enviar(c, seam), "") << teste::Ler(tmp.caminho() / "sshd.err");
    EXPECT_TRUE(MesmoConteudo(raiz() / "a.zip", local() / "a.zip"));
    ASSERT_EQ(seam.Contar("Confianca: "), 1);
    const std::string& pergunta = seam.transcricao[0];
    EXPECT_TRUE(Tem(pergunta, "[127.0.0.1]:" + porta)) << pergunta;
    EXPECT_TRUE(Tem(pergunta, "ssh-ed25519 " + ImpressaoDigital())) << pergunta;
    EXPECT_TRUE(Tem(pergunta, arquivo.string())) << pergunta;
    EXPECT_TRUE(Tem(pergunta, "Confiar nesta chave e continuar? -> Sim")) << pergunta;
    EXPECT_EQ(teste::Ler(arquivo), LinhaConhecida());
    EXPECT_EQ(fs::status(arquivo).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(arquivo.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    // The other file is left as it was.
    EXPECT_FALSE(fs::exists(caso.arquivoDaInstalacao ? casa() / ".ssh" / "known_hosts"
                                                     : tmp.caminho() / "site" / "known_hosts"));
    // OpenSSH finds the server in the line written.
    std::string achado;
    EXPECT_EQ(teste::Executar(keygen, {"-F", "[127.0.0.1]:" + porta, "-f", arquivo.string()}, &achado), 0)
        << achado;
    // Trusted now: the next upload asks nothing.
    nutil::TInteracaoRoteiro depois;
    depois.respostasConfianca = {true};
    TListaConjuntos c2 = UmConjunto(local(), {"b.zip"}, semente += 3);
    EXPECT_EQ(Enviar(c2, depois), "");
    EXPECT_EQ(depois.Contar("Confianca: "), 0);
    EXPECT_TRUE(MesmoConteudo(raiz() / "b.zip", local() / "b.zip"));
    fs::remove(raiz() / "a.zip");
    fs::remove(raiz() / "b.zip");
  }
}

// Where the key is not offered, or the user says Não, the step ends as an unknown or changed key
// always did: its line, nothing on the server, nothing written to the known keys. A changed key
// (another key of the same type, also under a pattern, a revoked key), a run nobody follows and the console's
// seam are never asked. A host known with a key of another type, hashed or not, is asked for that type alone,
// which this server does not have: the login ends before any key is shown.
TEST_F(SftpTest, ChaveNaoOferecidaOuRecusadaNaoEGravada) {
  const std::string porta = std::to_string(servidor.Porta());
  const std::string nome = "[127.0.0.1]:" + porta;
  const std::string outraMesmoTipo = LinhaDeOutraChave("ed25519");
  const std::string outroTipo = LinhaDeOutraChave("ecdsa");
  const std::string minhaChave = LinhaConhecida().substr(nome.size() + 1);
  struct Caso {
    const char* nome;
    std::string knownHosts;
    bool hash;          // the names of the file hashed, as ssh's HashKnownHosts writes them
    bool acompanhada;   // PerguntarChaveNova
    bool console;       // the console's seam in place of the scripted one
    int perguntas;      // questions expected
    const char* parte;  // of the line that ends the step, with the key's fingerprint; nullptr: the
                        // library's own words
  } casos[] = {
      {"Não na pergunta", "", false, true, false, 1, "desconhecida"},
      {"execução sem acompanhamento", "", false, false, false, 0, "desconhecida"},
      {"console", "", false, true, true, 0, "desconhecida"},
      {"mesmo tipo, outra chave", outraMesmoTipo, false, true, false, 0, "mudou"},
      {"outro tipo conhecido", outroTipo, false, true, false, 0, nullptr},
      {"outro tipo conhecido, nome em hash", outroTipo, true, true, false, 0, nullptr},
      {"padrão com outra chave", "[127.0.0.*]:" + porta + outraMesmoTipo.substr(nome.size()), false, true,
       false, 0, "mudou"},
      {"chave revogada", "@revoked * " + minhaChave, false, true, false, 0, "revogada"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const path arquivo = casa() / ".ssh" / "known_hosts";
    teste::Gravar(arquivo, caso.knownHosts);
    if (caso.hash) {
      ASSERT_EQ(teste::Executar(keygen, {"-H", "-f", arquivo.string()}), 0);
      ASSERT_FALSE(Tem(teste::Ler(arquivo), "127.0.0.1"));
    }
    const std::string antes = teste::Ler(arquivo);
    nutil::TInteracaoRoteiro roteiro;
    // Where nobody may be asked, a Sim waits in vain.
    roteiro.respostasConfianca = {caso.perguntas == 0};
    nutil::TInteracaoConsole console;
    p.PerguntarChaveNova = caso.acompanhada;
    TListaConjuntos c = UmConjunto(local(), {"a.zip"}, 5);
    const std::string FErro = caso.console ? Enviar(c, console) : Enviar(c, roteiro);
    ASSERT_EQ(teste::Linhas(FErro).size(), 1u) << FErro;
    EXPECT_EQ(FErro.rfind("FTP: ", 0), 0u) << FErro;
    if (caso.parte) {
      EXPECT_TRUE(Tem(FErro, caso.parte)) << FErro;
      EXPECT_TRUE(Tem(FErro, "ssh-ed25519 " + ImpressaoDigital())) << FErro;
    }
    EXPECT_EQ(roteiro.Contar("Confianca: "), caso.perguntas);
    EXPECT_EQ(teste::Ler(arquivo), antes);
    EXPECT_TRUE(fs::is_empty(raiz()));
  }
}

// A folder written from "/" is that folder of the server; a relative one stays under the
// login's folder.
TEST_F(SftpTest, PastaAbsolutaEhAPastaDoServidor) {
  teste::Gravar(casa() / ".ssh" / "known_hosts", LinhaConhecida());
  const path absoluta = tmp.caminho() / "srv" / "backup diario";
  p.PastaFtp = absoluta.string();
  TListaConjuntos c = UmConjunto(local(), {"a.zip"}, 11);
  EXPECT_EQ(Enviar(c), "") << teste::Ler(tmp.caminho() / "sshd.err");
  EXPECT_TRUE(MesmoConteudo(absoluta / "a.zip", local() / "a.zip"));
  EXPECT_TRUE(fs::is_empty(raiz())) << "nothing under the login's folder";
  EXPECT_EQ(EnderecoFTP(p.HostFtp, p.PastaFtp),
            "sftp://127.0.0.1:" + std::to_string(servidor.Porta()) + absoluta.string() + "/");
  // Sent again, the new copy replaces the earlier one there and nothing temporary stays.
  c = UmConjunto(local(), {"a.zip"}, 12);
  EXPECT_EQ(Enviar(c), "");
  EXPECT_TRUE(MesmoConteudo(absoluta / "a.zip", local() / "a.zip"));
  EXPECT_EQ(std::distance(fs::directory_iterator(absoluta), fs::directory_iterator()), 1);

  p.PastaFtp = "relativa/x";
  EXPECT_EQ(Enviar(c), "");
  EXPECT_TRUE(MesmoConteudo(raiz() / "relativa" / "x" / "a.zip", local() / "a.zip"));
}

// The server's folder over SFTP as a destination: an upload said delivered at its address,
// then the folder listed, a file fetched whole and removed; an SFTP replace is not atomic.
TEST_F(SftpTest, DestinoEnviaListaBaixaEApaga) {
  teste::Gravar(casa() / ".ssh" / "known_hosts", LinhaConhecida());
  nutil::TConfig config;
  TSessaoBackup sessao(ui, config);
  sessao.Job.HostFtp = p.HostFtp;
  sessao.Job.UsuarioFtp = p.UsuarioFtp;
  sessao.Job.SenhaFtp = p.SenhaFtp;
  sessao.Job.PastaFtp = "copias";
  TListaConjuntos c = UmConjunto(local(), {"a.zip", "a.z01"}, 31);
  teste::AmbienteEnvio ambiente(local().string() + "/");
  ambiente.prontos = {"a.zip", "a.z01"};
  TDestinoFTP destino(sessao);
  EXPECT_FALSE(destino.SubstituicaoAtomica());
  destino.Enviar(c, ambiente);
  EXPECT_EQ(TextoDasFalhas(ambiente.falhas), "") << teste::Ler(tmp.caminho() / "sshd.err");
  ASSERT_EQ(ambiente.entregues.size(), 2u);
  EXPECT_EQ(ambiente.entregues[0].Endereco,
            "sftp://127.0.0.1:" + std::to_string(servidor.Porta()) + "/~/copias/a.zip");

  std::map<std::string, TArquivoNoDestino> lista;
  for (auto& a : destino.Listar()) lista[a.Nome] = a;
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista["a.z01"].Tamanho, static_cast<int64_t>(fs::file_size(local() / "a.z01")));
  const path baixado = tmp.caminho() / "restauro" / "a.zip";
  fs::create_directories(baixado.parent_path());
  destino.Baixar("a.zip", baixado.string());
  EXPECT_TRUE(MesmoConteudo(baixado, local() / "a.zip"));
  std::string motivo;
  EXPECT_TRUE(destino.Apagar("a.zip", motivo)) << motivo;
  EXPECT_FALSE(fs::exists(raiz() / "copias" / "a.zip"));
  EXPECT_FALSE(destino.Consultar("a.zip"));
  EXPECT_FALSE(destino.Apagar("a.zip", motivo));
}

// Over SFTP too, a file of the archive's name that the job did not write stays and the archive
// takes the next free name; the one the job wrote is its own the next time.
TEST_F(SftpTest, ArquivoAlheioNoServidorFica) {
  teste::Gravar(casa() / ".ssh" / "known_hosts", LinhaConhecida());
  teste::Gravar(raiz() / "a.zip", "de outra pessoa");
  std::map<std::string, std::pair<int64_t, int64_t>> gravados;
  auto ligar = [&] {
    TArquivosDoTrabalhoFTP d;
    d.DoTrabalho = [&](const std::string& e, int64_t t, int64_t m) {
      auto it = gravados.find(e);
      return it != gravados.end() && it->second == std::make_pair(t, m);
    };
    d.Registrar = [&](const TEnviadoFTP& e) { gravados[e.Endereco] = {e.Tamanho, e.Modificado}; };
    d.Completo = [](const std::string&) { return true; };
    return d;
  };
  for (uint32_t semente : {21u, 22u}) {
    TListaConjuntos c = UmConjunto(local(), {"a.zip"}, semente);
    TArquivosDoTrabalhoFTP d = ligar();
    const TResultadoFTP r = EnviarFTP(p, c, local().string() + "/", ui, &d);
    const TListaFalhas& falhas = r.Falhas;
    EXPECT_EQ(TextoDasFalhas(falhas), "");
    EXPECT_EQ(teste::Ler(raiz() / "a.zip"), "de outra pessoa");
    EXPECT_TRUE(MesmoConteudo(raiz() / "a-2.zip", local() / "a.zip"));
    EXPECT_FALSE(fs::exists(raiz() / "a-3.zip"));
    ASSERT_EQ(r.Trocados.size(), 1u);
    EXPECT_EQ(r.Trocados[0].Remoto, "a-2.zip");
  }
  const std::string endereco = "sftp://127.0.0.1:" + std::to_string(servidor.Porta()) + "/~/a-2.zip";
  ASSERT_EQ(gravados.count(endereco), 1u);
  EXPECT_EQ(gravados[endereco].first, 150000);
  EXPECT_GT(gravados[endereco].second, 0);
}

// ---- mail over STARTTLS ----------------------------------------------------------------------------

class EmailTlsTest : public ::testing::Test {
 protected:
  bool Iniciar(const std::vector<std::string>& extras) {
    std::vector<std::string> args{"--dir",      (tmp.caminho() / "emails").string(),
                                  "--stderr",   (tmp.caminho() / "servidor.err").string(),
                                  "--user",     "remessa",
                                  "--password", kSenha};
    args.insert(args.end(), extras.begin(), extras.end());
    if (!servidor.Iniciar("smtp_server.py", args, motivo)) return false;
    p.HostEmail = "127.0.0.1:" + std::to_string(servidor.Porta());
    p.UsuarioEmail = "remessa";
    p.SenhaEmail = kSenha;
    p.Destinatarios = "backup@empresa.com.br";
    return true;
  }

  teste::PastaTemp tmp;
  Instalacao inst{tmp.caminho() / "entrega.conf"};
  teste::ServidorScript servidor;
  std::string motivo;
  TParametrosEmail p;
  nutil::TInteracaoRoteiro ui;
};

// A relay with a certificate from the site's own authority works once the installation names
// the authority's file; the login then travels inside TLS.
TEST_F(EmailTlsTest, RelayComCertificadoDaAutoridadeDoSite) {
  teste::Certificados certs;
  std::string erro;
  if (!teste::CriarCertificados(tmp.caminho() / "pki", certs, erro)) GTEST_SKIP() << erro;
  if (!Iniciar({"--tls-cert", certs.cert.string(), "--tls-key", certs.chave.string()}))
    GTEST_SKIP() << motivo;
  // Written after the server has started but before the send, which is when the settings are
  // needed.
  inst.Gravar("ArquivoCA=" + certs.ca.string() + "\n");
  TListaConjuntos c = UmConjunto(tmp.caminho() / "local", {"a.zip"}, 3);
  TListaFalhas falhas;
  EnviarEmail(p, c, (tmp.caminho() / "local").string() + "/", falhas, ui);
  EXPECT_EQ(TextoDasFalhas(falhas), "");
  const auto m = teste::LerMensagens(tmp.caminho() / "emails", tmp.caminho() / "lidas");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].loginEnvelope, "remessa");
}

// The server's own refusal is in the line, not only the library's category.
TEST_F(EmailTlsTest, RespostaDoServidorNaLinha) {
  // The archive has 150,000 bytes, far above the 5,000 that the server takes, so the refusal
  // concerns the message and not the login.
  if (!Iniciar({"--max-size", "5000"})) GTEST_SKIP() << motivo;
  TListaConjuntos c = UmConjunto(tmp.caminho() / "local", {"grande.zip"}, 3);
  TListaFalhas falhas;
  EnviarEmail(p, c, (tmp.caminho() / "local").string() + "/", falhas, ui);
  ASSERT_EQ(teste::Linhas(TextoDasFalhas(falhas)).size(), 1u) << TextoDasFalhas(falhas);
  EXPECT_EQ(TextoDasFalhas(falhas).rfind("Email: grande.zip ", 0), 0u) << TextoDasFalhas(falhas);
  // The opening quote is part of the search: the server's reply is quoted in the line and starts
  // with 552, the SMTP code for exceeded storage.
  EXPECT_TRUE(Tem(TextoDasFalhas(falhas), "\"552 ")) << TextoDasFalhas(falhas);
  EXPECT_FALSE(Tem(TextoDasFalhas(falhas), kSenha));
}

}  // namespace
