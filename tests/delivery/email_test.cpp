// The mail step and the mail sender against a real SMTP server (aiosmtpd) on loopback; the
// stored messages are read back by Python's email package.
#include <gtest/gtest.h>

#include <algorithm>

#include "backup/delivery/ClienteSmtp.h"
#include "backup/delivery/DestinoEmail.h"
#include "backup/delivery/EnviarEmail.h"
#include "backup/delivery/TextoEntrega.h"
#include "backup/job/SessaoBackup.h"
#include "common/Interacao.h"
#include "common/Texto.h"
#include "comuns_teste/ambiente_envio.h"
#include "delivery/servicos.h"
#include "suporte/InteracaoRoteiro.h"

using namespace velbrak;
namespace fs = teste::fs;
using fs::path;

namespace {

// The server gets this pair through its options in Iniciar, and the login tests put the same pair
// in the client's fields, so both sides have to change together. The STARTTLS test also searches
// the failure text for kSenha, so it must stay a text that would not turn up there by chance.
const char* kUsuario = "remessa";
const char* kSenha = "Senha:Smtp#77";

// The reader gives decoded text with its lines ending in "\n" (the local form of the CR LF
// that travels): expected texts are written with CR LF and compared in that form.
std::string Local(std::string s) {
  // The search resumes at the "\n" just written, so it is a single pass: "\r\r\n" becomes "\r\n"
  // and is not shortened again, and a CR without an LF stays.
  size_t p = 0;
  while ((p = s.find("\r\n", p)) != std::string::npos) s.replace(p, 2, "\n");
  return s;
}

// Only fim is converted here; s must already have its lines ending in "\n", as the reader gives
// them. The size test comes first because s.size() - f.size() would wrap around for a shorter s
// and compare would throw.
bool Termina(const std::string& s, const std::string& fim) {
  const std::string f = Local(fim);
  return s.size() >= f.size() && s.compare(s.size() - f.size(), f.size(), f) == 0;
}

// "Quant de anexos: N Tamanho Total: X b" as this machine's locale groups X.
std::string Quant(int n, int64_t total) {
  // n and total describe the whole archive, even in a message that carries one piece of it. The
  // number goes through the product's own formatter and separator, so a mistake in the grouping
  // would show on both sides of a comparison; the tests with a fixed "." further down check the
  // grouping itself.
  return "Quant de anexos: " + std::to_string(n) +
         " Tamanho Total: " + nutil::FormatarMilhares(total, entrega::SeparadorMilharLocal()) + " b";
}

// Google Test builds a new fixture for each test, so every test has its own folder, server,
// failure list and read counter. Iniciar has to succeed before anything else is used: it fills
// p.HostEmail with the live port and creates the folder where the archives are written.
class EmailTest : public ::testing::Test {
 protected:
  // Starts the server; with autenticar it requires the login kUsuario / kSenha.
  // extras: more options of smtp_server.py. false (reason in motivo) when it does not start.
  bool Iniciar(bool autenticar, const std::vector<std::string>& extras = {}) {
    // The server stores what it accepts under emails(), the folder that Mensagens reads back, so
    // the two meet only through the disk.
    std::vector<std::string> args{"--dir", emails().string(), "--stderr",
                                  (tmp.caminho() / "servidor.err").string()};
    // Without these options the server runs with no login, which is what most tests here use.
    if (autenticar) args.insert(args.end(), {"--user", kUsuario, "--password", kSenha});
    args.insert(args.end(), extras.begin(), extras.end());
    // On a false return neither host nor p is filled in and local() is not created, so the caller
    // must skip the test at once.
    if (!servidor.Iniciar("smtp_server.py", args, motivo)) return false;
    host = "127.0.0.1:" + std::to_string(servidor.Porta());
    p.HostEmail = host;
    // Addresses are separated by ";". The first one also becomes the sender, in the From header
    // and in the envelope, as the first test checks.
    p.Destinatarios = "backup@empresa.com.br;suporte@exemplo.com";
    // These lists mix both forms, with and without a final CR LF, and the first test spells out
    // the body made from them; a change here needs the same change in its expected text.
    p.ListarBases = "localhost/3050:/dados/empresa.fdb -USER SYSDBA\r\n";
    p.PastasOrigem = "/dados/Usuario/\r\n_Usuario\r\n/dados/Fotos/";
    p.MascarasExclusao = "*.tmp";
    p.PastasDestino = "/copias/\r\n/mnt/rede/";
    p.NomePrograma = "velbrak";
    fs::create_directories(local());
    return true;
  }

  path emails() const { return tmp.caminho() / "emails"; }
  path local() const { return tmp.caminho() / "local"; }
  std::string pastaLocal() const { return local().string() + "/"; }

  // Returns everything the server has stored since it started, not just what is new, so a test
  // that sends several times must count from the earlier total. Each call unpacks into a folder of
  // its own (lidas0, lidas1 and so on), which keeps one reading from mixing with the next.
  std::vector<teste::Mensagem> Mensagens() {
    return teste::LerMensagens(emails(), tmp.caminho() / ("lidas" + std::to_string(leituras++)));
  }

  // One set with the names; each gets tamanho bytes of its own.
  TListaConjuntos Conjuntos(const std::vector<std::string>& nomes, size_t tamanho) {
    // All names go into a single set; a test that needs more sets builds its own list. The folder
    // must exist already, so Iniciar comes first.
    TListaConjuntos c(1);
    uint32_t semente = 11;
    // The seed grows with each name, so two archives of the same size get different seeds and an
    // attachment taken from the wrong file can be told by its bytes.
    for (const std::string& n : nomes) {
      c[0].FileBackup.push_back(n);
      teste::Gravar(local() / n, teste::Bytes(tamanho, semente++));
    }
    return c;
  }

  // Members are destroyed in reverse order, so with tmp declared ahead of servidor the server
  // object goes before the folder it writes to.
  teste::PastaTemp tmp;
  teste::ServidorScript servidor;
  std::string motivo;
  std::string host;
  TParametrosEmail p;
  // The step adds to this list and the fixture does not empty it, so a test that sends more than
  // once and checks after each send clears it in between.
  TListaFalhas falhas;
  nutil::TInteracaoRoteiro ui;
  int leituras = 0;
};

TEST_F(EmailTest, ArquivoInteiroDoPrimeiroEnderecoParaTodos) {
  if (!Iniciar(false)) GTEST_SKIP() << motivo;
  // The name holds UTF-8 bytes outside ASCII, so the comparisons below pass only if the subject
  // and the attachment name are encoded for the journey and decoded back to the same bytes.
  const std::string nome = "20250101_Fotos_a\xC3\xA7\xC3\xA3o.zip";
  auto c = Conjuntos({nome}, 150000);

  EnviarEmail(p, c, pastaLocal(), falhas, ui);

  EXPECT_EQ(TextoDasFalhas(falhas), "");
  // The step announces itself once and then each archive by its full path, before any result is
  // known.
  EXPECT_EQ(ui.status, (std::vector<std::string>{"Email", "Email: " + pastaLocal() + nome}));
  auto m = Mensagens();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].cabecalhos["From"], "backup@empresa.com.br");
  EXPECT_EQ(m[0].cabecalhos["To"], "backup@empresa.com.br, suporte@exemplo.com");
  EXPECT_EQ(m[0].cabecalhos["Subject"], "velbrak " + nome);
  EXPECT_EQ(m[0].remetenteEnvelope, "backup@empresa.com.br");
  EXPECT_EQ(m[0].destinatariosEnvelope,
            (std::vector<std::string>{"backup@empresa.com.br", "suporte@exemplo.com"}));
  // No user was set in p, so the client must not have logged in.
  EXPECT_EQ(m[0].loginEnvelope, "");
  ASSERT_EQ(m[0].anexos, std::vector<std::string>{nome});
  EXPECT_EQ(m[0].bytesAnexo[nome], teste::Ler(local() / nome));

  // Each block ends its last line and is followed by two empty lines. A list that already ends in
  // CR LF, like the databases, gets no second one; a list without it, like the source folders,
  // gets it added. The count line closes the body.
  const std::string corpo =
      "localhost/3050:/dados/empresa.fdb -USER SYSDBA\r\n\r\n\r\n"
      "/dados/Usuario/\r\n_Usuario\r\n/dados/Fotos/\r\n\r\n\r\n"
      "*.tmp\r\n\r\n\r\n"
      "/copias/\r\n/mnt/rede/\r\n\r\n\r\n" +
      Quant(1, 150000) + "\r\n";
  EXPECT_EQ(m[0].corpo, Local(corpo));
}

TEST_F(EmailTest, ArquivoMaiorQueOLimiteViajaEmPedacosNumerados) {
  if (!Iniciar(false)) GTEST_SKIP() << motivo;
  auto c = Conjuntos({"grande.zip"}, 2'500'000);
  // The limit is a text, as the job's field holds it. 2,500,000 bytes under a limit of 1,000,000
  // give two full pieces and a last one of 500,000.
  p.TamanhoAnexo = "1000000";

  EnviarEmail(p, c, pastaLocal(), falhas, ui);

  EXPECT_EQ(TextoDasFalhas(falhas), "");
  auto m = Mensagens();
  ASSERT_EQ(m.size(), 3u);
  // Joining the pieces in the order of the messages must rebuild the archive, which checks both
  // the cuts and the sending order.
  std::string junto;
  const char* pedacos[] = {"grande.zip.001", "grande.zip.002", "grande.zip.003"};
  const size_t tamanhos[] = {1'000'000, 1'000'000, 500'000};
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(m[i].anexos, std::vector<std::string>{pedacos[i]});
    EXPECT_EQ(m[i].bytesAnexo[pedacos[i]].size(), tamanhos[i]);
    junto += m[i].bytesAnexo[pedacos[i]];
    // Every message states the total for the archive, 3 attachments and 2,500,000 bytes, rather
    // than the size of its own piece.
    EXPECT_TRUE(Termina(m[i].corpo, "\r\n\r\n\r\n" + Quant(3, 2'500'000) + "\r\n")) << m[i].corpo;
    EXPECT_EQ(m[i].cabecalhos["Subject"], "velbrak grande.zip");
  }
  EXPECT_EQ(junto, teste::Ler(local() / "grande.zip"));
  // The pieces are gone, the archive stays.
  EXPECT_TRUE(fs::exists(local() / "grande.zip"));
  for (const char* pc : pedacos) EXPECT_FALSE(fs::exists(local() / pc)) << pc;
}

TEST_F(EmailTest, SemLimiteOuLimiteIgualAoTamanhoEnviaInteiro) {
  if (!Iniciar(false)) GTEST_SKIP() << motivo;
  auto c = Conjuntos({"inteiro.zip"}, 4096);
  // An empty, zero, negative or non-numeric limit means no limit. The last value equals the file's
  // size: only a file larger than the limit is cut.
  for (const char* limite : {"", "0", "-5", "abc", "4096"}) {
    p.TamanhoAnexo = limite;
    falhas.clear();
    EnviarEmail(p, c, pastaLocal(), falhas, ui);
    EXPECT_EQ(TextoDasFalhas(falhas), "") << limite;
  }
  // One reading after the loop sees the messages of all five sends.
  auto m = Mensagens();
  ASSERT_EQ(m.size(), 5u);
  for (const auto& msg : m) {
    ASSERT_EQ(msg.anexos, std::vector<std::string>{"inteiro.zip"});
    EXPECT_EQ(msg.bytesAnexo.at("inteiro.zip"), teste::Ler(local() / "inteiro.zip"));
    EXPECT_TRUE(Termina(msg.corpo, Quant(1, 4096) + "\r\n"));
  }
  EXPECT_FALSE(fs::exists(local() / "inteiro.zip.001"));
}

TEST_F(EmailTest, ArquivoDividoEmVolumesViajaCadaUmEmSuaMensagem) {
  if (!Iniciar(false)) GTEST_SKIP() << motivo;
  // Two sets, the first holding two volumes. The messages must follow the order of the lists and
  // not an alphabetical one, in which vol.z01 would come before vol.zip.
  TListaConjuntos c(2);
  c[0].FileBackup = {"vol.zip", "vol.z01"};
  c[1].FileBackup = {"fotos.zip"};
  uint32_t s = 3;
  for (auto& cj : c)
    for (auto& n : cj.FileBackup) teste::Gravar(local() / n, teste::Bytes(5000, s++));
  EnviarEmail(p, c, pastaLocal(), falhas, ui);
  EXPECT_EQ(TextoDasFalhas(falhas), "");
  auto m = Mensagens();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].anexos, std::vector<std::string>{"vol.zip"});
  EXPECT_EQ(m[1].anexos, std::vector<std::string>{"vol.z01"});
  EXPECT_EQ(m[2].anexos, std::vector<std::string>{"fotos.zip"});
}

TEST_F(EmailTest, LoginExigidoComSenhaCerta) {
  if (!Iniciar(true)) GTEST_SKIP() << motivo;
  auto c = Conjuntos({"a.zip"}, 1000);
  p.UsuarioEmail = kUsuario;
  p.SenhaEmail = kSenha;
  EnviarEmail(p, c, pastaLocal(), falhas, ui);
  EXPECT_EQ(TextoDasFalhas(falhas), "");
  auto m = Mensagens();
  ASSERT_EQ(m.size(), 1u);
  // The envelope records the user the server accepted, so this proves that a login took place and
  // not merely that the message got through.
  EXPECT_EQ(m[0].loginEnvelope, kUsuario);
}

TEST_F(EmailTest, LoginRecusadoGeraLinhaPorArquivoSemASenha) {
  if (!Iniciar(true)) GTEST_SKIP() << motivo;
  auto c = Conjuntos({"a.zip", "b.zip"}, 1000);
  p.UsuarioEmail = kUsuario;
  // This differs from kSenha, so the login fails, and it is distinctive enough for the search
  // below to show that no failure line repeats it.
  p.SenhaEmail = "outra-senha-secreta";
  EnviarEmail(p, c, pastaLocal(), falhas, ui);
  const auto linhas = teste::Linhas(TextoDasFalhas(falhas));
  // A refused login does not end the step: the second archive is tried too and gets its own line.
  // The rfind calls with position 0 test that a line starts with the given text.
  ASSERT_EQ(linhas.size(), 2u) << TextoDasFalhas(falhas);
  EXPECT_EQ(linhas[0].rfind("Email: a.zip ", 0), 0u) << linhas[0];
  EXPECT_EQ(linhas[1].rfind("Email: b.zip ", 0), 0u) << linhas[1];
  EXPECT_EQ(TextoDasFalhas(falhas).find("outra-senha-secreta"), std::string::npos);
  EXPECT_TRUE(Mensagens().empty());
}

TEST_F(EmailTest, UsuarioVazioNaoAutenticaMesmoComSenha) {
  if (!Iniciar(false)) GTEST_SKIP() << motivo;
  auto c = Conjuntos({"a.zip"}, 1000);
  // An empty user alone decides that there is no login; the password is then ignored.
  p.UsuarioEmail = "";
  p.SenhaEmail = "qualquer";
  EnviarEmail(p, c, pastaLocal(), falhas, ui);
  EXPECT_EQ(TextoDasFalhas(falhas), "");
  auto m = Mensagens();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].loginEnvelope, "");
}

TEST_F(EmailTest, DestinatarioRecusadoGeraLinhaEOPassoContinua) {
  // One refused recipient among two is enough for an archive to count as failed. The last status
  // line naming b.zip shows that the step still went on to the next archive.
  if (!Iniciar(false, {"--refuse", "recusado"})) GTEST_SKIP() << motivo;
  auto c = Conjuntos({"a.zip", "b.zip"}, 1000);
  p.Destinatarios = "backup@empresa.com.br;recusado@exemplo.com";
  EnviarEmail(p, c, pastaLocal(), falhas, ui);
  const auto linhas = teste::Linhas(TextoDasFalhas(falhas));
  ASSERT_EQ(linhas.size(), 2u) << TextoDasFalhas(falhas);
  EXPECT_EQ(linhas[0].rfind("Email: a.zip ", 0), 0u);
  EXPECT_EQ(linhas[1].rfind("Email: b.zip ", 0), 0u);
  EXPECT_EQ(ui.status.back(), "Email: " + pastaLocal() + "b.zip");
  // One record an archive, naming it.
  ASSERT_EQ(falhas.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(falhas[k].Passo, TPasso::Email);
    EXPECT_EQ(falhas[k].Item, c[0].FileBackup[k]);
  }
}

TEST_F(EmailTest, ArquivoAusenteNaoImpedeOsSeguintes) {
  if (!Iniciar(false)) GTEST_SKIP() << motivo;
  auto c = Conjuntos({"falta.zip", "existe.zip"}, 2000);
  // Conjuntos wrote both files, so the first one is removed to leave a name in the set with
  // nothing on disk.
  fs::remove(local() / "falta.zip");
  p.TamanhoAnexo = "500";
  EnviarEmail(p, c, pastaLocal(), falhas, ui);
  const auto linhas = teste::Linhas(TextoDasFalhas(falhas));
  ASSERT_EQ(linhas.size(), 1u) << TextoDasFalhas(falhas);
  EXPECT_EQ(linhas[0].rfind("Email: falta.zip ", 0), 0u);
  auto m = Mensagens();
  // The missing archive sends nothing. The other is 2000 bytes with a limit of 500, an exact
  // multiple, so it gives four pieces and no empty fifth one.
  ASSERT_EQ(m.size(), 4u);
  std::string junto;
  for (size_t i = 0; i < 4; ++i) {
    const std::string pc = "existe.zip.00" + std::to_string(i + 1);
    ASSERT_EQ(m[i].anexos, std::vector<std::string>{pc});
    junto += m[i].bytesAnexo[pc];
  }
  EXPECT_EQ(junto, teste::Ler(local() / "existe.zip"));
}

TEST_F(EmailTest, ServidorInacessivelDaLinhaEmail) {
  if (!Iniciar(false)) GTEST_SKIP() << motivo;
  // The server is stopped after Iniciar so that host still names a port that nobody answers on any
  // longer.
  servidor.Parar();
  auto c = Conjuntos({"a.zip"}, 3000);
  p.TamanhoAnexo = "1000";
  EnviarEmail(p, c, pastaLocal(), falhas, ui);
  // The archive would travel in three pieces of 1000 bytes, yet there is a single line: failures
  // are counted by archive, not by piece.
  ASSERT_EQ(teste::Linhas(TextoDasFalhas(falhas)).size(), 1u) << TextoDasFalhas(falhas);
  EXPECT_EQ(TextoDasFalhas(falhas).rfind("Email: a.zip ", 0), 0u);
  EXPECT_NE(TextoDasFalhas(falhas).find(host), std::string::npos)
      << TextoDasFalhas(falhas);  // the address and port that failed
  // The pieces go whatever the outcome; the archive stays. While they exist only the owner
  // may read them (they hold what the archive holds).
  auto pecas = MontarAnexosEmail((local() / "a.zip").string(), 1000);
  // When called directly, MontarAnexosEmail leaves its pieces on disk for the caller to remove,
  // which the loop does after looking at their permissions.
  ASSERT_EQ(pecas.size(), 3u);
  for (const auto& a : pecas) {
    EXPECT_EQ(fs::status(a.Caminho).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << a.Caminho;
    fs::remove(a.Caminho);
  }
  for (const char* peca : {"a.zip.001", "a.zip.002", "a.zip.003"})
    EXPECT_FALSE(fs::exists(local() / peca)) << peca;
  EXPECT_TRUE(fs::exists(local() / "a.zip"));
}

TEST_F(EmailTest, StartTlsComCertificadoNaoConfiavelNaoEnviaNadaEmClaro) {
  const std::string openssl = plataforma::LocalizarPrograma("openssl");
  if (openssl.empty()) GTEST_SKIP() << "no openssl program to make a certificate";
  const path cert = tmp.caminho() / "cert.pem", chave = tmp.caminho() / "chave.pem";
  plataforma::TProcesso gerar;
  // The certificate is self-signed, so no authority the client knows vouches for it, although it
  // carries the address the client connects to.
  ASSERT_TRUE(
      gerar.Iniciar(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", chave.string(),
                              "-out", cert.string(), "-days", "1", "-subj", "/CN=127.0.0.1"}));
  char buf[4096];
  // The output is read to its end before waiting; otherwise the program could block on a full pipe
  // and Aguardar would not return.
  while (gerar.Ler(buf, sizeof buf) > 0) {
  }
  ASSERT_EQ(gerar.Aguardar(), 0);
  if (!Iniciar(false, {"--tls-cert", cert.string(), "--tls-key", chave.string()})) GTEST_SKIP() << motivo;
  auto c = Conjuntos({"a.zip"}, 1000);
  // With a login set, a client that went on in clear would have a password to send. The empty
  // mailbox and the failure text without kSenha are the two things checked.
  p.UsuarioEmail = kUsuario;
  p.SenhaEmail = kSenha;

  EnviarEmail(p, c, pastaLocal(), falhas, ui);

  // The server offered STARTTLS; its certificate is not trusted, so the client stops there
  // instead of going on in clear.
  ASSERT_EQ(teste::Linhas(TextoDasFalhas(falhas)).size(), 1u) << TextoDasFalhas(falhas);
  EXPECT_EQ(TextoDasFalhas(falhas).rfind("Email: a.zip ", 0), 0u) << TextoDasFalhas(falhas);
  EXPECT_EQ(TextoDasFalhas(falhas).find(kSenha), std::string::npos);
  EXPECT_TRUE(Mensagens().empty());
}

// ---- the sender on its own ---------------------------------------------------------------------

TEST_F(EmailTest, DestinatariosCaemParaCopiasOcultasEDepoisCopias) {
  if (!Iniciar(false)) GTEST_SKIP() << motivo;
  struct Caso {
    const char *para, *ocultas, *copias;
    std::vector<std::string> envelope;
    const char *to, *cc;
  } casos[] = {
      {"a@x.com", "b@x.com", "c@x.com", {"a@x.com", "c@x.com", "b@x.com"}, "a@x.com", "c@x.com"},
      {"", "b@x.com", "c@x.com", {"b@x.com", "c@x.com"}, "b@x.com", "c@x.com"},
      {"", "", "c@x.com", {"c@x.com"}, "c@x.com", nullptr},
      {"", "", "", {}, nullptr, nullptr},
  };
  // Mensagens returns all messages so far, so the expected total is carried from case to case; the
  // row without recipients must leave it unchanged.
  size_t enviadas = 0;
  for (const auto& k : casos) {
    EnviarEmailDireto({.Host = host,
                       .Remetente = "remetente@x.com",
                       .Destinatarios = k.para,
                       .CopiasOcultas = k.ocultas,
                       .Copias = k.copias,
                       .ResponderPara = "resposta@x.com",
                       .Assunto = "assunto",
                       .Corpo = "texto"});
    auto m = Mensagens();
    if (k.envelope.empty()) {
      EXPECT_EQ(m.size(), enviadas);  // nothing sent, nothing raised
      continue;
    }
    ASSERT_EQ(m.size(), ++enviadas);
    const auto& u = m.back();
    EXPECT_EQ(u.destinatariosEnvelope, k.envelope) << k.para << "|" << k.ocultas;
    EXPECT_EQ(u.cabecalhos.at("To"), k.to);
    EXPECT_EQ(u.cabecalhos.count("Cc") ? u.cabecalhos.at("Cc") : std::string(), k.cc ? k.cc : "");
    // Hidden copies may appear in the envelope, but no header may tell the other recipients about
    // them.
    EXPECT_EQ(u.cabecalhos.count("Bcc"), 0u);
    EXPECT_EQ(u.cabecalhos.at("Reply-To"), "resposta@x.com");
    EXPECT_TRUE(u.anexos.empty());
    EXPECT_EQ(u.corpo, Local("texto\r\n"));  // no attachment: no count line
  }
}

TEST_F(EmailTest, AnexosSeguemOTotalAcumuladoENadaDoChamadorEApagado) {
  if (!Iniciar(false)) GTEST_SKIP() << motivo;
  const path a = local() / "a.bin", b = local() / "b.bin", g = local() / "g.bin";
  teste::Gravar(a, teste::Bytes(300, 1));
  teste::Gravar(b, teste::Bytes(400, 2));
  teste::Gravar(g, teste::Bytes(1500, 3));
  // Files fill a message in order until the next one would pass the limit. With sizes 300 and 400
  // the sum is 700, which fits in 1000 but not in 600, and a limit of 0 puts all in one message.
  // In the last row the 1500 bytes of g.bin become 1000 and 500; the first piece cannot join the
  // 300 of a.bin, and the second shares a message with b.bin, 900 in total.
  struct Caso {
    std::string anexos;
    int32_t limite;
    std::vector<std::vector<std::string>> mensagens;
  } casos[] = {
      {a.string() + ";" + b.string(), 1000, {{"a.bin", "b.bin"}}},
      {a.string() + ";" + b.string(), 600, {{"a.bin"}, {"b.bin"}}},
      {a.string() + ";" + b.string(), 0, {{"a.bin", "b.bin"}}},
      // Two pieces never share a message; a piece and a small file may.
      {a.string() + ";" + g.string() + ";" + b.string(),
       1000,
       {{"a.bin"}, {"g.bin.001"}, {"g.bin.002", "b.bin"}}},
  };
  // The number of messages before this case, used as the index where its own begin.
  size_t antes = 0;
  for (const auto& k : casos) {
    EnviarEmailDireto({.Host = host,
                       .Remetente = "r@x.com",
                       .Destinatarios = "d@x.com",
                       .Assunto = "s",
                       .Anexos = k.anexos,
                       .TamanhoMaximo = k.limite});
    auto m = Mensagens();
    ASSERT_EQ(m.size(), antes + k.mensagens.size()) << k.anexos << " " << k.limite;
    for (size_t i = 0; i < k.mensagens.size(); ++i) EXPECT_EQ(m[antes + i].anexos, k.mensagens[i]);
    antes = m.size();
    // The sender may delete only the pieces it made itself; the files the caller named must
    // outlive every send.
    for (const path& f : {a, b, g}) EXPECT_TRUE(fs::exists(f));
  }
  EXPECT_FALSE(fs::exists(local() / "g.bin.001"));
  EXPECT_FALSE(fs::exists(local() / "g.bin.002"));
}

TEST_F(EmailTest, CabecalhoEEnderecoNaoInjetamComandos) {
  if (!Iniciar(false)) GTEST_SKIP() << motivo;
  EnviarEmailDireto({.Host = host,
                     .Remetente = "r@x.com",
                     .Destinatarios = "d@x.com",
                     .Assunto = "assunto\r\nX-Injetado: 1",
                     .Corpo = "corpo"});
  auto m = Mensagens();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].cabecalhos.count("X-Injetado"), 0u);
  // CR and LF each become one space, hence the two spaces, and the rest of the text stays in the
  // subject instead of starting a header.
  EXPECT_EQ(m[0].cabecalhos["Subject"], "assunto  X-Injetado: 1");

  // An address with a line break is refused with an exception rather than cleaned like the
  // subject, and the unchanged count below shows that nothing was sent.
  EXPECT_THROW(EnviarEmailDireto({.Host = host,
                                  .Remetente = "r@x.com",
                                  .Destinatarios = "d@x.com>\r\nRCPT TO:<outro@x.com",
                                  .Assunto = "s",
                                  .Corpo = "c"}),
               TErroEmail);
  EXPECT_EQ(Mensagens().size(), 1u);
}

// ---- texts ---------------------------------------------------------------------------------

TEST(EmailTextos, MilharesComOSeparadorDado) {
  // The separator is passed in, so these results do not depend on the machine's locale. Groups
  // count from the right and the sign stays outside them; the last value needs more than 32 bits.
  struct Caso {
    int64_t n;
    const char* texto;
  } casos[] = {{0, "0"},
               {999, "999"},
               {1000, "1.000"},
               {2500000, "2.500.000"},
               {-1234567, "-1.234.567"},
               {4294968296LL, "4.294.968.296"}};
  for (const auto& k : casos) EXPECT_EQ(nutil::FormatarMilhares(k.n, "."), k.texto);
  EXPECT_FALSE(entrega::SeparadorMilharLocal().empty());
}

TEST(EmailTextos, TextoDeMemoTerminaCadaLinha) {
  // CR LF, a lone LF and a lone CR each count as one line end and come out as CR LF. A missing
  // final one is added, an existing one is not doubled, and an empty text stays empty.
  struct Caso {
    const char *entrada, *saida;
  } casos[] = {{"", ""},
               {"a", "a\r\n"},
               {"a\r\nb", "a\r\nb\r\n"},
               {"a\r\n", "a\r\n"},
               {"a\nb\rc", "a\r\nb\r\nc\r\n"},
               {"a\r\n\r\n", "a\r\n\r\n"}};
  for (const auto& k : casos) EXPECT_EQ(entrega::TextoMemo(k.entrada), k.saida) << k.entrada;
}

TEST(EmailTextos, CorpoEAssuntoDoPasso) {
  // MascarasExclusao stays empty on purpose of the expected text: an empty block adds no line but
  // keeps its two separators, so five CR LF stand between "/a/" and "/d/".
  TParametrosEmail p;
  p.ListarBases = "srv:/b.fdb -USER SYSDBA\r\n";
  p.PastasOrigem = "/a/";
  p.PastasDestino = "/d/\r\n/e/";
  p.NomePrograma = "velbrak";
  EXPECT_EQ(CorpoEmail(p), "srv:/b.fdb -USER SYSDBA\r\n\r\n\r\n/a/\r\n\r\n\r\n\r\n\r\n/d/\r\n/e/\r\n");
  EXPECT_EQ(AssuntoEmail(p, "x.zip"), "velbrak x.zip");
  // Without a program name the subject still starts with one, which does not come from p.
  p.NomePrograma.clear();
  EXPECT_EQ(AssuntoEmail(p, "x.zip"), "test_delivery x.zip");
}

TEST(EmailTextos, ArquivoAcimaDe4GiBECortadoPeloTamanhoVerdadeiro) {
  teste::PastaTemp tmp;
  const path f = tmp.caminho() / "enorme.zip";
  // This is 4,294,968,296, whose low 32 bits are just 1000: a size cut to 32 bits would look
  // smaller than the limit and the file would not be split.
  const int64_t tamanho = (int64_t{1} << 32) + 1000;
  {
    teste::Gravar(f, "");
    fs::resize_file(f, static_cast<uintmax_t>(tamanho));  // sparse: no disk space used
  }
  auto anexos = MontarAnexosEmail(f.string(), 2'000'000'000);
  ASSERT_EQ(anexos.size(), 3u);
  EXPECT_EQ(anexos[0].Tamanho, 2'000'000'000);
  EXPECT_EQ(anexos[1].Tamanho, 2'000'000'000);
  // What is left after two full pieces: 294,968,296 bytes.
  EXPECT_EQ(anexos[2].Tamanho, tamanho - 4'000'000'000LL);
  for (const auto& a : anexos) {
    EXPECT_TRUE(a.Parte);
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(a.Caminho)), a.Tamanho);
  }
  EXPECT_EQ(anexos[2].Caminho, f.string() + ".003");
  EXPECT_EQ(TextoQuantAnexos(anexos, "."), "Quant de anexos: 3 Tamanho Total: 4.294.968.296 b");
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(f)), tamanho);
}

// Every archive this run wrote whole is mailed and said delivered, with no address to find it
// again; a mailbox cannot be listed, fetched from or removed from.
TEST_F(EmailTest, DestinoEnviaENaoGuarda) {
  if (!Iniciar(false)) GTEST_SKIP() << motivo;
  nutil::TConfig config;
  TSessaoBackup sessao(ui, config);
  sessao.Job.HostEmail = p.HostEmail;
  sessao.Job.Destinatarios = "backup@empresa.com.br";
  // Called only to write A.zip to the folder; the set it returns is not needed.
  Conjuntos({"A.zip"}, 5000);
  teste::AmbienteEnvio ambiente(pastaLocal());
  // Only A.zip is ready. The set sent below also names velho.zip, which is neither ready nor on
  // disk, so an empty failure list also shows that the destination passed over it without trying.
  ambiente.prontos = {"A.zip"};
  TDestinoEmail destino(sessao);
  EXPECT_EQ(destino.Lugar(), "email");
  EXPECT_EQ(destino.Endereco().Esquema, "smtp");
  EXPECT_EQ(destino.Endereco().Porta, servidor.Porta());
  EXPECT_FALSE(destino.Guarda());

  destino.Enviar({TBackupFile{{}, {"A.zip", "velho.zip"}, ""}}, ambiente);
  EXPECT_EQ(TextoDasFalhas(ambiente.falhas), "");
  ASSERT_EQ(ambiente.entregues.size(), 1u);
  EXPECT_EQ(ambiente.entregues[0].Nome, "A.zip");
  // With an empty address, AmbienteEnvio::Entregue adds nothing to its record of remote files.
  EXPECT_EQ(ambiente.entregues[0].Endereco, "");
  const auto mensagens = Mensagens();
  ASSERT_EQ(mensagens.size(), 1u);
  EXPECT_EQ(mensagens[0].anexos, std::vector<std::string>{"A.zip"});

  // Listing and fetching throw, while Consultar and Apagar answer with a false result; a caller
  // has to be ready for both forms.
  EXPECT_THROW(destino.Listar(), std::runtime_error);
  EXPECT_THROW(destino.Baixar("A.zip", (tmp.caminho() / "x").string()), std::runtime_error);
  EXPECT_FALSE(destino.Consultar("A.zip"));
  EXPECT_FALSE(destino.Apagar("A.zip", motivo));
}

}  // namespace
