// The FTP upload against a real FTP server (pyftpdlib) on loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <map>
#include <memory>
#include <set>

#include "backup/delivery/DestinoFTP.h"
#include "backup/delivery/EnviarFTP.h"
#include "backup/job/SessaoBackup.h"
#include "common/Interacao.h"
#include "comuns_teste/ambiente_envio.h"
#include "comuns_teste/enderecos_ftp.h"
#include "delivery/servicos.h"
#include "suporte/InteracaoRoteiro.h"

using namespace velbrak;
namespace fs = teste::fs;
using fs::path;

namespace {

const char* kUsuario = "copias";
// The '#' and ':' have their own meaning inside a URL, so a login that pasted this password into
// one unescaped would not match what the server expects.
const char* kSenha = "Senha#Ftp:42";

class FtpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server is given raiz() as its root, so the folder is made before the start.
    fs::create_directories(raiz());
    fs::create_directories(local());
    std::string erro;
    // These letters grant the user every operation the tests rely on; tests that need a refusal
    // restart with fewer. A skip raised in SetUp also keeps the test body from running.
    if (!IniciarServidor("elradfmwMT", erro)) GTEST_SKIP() << erro;
  }

  // (Re)starts the server with pyftpdlib's permission letters for the user, on this loopback
  // address.
  bool IniciarServidor(const std::string& permissoes, std::string& erro,
                       const std::string& endereco = "127.0.0.1") {
    servidor.Parar();
    if (!servidor.Iniciar("ftp_server.py",
                          {"--root", raiz().string(), "--user", kUsuario, "--password", kSenha, "--address",
                           endereco, "--log", (tmp.caminho() / "comandos.log").string(), "--perm", permissoes,
                           "--stderr", (tmp.caminho() / "servidor.err").string()},
                          erro))
      return false;
    p.HostFtp = HostEmUrl(endereco) + ":" + std::to_string(servidor.Porta());
    p.UsuarioFtp = kUsuario;
    p.SenhaFtp = kSenha;
    p.FtpPassivo = true;
    return true;
  }

  path raiz() const { return tmp.caminho() / "raiz"; }
  path local() const { return tmp.caminho() / "local"; }
  std::string pastaLocal() const { return local().string() + "/"; }
  // Reads the log anew at each call, so the result is a snapshot: call it after the send whose
  // commands are to be checked.
  std::vector<std::string> comandos() const {
    return teste::Linhas(teste::Ler(tmp.caminho() / "comandos.log"), "\n");
  }

  // One set whose FileBackup holds the names; each existing name gets its own bytes.
  TListaConjuntos Conjuntos(const std::vector<std::string>& nomes, size_t tamanho = 70000) {
    TListaConjuntos c(1);
    // Seeds run 1, 2, 3 in the order of the names, so a file stored under another's name shows up
    // as a content mismatch. Every name is written here; a test that wants one missing removes it
    // afterwards.
    uint32_t semente = 1;
    for (const std::string& n : nomes) {
      c[0].FileBackup.push_back(n);
      teste::Gravar(local() / n, teste::Bytes(tamanho, semente++));
    }
    return c;
  }

  // Uploads as the run does, which keeps every failure and writes the folder the upload entered
  // back into the job's field.
  TResultadoFTP Enviar(const TListaConjuntos& c, const TArquivosDoTrabalhoFTP* d = nullptr) {
    p.EmAndamento = &EmFTP;
    TResultadoFTP r = EnviarFTP(p, c, pastaLocal(), ui, d);
    falhas.insert(falhas.end(), r.Falhas.begin(), r.Falhas.end());
    alterado = alterado || r.PastaAlterada;
    p.PastaFtp = r.Pasta;
    return r;
  }

  bool Contem(const std::vector<std::string>& linhas, const std::string& l) const {
    return std::find(linhas.begin(), linhas.end(), l) != linhas.end();
  }

  teste::PastaTemp tmp;
  teste::ServidorScript servidor;
  TParametrosFTP p;
  bool alterado = false;
  TListaFalhas falhas;
  nutil::TInteracaoRoteiro ui;
  nutil::TConfig config;
  bool EmFTP = false;
};

TEST_F(FtpTest, EnviaTodosOsArquivosParaPastaCriadaEmDoisNiveis) {
  TListaConjuntos c(2);
  c[0].FileBackup = {"20250101_Usuario.zip", "20250101_Usuario.z01"};
  c[1].FileBackup = {"20250101_Fotos.zip"};
  uint32_t semente = 7;
  for (auto& s : c)
    for (auto& n : s.FileBackup) teste::Gravar(local() / n, teste::Bytes(300000, semente++));
  p.PastaFtp = "backup\\diario";
  bool emFtpDurante = false;
  ui.aoBombear = [&] { emFtpDurante = emFtpDurante || EmFTP; };

  Enviar(c);

  EXPECT_EQ(TextoDasFalhas(falhas), "");
  EXPECT_FALSE(EmFTP);
  EXPECT_TRUE(emFtpDurante);
  EXPECT_TRUE(alterado);
  EXPECT_EQ(p.PastaFtp, "backup/diario");
  for (auto& s : c)
    for (auto& n : s.FileBackup)
      EXPECT_EQ(teste::Ler(raiz() / "backup" / "diario" / n), teste::Ler(local() / n)) << n;

  // Each folder is entered on its own and made when the server refuses to enter it (after
  // a "CWD /" back to the login folder that the server reported).
  const auto cmds = comandos();
  std::vector<std::string> pasta;
  for (const auto& l : cmds)
    if ((l.rfind("CWD", 0) == 0 && l != "CWD /") || l.rfind("MKD", 0) == 0) pasta.push_back(l);
  ASSERT_GE(pasta.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(pasta.begin(), pasta.begin() + 6),
            (std::vector<std::string>{"CWD backup", "MKD backup", "CWD backup", "CWD diario", "MKD diario",
                                      "CWD diario"}));
  EXPECT_TRUE(Contem(cmds, "PASV"));
  EXPECT_FALSE(Contem(cmds, "PORT"));
  EXPECT_TRUE(Contem(cmds, "TYPE I"));
  // Stored under a temporary name, renamed once whole; nothing temporary stays.
  EXPECT_TRUE(Contem(cmds, "STOR 20250101_Fotos.zip.parcial"));
  EXPECT_TRUE(Contem(cmds, "RNFR 20250101_Fotos.zip.parcial"));
  EXPECT_TRUE(Contem(cmds, "RNTO 20250101_Fotos.zip"));
  EXPECT_FALSE(fs::exists(raiz() / "backup" / "diario" / "20250101_Fotos.zip.parcial"));
  EXPECT_FALSE(
      std::any_of(cmds.begin(), cmds.end(), [](const std::string& l) { return l.rfind("APPE", 0) == 0; }));

  // Status line and progress bar.
  ASSERT_FALSE(ui.status.empty());
  EXPECT_EQ(ui.status.front(), "FTP");
  EXPECT_NE(std::find(ui.status.begin(), ui.status.end(), "FTP: " + pastaLocal() + "20250101_Fotos.zip"),
            ui.status.end());
  // The upload's own line ends with the whole file sent.
  EXPECT_EQ(ui.status.back().rfind("Enviando 20250101_Fotos.zip por FTP: 300 de 300 kB", 0), 0u)
      << ui.status.back();
  EXPECT_EQ(ui.maximoProgresso, 300000);
  EXPECT_EQ(ui.ultimoProgresso, 300000);
  EXPECT_GT(ui.bombeamentos, 0);
}

TEST_F(FtpTest, PastaVaziaEnviaParaPastaDoLoginESegundoEnvioSubstitui) {
  auto c = Conjuntos({"copia.zip"});
  Enviar(c);
  EXPECT_EQ(TextoDasFalhas(falhas), "");
  // With no folder text to normalise, the parameters must not be reported as changed.
  EXPECT_FALSE(alterado);
  EXPECT_EQ(teste::Ler(raiz() / "copia.zip"), teste::Ler(local() / "copia.zip"));

  const std::string segundo = teste::Bytes(1234, 99);  // shorter: the old tail must not stay
  teste::Gravar(local() / "copia.zip", segundo);
  Enviar(c);
  EXPECT_EQ(TextoDasFalhas(falhas), "");
  EXPECT_EQ(teste::Ler(raiz() / "copia.zip"), segundo);
  // The log covers both sends, and the filter has no exception for "CWD /": with no folder given,
  // the step must not change directory at all.
  const auto cmds = comandos();
  EXPECT_FALSE(std::any_of(cmds.begin(), cmds.end(), [](const std::string& l) {
    return l.rfind("CWD", 0) == 0 || l.rfind("MKD", 0) == 0;
  }));
}

TEST_F(FtpTest, ArquivoAusenteGeraUmaLinhaEOsOutrosChegam) {
  auto c = Conjuntos({"a.zip", "b.zip", "c.zip"});
  fs::remove(local() / "b.zip");
  p.PastaFtp = "diario";

  Enviar(c);

  const auto linhas = teste::Linhas(TextoDasFalhas(falhas));
  ASSERT_EQ(linhas.size(), 1u) << TextoDasFalhas(falhas);
  EXPECT_EQ(linhas[0].rfind("FTP: b.zip ", 0), 0u) << linhas[0];
  EXPECT_EQ(teste::Ler(raiz() / "diario" / "a.zip"), teste::Ler(local() / "a.zip"));
  EXPECT_EQ(teste::Ler(raiz() / "diario" / "c.zip"), teste::Ler(local() / "c.zip"));
  EXPECT_FALSE(fs::exists(raiz() / "diario" / "b.zip"));
  // After the failure the step logged in again and entered the folder again.
  const auto cmds = comandos();
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "USER copias"), 2);
  EXPECT_GE(std::count(cmds.begin(), cmds.end(), "CWD diario"), 2);
}

// An IPv6 address in brackets reaches the server as written, in passive and in active mode
// (EPSV and EPRT, which IPv6 needs).
TEST_F(FtpTest, EnderecoIpv6EntreColchetes) {
  std::string erro;
  if (!IniciarServidor("elradfmwMT", erro, "::1")) GTEST_SKIP() << erro;
  ASSERT_EQ(p.HostFtp.rfind("[::1]:", 0), 0u);
  for (const char* nome : {"passivo.zip", "ativo.zip"}) {
    p.FtpPassivo = std::string(nome) == "passivo.zip";
    auto c = Conjuntos({nome});
    Enviar(c);
    EXPECT_EQ(TextoDasFalhas(falhas), "") << nome;
    EXPECT_EQ(teste::Ler(raiz() / nome), teste::Ler(local() / nome)) << nome;
  }
  const auto cmds = comandos();
  EXPECT_TRUE(Contem(cmds, "EPSV"));
  EXPECT_TRUE(
      std::any_of(cmds.begin(), cmds.end(), [](const std::string& l) { return l.rfind("EPRT ", 0) == 0; }));
}

TEST_F(FtpTest, ModoAtivoUsaPort) {
  auto c = Conjuntos({"ativo.zip"}, 200000);
  p.FtpPassivo = false;
  p.PastaFtp = "ativo";
  Enviar(c);
  EXPECT_EQ(TextoDasFalhas(falhas), "");
  EXPECT_EQ(teste::Ler(raiz() / "ativo" / "ativo.zip"), teste::Ler(local() / "ativo.zip"));
  const auto cmds = comandos();
  EXPECT_TRUE(
      std::any_of(cmds.begin(), cmds.end(), [](const std::string& l) { return l.rfind("PORT ", 0) == 0; }));
  EXPECT_FALSE(Contem(cmds, "PASV"));
}

TEST_F(FtpTest, LoginRecusadoTerminaOPassoSemMostrarASenha) {
  auto c = Conjuntos({"a.zip", "b.zip"});
  p.SenhaFtp = "senha-errada-123";
  p.PastaFtp = "x\\y";

  Enviar(c);

  const auto linhas = teste::Linhas(TextoDasFalhas(falhas));
  ASSERT_EQ(linhas.size(), 1u) << TextoDasFalhas(falhas);
  EXPECT_EQ(linhas[0].rfind("FTP: ", 0), 0u);
  EXPECT_GT(linhas[0].size(), 5u);
  EXPECT_EQ(TextoDasFalhas(falhas).find("senha-errada-123"), std::string::npos);
  EXPECT_FALSE(EmFTP);
  // The step ended before the folder field was touched and before anything was sent.
  EXPECT_FALSE(alterado);
  EXPECT_EQ(p.PastaFtp, "x\\y");
  EXPECT_TRUE(fs::is_empty(raiz()));
  EXPECT_TRUE(ui.status.empty());
}

TEST_F(FtpTest, PastaQueNaoPodeSerCriadaTerminaOPasso) {
  std::string erro;
  ASSERT_TRUE(IniciarServidor("elrw", erro)) << erro;  // no MKD
  auto c = Conjuntos({"a.zip", "b.zip"});
  p.PastaFtp = "nova/sub";
  Enviar(c);
  const auto linhas = teste::Linhas(TextoDasFalhas(falhas));
  ASSERT_EQ(linhas.size(), 1u) << TextoDasFalhas(falhas);
  EXPECT_EQ(linhas[0].rfind("FTP: ", 0), 0u);
  EXPECT_EQ(linhas[0].find("a.zip"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(raiz()));
  const auto cmds = comandos();
  EXPECT_TRUE(Contem(cmds, "MKD nova"));
  EXPECT_FALSE(Contem(cmds, "CWD sub"));
  EXPECT_FALSE(
      std::any_of(cmds.begin(), cmds.end(), [](const std::string& l) { return l.rfind("STOR", 0) == 0; }));
}

TEST_F(FtpTest, ArquivoRecusadoPeloServidorGeraLinhaENovoLogin) {
  std::string erro;
  ASSERT_TRUE(IniciarServidor("elr", erro)) << erro;  // no STOR
  auto c = Conjuntos({"a.zip", "b.zip"});
  Enviar(c);
  const auto linhas = teste::Linhas(TextoDasFalhas(falhas));
  ASSERT_EQ(linhas.size(), 2u) << TextoDasFalhas(falhas);
  EXPECT_EQ(linhas[0].rfind("FTP: a.zip ", 0), 0u) << linhas[0];
  EXPECT_EQ(linhas[1].rfind("FTP: b.zip ", 0), 0u) << linhas[1];
  // The server's own words, not only the library's category.
  EXPECT_NE(linhas[0].find("\"550 "), std::string::npos) << linhas[0];
  const auto cmds = comandos();
  // Three logins for two files: the first one, then one after each failure, even after b.zip when
  // nothing is left to send.
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "USER copias"), 3);
}

TEST_F(FtpTest, ServidorParadoNoMeioTerminaOPasso) {
  auto c = Conjuntos({"um.zip", "dois.zip", "tres.zip"}, 8 << 20);
  bool parado = false;
  ui.aoBombear = [&] {
    if (!parado) {
      parado = true;
      servidor.Parar();
    }
  };

  Enviar(c);

  ASSERT_TRUE(parado);
  EXPECT_FALSE(EmFTP);
  // One file failed, then the new login failed and ended the step.
  const auto linhas = teste::Linhas(TextoDasFalhas(falhas));
  ASSERT_EQ(linhas.size(), 2u) << TextoDasFalhas(falhas);
  const bool nomeia = linhas[0].rfind("FTP: um.zip ", 0) == 0 || linhas[0].rfind("FTP: dois.zip ", 0) == 0;
  EXPECT_TRUE(nomeia) << linhas[0];
  EXPECT_EQ(linhas[1].rfind("FTP: ", 0), 0u);
  for (const char* n : {"um.zip ", "dois.zip ", "tres.zip "})
    EXPECT_EQ(linhas[1].find(n), std::string::npos) << linhas[1];
  EXPECT_EQ(TextoDasFalhas(falhas).find(kSenha), std::string::npos);
  // One record a failure, each naming what it concerns: the file, then the server.
  ASSERT_EQ(falhas.size(), 2u);
  for (const TFalha& f : falhas) EXPECT_EQ(f.Passo, TPasso::FTP);
  EXPECT_EQ(falhas[0].Mensagem.rfind("FTP: " + falhas[0].Item + " ", 0), 0u) << falhas[0].Item;
  EXPECT_EQ(falhas[1].Item, p.HostFtp);
}

// A server that stops in the middle of an upload, or never answers at all: the transfer ends
// within the stall limit, the partial file is deleted and the server's earlier copy stays.
TEST_F(FtpTest, ServidorQueParaEncerraNoLimiteSemSubstituirACopia) {
  struct Caso {
    const char* nome;
    bool semResposta;  // a listener that accepts and never greets
  } casos[] = {{"parado no meio do envio", false}, {"nunca responde", true}};
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    std::string erro;
    int ouvinte = -1;
    if (caso.semResposta) {
      servidor.Parar();
      ouvinte = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t n = sizeof a;
      ASSERT_EQ(::bind(ouvinte, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
      ASSERT_EQ(::listen(ouvinte, 4), 0);
      ASSERT_EQ(::getsockname(ouvinte, reinterpret_cast<sockaddr*>(&a), &n), 0);
      p.HostFtp = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    } else {
      servidor.Parar();
      ASSERT_TRUE(servidor.Iniciar(
          "ftp_server.py",
          {"--root", raiz().string(), "--user", kUsuario, "--password", kSenha, "--stall-after", "1000000",
           "--stderr", (tmp.caminho() / "servidor.err").string()},
          erro))
          << erro;
      p.HostFtp = "127.0.0.1:" + std::to_string(servidor.Porta());
    }
    teste::Gravar(raiz() / "copia.zip", "a copia de ontem");
    auto c = Conjuntos({"copia.zip"}, 64 << 20);
    p.SegundosParado = 2;
    falhas.clear();
    const auto inicio = std::chrono::steady_clock::now();
    Enviar(c);
    const auto segundos =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - inicio).count();
    if (ouvinte >= 0) ::close(ouvinte);
    EXPECT_LT(segundos, 20) << TextoDasFalhas(falhas);
    EXPECT_EQ(TextoDasFalhas(falhas).rfind("FTP: ", 0), 0u) << TextoDasFalhas(falhas);
    EXPECT_EQ(teste::Ler(raiz() / "copia.zip"), "a copia de ontem");
    servidor.Parar();  // the stalled session lets go of the partial file
    EXPECT_FALSE(fs::exists(raiz() / "copia.zip.parcial"));
  }
}

// A server that reports a whole upload but holds less of it: the short file never takes the
// name of the earlier copy.
TEST_F(FtpTest, ArquivoIncompletoNoServidorNaoSubstituiACopia) {
  servidor.Parar();
  std::string erro;
  ASSERT_TRUE(servidor.Iniciar("ftp_server.py",
                               {"--root", raiz().string(), "--user", kUsuario, "--password", kSenha,
                                "--keep-only", "1000", "--stderr", (tmp.caminho() / "servidor.err").string()},
                               erro))
      << erro;
  p.HostFtp = "127.0.0.1:" + std::to_string(servidor.Porta());
  teste::Gravar(raiz() / "copia.zip", "a copia de ontem");
  auto c = Conjuntos({"copia.zip", "outra.zip"}, 70000);
  Enviar(c);
  const auto linhas = teste::Linhas(TextoDasFalhas(falhas));
  ASSERT_EQ(linhas.size(), 2u) << TextoDasFalhas(falhas);
  EXPECT_EQ(linhas[0], "FTP: copia.zip o servidor recebeu 1000 de 70000 bytes; a cópia anterior foi mantida");
  EXPECT_EQ(teste::Ler(raiz() / "copia.zip"), "a copia de ontem");
  EXPECT_FALSE(fs::exists(raiz() / "outra.zip"));
  for (const char* n : {"copia.zip.parcial", "outra.zip.parcial"}) EXPECT_FALSE(fs::exists(raiz() / n)) << n;
}

TEST_F(FtpTest, NomesDePastaComEspacosEAcentos) {
  auto c = Conjuntos({"c\xC3\xB3pia 1.zip"});
  p.PastaFtp = "/C\xC3\xB3pias 2024//dia #1/";
  Enviar(c);
  EXPECT_EQ(TextoDasFalhas(falhas), "");
  EXPECT_EQ(teste::Ler(raiz() / "C\xC3\xB3pias 2024" / "dia #1" / "c\xC3\xB3pia 1.zip"),
            teste::Ler(local() / "c\xC3\xB3pia 1.zip"));
}

// The upload of one archive "a.zip" from pasta, with no one asked anything: its failure text
// (empty when it went), and in emFtp whether the step was left marked as running.
std::string EnviarUmZip(TParametrosFTP p, const std::string& pasta, bool& emFtp) {
  TListaConjuntos c(1);
  c[0].FileBackup = {"a.zip"};
  nutil::TInteracaoRoteiro ui;
  p.EmAndamento = &emFtp;
  return TextoDasFalhas(EnviarFTP(p, c, pasta, ui).Falhas);
}

TEST(FtpSemServidor, ServidorInacessivelDaUmaLinha) {
  // A port nobody listens on: one that a server had and gave back.
  teste::PastaTemp tmp;
  teste::ServidorScript s;
  std::string erro;
  fs::create_directories(tmp.caminho() / "r");
  if (!s.Iniciar("ftp_server.py",
                 {"--root", (tmp.caminho() / "r").string(), "--user", "u", "--password", "p"}, erro))
    GTEST_SKIP() << erro;
  const int porta = s.Porta();
  s.Parar();

  TParametrosFTP p;
  p.HostFtp = "127.0.0.1:" + std::to_string(porta);
  p.UsuarioFtp = "u";
  p.SenhaFtp = "p";
  bool emFtp = false;
  const std::string FErro = EnviarUmZip(p, tmp.str(), emFtp);
  const auto linhas = teste::Linhas(FErro);
  ASSERT_EQ(linhas.size(), 1u) << FErro;
  EXPECT_EQ(linhas[0].rfind("FTP: ", 0), 0u);
  EXPECT_EQ(linhas[0].find("a.zip"), std::string::npos);
  EXPECT_NE(linhas[0].find("127.0.0.1:" + std::to_string(porta)), std::string::npos) << linhas[0];
  EXPECT_FALSE(emFtp);
}

TEST(FtpCampos, HostQueNaoEHostNaoChegaAoServidor) {
  for (const char* host : {"", "a/b", "nome com espaco"}) {
    TParametrosFTP p;
    p.HostFtp = host;
    p.SenhaFtp = "segredo";
    bool emFtp = false;
    const std::string FErro = EnviarUmZip(p, "/nao-existe/", emFtp);
    EXPECT_EQ(FErro.rfind("FTP: ", 0), 0u) << host;
    EXPECT_EQ(teste::Linhas(FErro).size(), 1u) << FErro;
  }
}

TEST(FtpCampos, CliqueHabilitaOsCamposSoComCopiarServidor) {
  for (bool marcado : {true, false}) {
    const TEstadoCamposFTP e = CamposServidorFtp(marcado);
    EXPECT_TRUE(e.MarcaAlteracao);
    EXPECT_EQ(e.EditHost, marcado);
    EXPECT_EQ(e.EditDiretorio, marcado);
    EXPECT_EQ(e.EditUsuario, marcado);
    EXPECT_EQ(e.EditSenhaServidor, marcado);
  }
}

TEST(FtpProgresso, ArquivoMaiorQueABarraEEscalado) {
  nutil::TInteracaoRoteiro ui;
  TProgressoFTP prog(ui);
  // 5000000000 is above INT_MAX (2147483647), so the byte count cannot serve directly as the bar's
  // maximum.
  const int64_t total = 5'000'000'000LL;
  prog.FTPInicio(total);
  EXPECT_GT(ui.maximoProgresso, 0);
  EXPECT_LE(ui.maximoProgresso, INT_MAX);
  prog.FTPProgresso(total / 2);
  // The ratio is compared because the scale itself is left open; the tolerance absorbs integer
  // rounding. The cast matters, since an integer division would give 0 here.
  EXPECT_NEAR(static_cast<double>(ui.ultimoProgresso) / ui.maximoProgresso, 0.5, 0.001);
  prog.FTPProgresso(total);
  EXPECT_EQ(ui.ultimoProgresso, ui.maximoProgresso);
  // One pump for each FTPProgresso call and none for FTPInicio.
  EXPECT_EQ(ui.bombeamentos, 2);
}

}  // namespace

// The job's record of what it wrote on servers, as the run keeps it: address, size, time.
struct RegistroDeTeste {
  std::map<std::string, std::pair<int64_t, int64_t>> gravados;
  std::set<std::string> completos;
  TArquivosDoTrabalhoFTP Ligar() {
    TArquivosDoTrabalhoFTP d;
    d.DoTrabalho = [this](const std::string& e, int64_t t, int64_t m) {
      auto it = gravados.find(e);
      return it != gravados.end() && it->second == std::make_pair(t, m);
    };
    d.Registrar = [this](const TEnviadoFTP& e) { gravados[e.Endereco] = {e.Tamanho, e.Modificado}; };
    d.Completo = [this](const std::string& n) { return completos.count(n) != 0; };
    return d;
  }
};

// A file on the server under the archive's name that the job did not write stays; the set's
// archive and volume go up as NAME-2; the next upload of the job replaces its own "-2", an
// incomplete archive never does.
TEST_F(FtpTest, ArquivoAlheioNoServidorFicaEOArquivoTomaOProximoNome) {
  teste::Gravar(raiz() / "d" / "X.zip", "de outro trabalho");
  TListaConjuntos c = Conjuntos({"X.zip", "X.z01"});
  p.PastaFtp = "d";
  RegistroDeTeste registro;
  registro.completos = {"X.zip", "X.z01"};
  TArquivosDoTrabalhoFTP d = registro.Ligar();
  TResultadoFTP r = Enviar(c, &d);
  EXPECT_EQ(TextoDasFalhas(falhas), "");
  EXPECT_EQ(teste::Ler(raiz() / "d" / "X.zip"), "de outro trabalho");
  EXPECT_EQ(teste::Ler(raiz() / "d" / "X-2.zip"), teste::Ler(local() / "X.zip"));
  EXPECT_EQ(teste::Ler(raiz() / "d" / "X-2.z01"), teste::Ler(local() / "X.z01"));
  EXPECT_FALSE(fs::exists(raiz() / "d" / "X.z01"));
  ASSERT_EQ(r.Trocados.size(), 1u);
  EXPECT_EQ(r.Trocados[0].Local, "X.zip");
  EXPECT_EQ(r.Trocados[0].Remoto, "X-2.zip");
  const std::string endereco = "ftp://127.0.0.1:" + std::to_string(servidor.Porta()) + "/d/";
  EXPECT_NE(r.Trocados[0].Motivo.find(endereco + "X.zip já existe"), std::string::npos)
      << r.Trocados[0].Motivo;
  EXPECT_EQ(registro.gravados.count(endereco + "X-2.zip"), 1u);
  EXPECT_EQ(registro.gravados[endereco + "X-2.zip"].first, 70000);

  // The next upload: "-2" is the job's and is replaced.
  c = Conjuntos({"X.zip", "X.z01"}, 80000);
  d = registro.Ligar();
  r = Enviar(c, &d);
  EXPECT_EQ(TextoDasFalhas(falhas), "");
  EXPECT_EQ(teste::Ler(raiz() / "d" / "X-2.zip"), teste::Ler(local() / "X.zip"));
  EXPECT_FALSE(fs::exists(raiz() / "d" / "X-3.zip"));

  // An incomplete archive keeps the job's own "-2" and goes up as "-3".
  const std::string anterior = teste::Ler(raiz() / "d" / "X-2.zip");
  registro.completos.clear();
  c = Conjuntos({"X.zip", "X.z01"}, 90000);
  d = registro.Ligar();
  r = Enviar(c, &d);
  EXPECT_EQ(teste::Ler(raiz() / "d" / "X-2.zip"), anterior);
  EXPECT_EQ(teste::Ler(raiz() / "d" / "X-3.zip"), teste::Ler(local() / "X.zip"));
  ASSERT_EQ(r.Trocados.size(), 1u);
  EXPECT_EQ(r.Trocados[0].Remoto, "X-3.zip");
}

// The archives this run wrote whole go up, each said delivered at its address with the size
// and time the server tells; the folder the upload turned "\" into "/" goes back into the job.
// Then the folder is listed (its subfolders left out), a file looked up, fetched whole and
// removed.
TEST_F(FtpTest, DestinoEnviaListaConsultaBaixaEApaga) {
  TSessaoBackup sessao(ui, config);
  sessao.Job.HostFtp = p.HostFtp;
  sessao.Job.UsuarioFtp = p.UsuarioFtp;
  sessao.Job.SenhaFtp = p.SenhaFtp;
  sessao.Job.FtpPassivo = true;
  sessao.Job.PastaFtp = "dia\\1";
  Conjuntos({"A.zip", "A.z01"});
  teste::Gravar(local() / "velho.zip", "de ontem");
  teste::AmbienteEnvio ambiente(pastaLocal());
  ambiente.prontos = {"A.zip", "A.z01"};
  TDestinoFTP destino(sessao);
  const std::string lugar = "ftp://127.0.0.1:" + std::to_string(servidor.Porta()) + "/dia/1/";
  EXPECT_EQ(destino.Passo(), TPasso::FTP);
  EXPECT_EQ(destino.Lugar(), lugar);
  EXPECT_EQ(destino.Endereco().Esquema, "ftp");
  EXPECT_EQ(destino.Endereco().Pasta, "dia/1/");
  EXPECT_TRUE(destino.SubstituicaoAtomica());
  EXPECT_FALSE(destino.NaMaquina());

  destino.Enviar({TBackupFile{{}, {"A.zip", "A.z01", "velho.zip"}, ""}}, ambiente);
  EXPECT_EQ(TextoDasFalhas(ambiente.falhas), "");
  ASSERT_EQ(ambiente.entregues.size(), 2u);
  EXPECT_EQ(ambiente.entregues[0].Nome, "A.zip");
  EXPECT_EQ(ambiente.entregues[0].Endereco, lugar + "A.zip");
  EXPECT_EQ(ambiente.entregues[1].Endereco, lugar + "A.z01");
  EXPECT_EQ(ambiente.entregues[1].Tamanho, 70000);
  EXPECT_GT(ambiente.entregues[1].Modificado, 0);
  EXPECT_FALSE(fs::exists(raiz() / "dia" / "1" / "velho.zip")) << "not written by this run";
  EXPECT_EQ(sessao.Job.PastaFtp, "dia/1");
  EXPECT_TRUE(sessao.Alterado);

  fs::create_directories(raiz() / "dia" / "1" / "sub");
  std::map<std::string, TArquivoNoDestino> lista;
  for (auto& a : destino.Listar()) lista[a.Nome] = a;
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista["A.zip"].Tamanho, 70000);
  EXPECT_EQ(lista["A.z01"].Modificado, ambiente.entregues[1].Modificado);
  EXPECT_FALSE(destino.Consultar("falta.zip"));

  const path baixado = tmp.caminho() / "restauro" / "A.z01";
  fs::create_directories(baixado.parent_path());
  destino.Baixar("A.z01", baixado.string());
  EXPECT_EQ(teste::Ler(baixado), teste::Ler(local() / "A.z01"));
  EXPECT_THROW(destino.Baixar("falta.zip", baixado.string()), std::runtime_error);
  EXPECT_EQ(teste::Ler(baixado), teste::Ler(local() / "A.z01"))
      << "a fetch that fails leaves the earlier file";
  EXPECT_FALSE(fs::exists(baixado.string() + ".parcial"));

  std::string motivo;
  EXPECT_TRUE(destino.Apagar("A.zip", motivo)) << motivo;
  EXPECT_FALSE(fs::exists(raiz() / "dia" / "1" / "A.zip"));
  EXPECT_FALSE(destino.Apagar("A.zip", motivo));
  EXPECT_NE(motivo.find("550"), std::string::npos) << motivo;
}

// A server that cannot be reached: the upload's one failure, and a listing that says why.
TEST_F(FtpTest, DestinoQueNaoAtendeDizPorque) {
  TSessaoBackup sessao(ui, config);
  sessao.Job.HostFtp = p.HostFtp;
  sessao.Job.UsuarioFtp = p.UsuarioFtp;
  sessao.Job.SenhaFtp = p.SenhaFtp;
  servidor.Parar();
  Conjuntos({"A.zip"});
  teste::AmbienteEnvio ambiente(pastaLocal());
  ambiente.prontos = {"A.zip"};
  TDestinoFTP destino(sessao);
  destino.Enviar({TBackupFile{{}, {"A.zip"}, ""}}, ambiente);
  ASSERT_EQ(ambiente.falhas.size(), 1u);
  EXPECT_EQ(ambiente.falhas[0].Passo, TPasso::FTP);
  EXPECT_TRUE(ambiente.entregues.empty());
  try {
    destino.Listar();
    ADD_FAILURE() << "a listing of a server that is not there";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("FTP: ", 0), 0u) << e.what();
    EXPECT_EQ(std::string(e.what()).find(kSenha), std::string::npos);
  }
  EXPECT_FALSE(destino.Consultar("A.zip"));
}

// The address of the server's folder as the summary, the history and the mail name it.
TEST(EnderecoFTP, EsquemaHostPortaEPasta) {
  for (const auto& c : teste::kEnderecosFtp)
    EXPECT_EQ(EnderecoFTP(c.host, c.pasta), c.endereco) << c.host << " " << c.pasta;
}
