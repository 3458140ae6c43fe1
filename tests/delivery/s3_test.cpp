// The object-storage client against a real S3 server on loopback (moto, tests/services/s3_server.py),
// which checks every signature; every object written is read back by an independent client,
// rclone, byte for byte.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>

#include "backup/delivery/ClienteS3.h"
#include "delivery/servicos.h"

using namespace velbrak::entrega;
namespace fs = teste::fs;

namespace {

constexpr int64_t kMiB = int64_t{1024} * 1024;
const char* kBucket = "copias";
const char* kBucketTrava = "copias-trava";

// A file of tamanho bytes made quickly: mostly holes, with 4 KiB of its own bytes at every
// MiB (and at its end), so a part out of place or lost changes what is read back.
void CriarEsparso(const std::string& caminho, int64_t tamanho, uint32_t semente) {
  std::ofstream f(caminho, std::ios::binary | std::ios::trunc);
  for (int64_t pos = 0; pos + 4096 <= tamanho; pos += kMiB) {
    f.seekp(pos);
    f << teste::Bytes(4096, semente++);
  }
  f.seekp(tamanho - 1);
  f.put('!');
}

// Whether two files hold the same bytes.
bool MesmosBytes(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  std::string ba(kMiB, '\0'), bb(kMiB, '\0');
  for (;;) {
    fa.read(ba.data(), kMiB);
    fb.read(bb.data(), kMiB);
    if (fa.gcount() != fb.gcount() || ba.compare(0, fa.gcount(), bb, 0, fb.gcount()) != 0) return false;
    if (fa.gcount() < kMiB) return true;
  }
}

// A port of 127.0.0.1 where nothing listens.
int PortaFechada() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  const bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0;
  ::close(s);
  return ok ? ntohs(a.sin_port) : 1;
}

class S3Test : public ::testing::Test {
 protected:
  void SetUp() override {
    python_ = teste::PythonComMoto();
    ASSERT_FALSE(python_.empty())
        << "no python3 with moto's server and boto3 was found (scripts/install-deps "
           "installs moto[server])";
    ASSERT_FALSE(plataforma::LocalizarPrograma("rclone").empty())
        << "rclone is missing (scripts/install-deps)";
    std::string erro;
    ASSERT_TRUE(IniciarServidor(servidor_, {}, erro)) << erro;
  }

  // Starts an S3 server with the two buckets; its keys are read into chaves_ and rclone's
  // configuration (owner-only, the secret in no command line) is written for it.
  bool IniciarServidor(teste::ServidorScript& s, const std::vector<std::string>& extra, std::string& erro) {
    const std::string credenciais = tmp_ / "credenciais";
    std::vector<std::string> args{"--credentials", credenciais,  "--bucket", kBucket,
                                  "--lock-bucket", kBucketTrava, "--stderr", tmp_ / "s3.err"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!s.Iniciar("s3_server.py", args, erro, python_)) return false;
    for (const std::string& l : teste::Linhas(teste::Ler(credenciais), "\n")) {
      const size_t igual = l.find('=');
      if (igual != std::string::npos) chaves_[l.substr(0, igual)] = l.substr(igual + 1);
    }
    const bool tls = std::find(extra.begin(), extra.end(), "--tls-cert") != extra.end();
    endereco_ = std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(s.Porta());
    teste::Escrever(rcloneConf_,
                    "[s3]\ntype = s3\nprovider = Other\nregion = us-east-1\nforce_path_style = true\n"
                    "access_key_id = " +
                        chaves_["ACCESS_KEY"] + "\nsecret_access_key = " + chaves_["SECRET_KEY"] +
                        "\nendpoint = " + endereco_ + "\n");
    plataforma::DefinirSomenteDono(rcloneConf_);
    return true;
  }

  TConfiguracaoS3 Config(const std::string& prefixo, const char* bucket = kBucket) {
    TConfiguracaoS3 c;
    c.Endereco = endereco_;
    c.Regiao = "us-east-1";
    c.Bucket = bucket;
    c.Prefixo = prefixo;
    c.Chave = chaves_["ACCESS_KEY"];
    c.Segredo = chaves_["SECRET_KEY"];
    return c;
  }

  teste::Saida Rclone(std::vector<std::string> args) {
    args.insert(args.begin(), {"--config", rcloneConf_});
    return teste::Rodar("rclone", args);
  }
  // The object's bytes as rclone reads them.
  std::string LerPeloRclone(const std::string& chave, const char* bucket = kBucket) {
    const teste::Saida s = Rclone({"cat", std::string("s3:") + bucket + "/" + chave});
    EXPECT_EQ(s.codigo, 0) << s.erro;
    return s.texto;
  }
  // The keys below a folder of the bucket, as rclone lists them.
  std::vector<std::string> ListarPeloRclone(const std::string& pasta, const char* bucket = kBucket) {
    const teste::Saida s = Rclone({"lsf", "-R", "--files-only", std::string("s3:") + bucket + "/" + pasta});
    EXPECT_EQ(s.codigo, 0) << s.erro;
    std::vector<std::string> r = teste::Linhas(s.texto, "\n");
    if (!r.empty() && r.back().empty()) r.pop_back();
    return r;
  }
  // How many multipart uploads of the bucket are still open, as rclone sees them.
  size_t EnviosAbertosPeloRclone() {
    const teste::Saida s = Rclone({"backend", "list-multipart-uploads", std::string("s3:") + kBucket});
    EXPECT_EQ(s.codigo, 0) << s.erro;
    size_t n = 0;
    for (size_t p = 0; (p = s.texto.find("\"UploadId\"", p)) != std::string::npos; ++p) ++n;
    return n;
  }

  teste::PastaTemp tmp_{"s3"};
  // This machine's AWS_CA_BUNDLE names a bundle rclone cannot load (and libcurl never reads it).
  teste::AmbienteTemp semPacoteCA_{"AWS_CA_BUNDLE", nullptr};
  std::string python_;
  teste::ServidorScript servidor_;
  std::map<std::string, std::string> chaves_;
  std::string endereco_;
  std::string rcloneConf_ = tmp_ / "rclone.conf";
};

// ---- addressing, without a server ----------------------------------------------------------

TEST(EnderecoS3, EstiloRegiaoEUrl) {
  struct TCaso {
    const char* endereco;
    const char* regiao;
    const char* bucket;
    bool forcar;
    const char* url;  // of the key "d/a b+c.zip"
    const char* regiaoLida;
  } casos[] = {
      {"https://s3.us-east-1.amazonaws.com", "", "copias", false,
       "https://copias.s3.us-east-1.amazonaws.com/d/a%20b%2Bc.zip", "us-east-1"},
      {"s3.eu-west-3.amazonaws.com", "", "copias", false,
       "https://copias.s3.eu-west-3.amazonaws.com/d/a%20b%2Bc.zip", "eu-west-3"},
      {"https://s3.us-west-004.backblazeb2.com/", "", "copias", false,
       "https://copias.s3.us-west-004.backblazeb2.com/d/a%20b%2Bc.zip", "us-west-004"},
      {"https://minio.loja.local:9000", "", "copias", false,
       "https://minio.loja.local:9000/copias/d/a%20b%2Bc.zip", "us-east-1"},
      {"http://127.0.0.1:9000", "sa-east-1", "copias", false, "http://127.0.0.1:9000/copias/d/a%20b%2Bc.zip",
       "sa-east-1"},
      {"https://[::1]:9000", "", "copias", false, "https://[::1]:9000/copias/d/a%20b%2Bc.zip", "us-east-1"},
      {"https://s3.amazonaws.com", "", "copias", true, "https://s3.amazonaws.com/copias/d/a%20b%2Bc.zip",
       "us-east-1"},
      // A bucket with dots would not match the wildcard certificate as a host name.
      {"https://s3.us-east-1.amazonaws.com", "", "copias.loja", false,
       "https://s3.us-east-1.amazonaws.com/copias.loja/d/a%20b%2Bc.zip", "us-east-1"},
      {"https://storage.exemplo.com.br", "", "Copias_Loja", false,
       "https://storage.exemplo.com.br/Copias_Loja/d/a%20b%2Bc.zip", "us-east-1"},
  };
  for (const TCaso& k : casos) {
    TConfiguracaoS3 c;
    c.Endereco = k.endereco;
    c.Regiao = k.regiao;
    c.Bucket = k.bucket;
    c.EstiloCaminho = k.forcar;
    const TEnderecoS3 e = LerEnderecoS3(c);
    EXPECT_EQ(UrlS3(e, c.Bucket, "d/a b+c.zip"), k.url) << k.endereco;
    EXPECT_EQ(e.Regiao, k.regiaoLida) << k.endereco;
  }
  for (const char* ruim : {"ftp://s3.exemplo.com", "https://chave:segredo@s3.exemplo.com",
                           "https://s3.exemplo.com/copias", "https://s3.exemplo.com/?x=1", "", "https://"}) {
    TConfiguracaoS3 c;
    c.Endereco = ruim;
    c.Bucket = "copias";
    try {
      LerEnderecoS3(c);
      ADD_FAILURE() << ruim << " was accepted";
    } catch (const TErroS3& e) {
      EXPECT_EQ(std::string(e.what()).find("segredo@"), std::string::npos) << e.what();
    }
  }
}

TEST(EnderecoS3, ConsultaComoAAssinaturaPede) {
  EXPECT_EQ(ConsultaS3({{"uploads", ""}}), "uploads=");
  EXPECT_EQ(ConsultaS3({{"uploadId", "a/b+c="}, {"partNumber", "10"}}),
            "partNumber=10&uploadId=a%2Fb%2Bc%3D");
  EXPECT_EQ(ConsultaS3({{"prefix", "loja 1/"}, {"list-type", "2"}, {"continuation-token", "x~y"}}),
            "continuation-token=x~y&list-type=2&prefix=loja%201%2F");
}

TEST(EnderecoS3, DatasIso) {
  EXPECT_EQ(LerDataIsoS3("1970-01-01T00:00:00Z"), 0);
  EXPECT_EQ(LerDataIsoS3("2027-01-10T11:00:00Z"), 1799578800);
  EXPECT_EQ(LerDataIsoS3("2027-01-10T11:00:00.123Z"), 1799578800);
  EXPECT_EQ(LerDataIsoS3("2027-01-10T12:30:00+01:30"), 1799578800);
  EXPECT_EQ(LerDataIsoS3("2024-02-29T00:00:00Z"), 1709164800);
  for (const char* ruim :
       {"", "2027-01-10", "2027-13-10T11:00:00Z", "2027-01-10T11:00:00", "2027-01-10T11:00:00Zx"})
    EXPECT_FALSE(LerDataIsoS3(ruim)) << ruim;
}

TEST(RespostaS3, DocumentosDoServidor) {
  const auto e = LerErroS3(
      "<?xml version=\"1.0\"?><Error><Code>NoSuchKey</Code><Message>The specified key does not "
      "exist.</Message>"
      "</Error>");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Codigo, "NoSuchKey");
  EXPECT_EQ(e->Mensagem, "The specified key does not exist.");
  EXPECT_FALSE(LerErroS3("<html>502 Bad Gateway</html>"));
  EXPECT_FALSE(LerErroS3(""));

  const TPaginaObjetosS3 p = LerPaginaObjetosS3(
      "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><IsTruncated>true</IsTruncated>"
      "<Contents><Key>a/x &amp; y.zip</Key><Size>5368709120</Size><ETag>&quot;0a1b-4&quot;</ETag>"
      "<LastModified>2027-01-03T11:24:50.000Z</LastModified><StorageClass>STANDARD</StorageClass></Contents>"
      "<NextContinuationToken>tok/1</NextContinuationToken></ListBucketResult>");
  ASSERT_EQ(p.Objetos.size(), 1u);
  EXPECT_EQ(p.Objetos[0].Chave, "a/x & y.zip");
  EXPECT_EQ(p.Objetos[0].Tamanho, 5368709120);
  EXPECT_EQ(p.Objetos[0].ETag, "0a1b-4");
  EXPECT_TRUE(p.Truncada);
  EXPECT_EQ(p.ProximoToken, "tok/1");

  // CompleteMultipartUpload may answer 200 and still fail.
  EXPECT_THROW(LerConclusaoS3("<Error><Code>InternalError</Code><Message>x</Message></Error>"),
               std::runtime_error);
  EXPECT_THROW(LerPaginaObjetosS3("<ListBucketResult><IsTruncated>true</IsTruncated></ListBucketResult>"),
               std::runtime_error);
  EXPECT_THROW(LerIdEnvioS3("não é XML"), std::runtime_error);
  EXPECT_EQ(MontarConclusaoS3({"\"e1\"", "\"e&2\""}),
            "<CompleteMultipartUpload xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Part><PartNumber>1"
            "</PartNumber><ETag>\"e1\"</ETag></Part><Part><PartNumber>2</PartNumber><ETag>\"e&amp;2\"</ETag>"
            "</Part></CompleteMultipartUpload>");
}

// ---- against the server --------------------------------------------------------------------

// Small archives under names that need encoding in the path go up in one PUT (in the storage
// class asked for), list, answer HEAD and come back whole, to rclone and to the client.
TEST_F(S3Test, ArquivoPequenoIdaEVolta) {
  TConfiguracaoS3 c = Config("loja1/diario");
  c.Classe = "STANDARD_IA";
  int64_t ultimo = 0, total = 0;
  c.Andamento = [&](int64_t feito, int64_t t) {
    ultimo = feito;
    total = t;
  };
  TClienteS3 cliente(c);
  const std::vector<std::string> nomes = {"backup 2027-01-03 (1).zip", "ação+ç&=.7z", "a~b_c-d.zip"};
  for (size_t i = 0; i < nomes.size(); ++i) {
    const std::string local = tmp_ / ("local" + std::to_string(i));
    const std::string bytes = teste::Bytes(300000 + i, static_cast<uint32_t>(i + 1));
    teste::Escrever(local, bytes);
    const TObjetoS3 o = cliente.Enviar(local, nomes[i]);
    EXPECT_EQ(o.Chave, "loja1/diario/" + nomes[i]);
    EXPECT_EQ(o.Tamanho, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(ultimo, total);
    EXPECT_EQ(total, static_cast<int64_t>(bytes.size()));
    EXPECT_TRUE(LerPeloRclone(o.Chave) == bytes) << nomes[i];

    const auto info = cliente.Consultar(nomes[i]);
    ASSERT_TRUE(info) << nomes[i];
    EXPECT_EQ(info->Tamanho, o.Tamanho);
    EXPECT_EQ(info->ETag, o.ETag);
    EXPECT_EQ(info->BloqueadoAte, 0);

    const std::string volta = tmp_ / ("volta" + std::to_string(i));
    cliente.Baixar(nomes[i], volta);
    EXPECT_TRUE(teste::Ler(volta) == bytes) << nomes[i];
    EXPECT_FALSE(fs::exists(volta + ".parcial"));
  }
  std::vector<std::string> listados;
  for (const TObjetoS3& o : cliente.Listar()) {
    listados.push_back(o.Nome);
    EXPECT_EQ(o.Classe, "STANDARD_IA") << o.Nome;
  }
  std::vector<std::string> esperados = nomes;
  std::sort(esperados.begin(), esperados.end());
  EXPECT_EQ(listados, esperados);
  EXPECT_FALSE(cliente.Consultar("nada.zip"));
  EXPECT_THROW(cliente.Baixar("nada.zip", tmp_ / "nada"), TErroS3);
  EXPECT_FALSE(fs::exists(tmp_ / "nada.parcial"));
}

// 200 MiB in parts of 64 MiB: four parts, the object whole only once complete, read back whole.
TEST_F(S3Test, GrandeEmQuatroPartes) {
  const std::string local = tmp_ / "grande.fbk";
  CriarEsparso(local, 200 * kMiB, 7);
  TConfiguracaoS3 c = Config("grandes");
  c.ParteMiB = 64;
  int64_t ultimo = 0;
  c.Andamento = [&](int64_t feito, int64_t total) {
    EXPECT_LE(feito, total);
    ultimo = feito;
  };
  TClienteS3 cliente(c);
  const TObjetoS3 o = cliente.Enviar(local, "grande.fbk");
  EXPECT_EQ(o.Tamanho, 200 * kMiB);
  EXPECT_TRUE(o.ETag.size() > 2 && o.ETag.substr(o.ETag.size() - 2) == "-4") << o.ETag;
  EXPECT_EQ(ultimo, 200 * kMiB);

  const auto info = cliente.Consultar("grande.fbk");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Tamanho, 200 * kMiB);
  EXPECT_EQ(info->ETag, o.ETag);

  const std::string peloRclone = tmp_ / "rclone.fbk";
  const teste::Saida s = Rclone({"copyto", "s3:copias/grandes/grande.fbk", peloRclone});
  ASSERT_EQ(s.codigo, 0) << s.erro;
  EXPECT_TRUE(MesmosBytes(local, peloRclone));
  fs::remove(peloRclone);

  const std::string volta = tmp_ / "volta.fbk";
  ultimo = 0;
  cliente.Baixar("grande.fbk", volta);
  EXPECT_TRUE(MesmosBytes(local, volta));
  EXPECT_EQ(ultimo, 200 * kMiB);
  EXPECT_EQ(EnviosAbertosPeloRclone(), 0u);
}

// Refusals carry the server's code and words, or for no server a Portuguese sentence with
// libcurl's words after it; nothing is written and the secret is in no message.
TEST_F(S3Test, RecusasTrazemAsPalavrasDoServidor) {
  struct TCaso {
    const char* nome;
    std::function<void(TConfiguracaoS3&)> ajustar;
    const char* codigo;
    const char* comeco;
  };
  const int fechada = PortaFechada();
  const std::vector<TCaso> casos = {
      {"segredo errado", [](TConfiguracaoS3& c) { c.Segredo = "Errado/" + c.Segredo.substr(7); },
       "SignatureDoesNotMatch", "SignatureDoesNotMatch: "},
      {"bucket ausente", [](TConfiguracaoS3& c) { c.Bucket = "nao-existe"; }, "NoSuchBucket",
       "NoSuchBucket: "},
      {"chave só de leitura",
       [&](TConfiguracaoS3& c) {
         c.Chave = chaves_["READ_ACCESS_KEY"];
         c.Segredo = chaves_["READ_SECRET_KEY"];
       },
       "AccessDenied", "AccessDenied: "},
      {"bloqueio num bucket sem Object Lock", [](TConfiguracaoS3& c) { c.DiasBloqueio = 3; },
       "ObjectLockConfigurationNotFoundError", "O bucket copias não tem Object Lock habilitado"},
      {"ninguém na porta",
       [&](TConfiguracaoS3& c) { c.Endereco = "http://127.0.0.1:" + std::to_string(fechada); }, "",
       "Não foi possível conectar ao servidor S3: "},
  };
  const std::string local = tmp_ / "a.zip";
  teste::Escrever(local, teste::Bytes(1000, 3));
  for (const TCaso& k : casos) {
    TConfiguracaoS3 c = Config("recusas");
    k.ajustar(c);
    TClienteS3 cliente(c);
    try {
      cliente.Enviar(local, "a.zip");
      ADD_FAILURE() << k.nome << ": accepted";
    } catch (const TErroS3& e) {
      const std::string m = e.what();
      EXPECT_EQ(e.Codigo(), k.codigo) << k.nome << ": " << m;
      EXPECT_EQ(m.rfind(k.comeco, 0), 0u) << k.nome << ": " << m;
      EXPECT_GT(m.size(), std::string(k.comeco).size() + 5) << k.nome << ": " << m;
      EXPECT_EQ(m.find(c.Segredo), std::string::npos) << k.nome << ": " << m;
      if (k.codigo[0] == 0) {
        EXPECT_NE(m.find("onnect"), std::string::npos) << "libcurl's words: " << m;
      }
    }
  }
  EXPECT_TRUE(ListarPeloRclone("recusas").empty());
}

// The server checks the signature of every kind of request the client makes: with a wrong
// secret each one is refused (a HEAD, which has no body, by its status alone).
TEST_F(S3Test, CadaPedidoEAssinado) {
  const std::string pequeno = tmp_ / "p.zip", grande = tmp_ / "g.fbk";
  teste::Escrever(pequeno, teste::Bytes(1000, 31));
  CriarEsparso(grande, 64 * kMiB, 37);
  TClienteS3 certo(Config("assinado"));
  certo.Enviar(pequeno, "p.zip");

  TConfiguracaoS3 c = Config("assinado");
  c.Segredo = "Errado/" + c.Segredo.substr(7);
  TClienteS3 errado(c);
  TConfiguracaoS3 ct = Config("assinado", kBucketTrava);
  ct.Segredo = c.Segredo;
  TClienteS3 erradoTrava(ct);
  const std::vector<std::pair<const char*, std::function<void()>>> pedidos = {
      {"PUT", [&] { errado.Enviar(pequeno, "q.zip"); }},
      {"CreateMultipartUpload", [&] { errado.Enviar(grande, "g.fbk"); }},
      {"ListObjectsV2", [&] { errado.Listar(); }},
      {"HEAD", [&] { errado.Consultar("p.zip"); }},
      {"GET", [&] { errado.Baixar("p.zip", tmp_ / "volta"); }},
      {"DELETE", [&] { errado.ApagarVersao("p.zip", "1"); }},
      {"ListMultipartUploads", [&] { errado.ListarEnviosIncompletos(); }},
      {"GetObjectLockConfiguration", [&] { erradoTrava.VerificarBloqueio(); }},
  };
  for (const auto& [nome, pedido] : pedidos) {
    try {
      pedido();
      ADD_FAILURE() << nome << " passed with a wrong secret";
    } catch (const TErroS3& e) {
      EXPECT_EQ(e.StatusHttp(), 403) << nome << ": " << e.what();
      if (std::string(nome) != "HEAD") {
        EXPECT_EQ(e.Codigo(), "SignatureDoesNotMatch") << nome << ": " << e.what();
      }
    }
  }
  EXPECT_EQ(ListarPeloRclone("assinado"), std::vector<std::string>{"p.zip"});
  EXPECT_EQ(EnviosAbertosPeloRclone(), 0u);
}

// A run killed while its parts are in flight leaves no object, only an open upload, which the
// next run's clean-up aborts.
TEST_F(S3Test, MortoNoMeioDoEnvioNaoDeixaObjeto) {
  const std::string local = tmp_ / "morto.fbk";
  CriarEsparso(local, 80 * kMiB, 11);
  TConfiguracaoS3 c = Config("morto");
  c.ParteMiB = 5;
  int cano[2];
  ASSERT_EQ(::pipe(cano), 0);
  const pid_t filho = ::fork();
  ASSERT_GE(filho, 0);
  if (filho == 0) {
    ::close(cano[0]);
    try {
      // The first bytes sent: the upload is open on the server. The run stops here for good.
      c.Andamento = [&](int64_t feito, int64_t) {
        if (feito <= 0) return;
        if (::write(cano[1], "x", 1) != 1) ::_exit(4);
        for (;;) ::pause();
      };
      TClienteS3 cliente(c);
      cliente.Enviar(local, "morto.fbk");
    } catch (...) {
    }
    ::_exit(3);
  }
  ::close(cano[1]);
  char b = 0;
  const ssize_t lido = ::read(cano[0], &b, 1);
  ::close(cano[0]);
  ::kill(filho, SIGKILL);
  int estado = 0;
  ::waitpid(filho, &estado, 0);
  ASSERT_EQ(lido, 1) << "the upload ended before it sent anything";

  TClienteS3 cliente(Config("morto"));
  EXPECT_FALSE(cliente.Consultar("morto.fbk"));
  EXPECT_TRUE(ListarPeloRclone("morto").empty());
  ASSERT_EQ(EnviosAbertosPeloRclone(), 1u);
  const auto abertos = cliente.ListarEnviosIncompletos();
  ASSERT_EQ(abertos.size(), 1u);
  EXPECT_EQ(abertos[0].Chave, "morto/morto.fbk");
  // Another job's prefix does not see it.
  EXPECT_EQ(TClienteS3(Config("outra-tarefa")).AbortarEnviosIncompletos(), 0u);
  EXPECT_EQ(cliente.AbortarEnviosIncompletos(), 1u);
  EXPECT_EQ(EnviosAbertosPeloRclone(), 0u);
  EXPECT_TRUE(cliente.ListarEnviosIncompletos().empty());
}

// A cancel while parts are in flight aborts the upload: no object, no open upload. An earlier
// object of the name stays as it was.
TEST_F(S3Test, CanceladoAbortaOEnvio) {
  TConfiguracaoS3 c = Config("cancelado");
  TClienteS3 anterior(c);
  const std::string pequeno = tmp_ / "anterior";
  teste::Escrever(pequeno, teste::Bytes(5000, 5));
  anterior.Enviar(pequeno, "copia.fbk");

  const std::string local = tmp_ / "copia.fbk";
  CriarEsparso(local, 70 * kMiB, 13);
  c.ParteMiB = 5;
  // The run stops once data moved, by a signal (noted where the token reads it; the children of
  // this process, the server among them, stay).
  std::atomic<int> sinal{0};
  nutil::TCancelamento cancelamento;
  cancelamento.LigarSinal(&sinal);
  c.Andamento = [&](int64_t feito, int64_t) {
    if (feito > 0) sinal = SIGTERM;
  };
  c.Cancelamento = &cancelamento;
  TClienteS3 cliente(c);
  try {
    cliente.Enviar(local, "copia.fbk");
    ADD_FAILURE() << "not cancelled";
  } catch (const TErroS3& e) {
    EXPECT_TRUE(e.Cancelado()) << e.what();
  }
  EXPECT_EQ(cancelamento.Motivo(), SIGTERM);
  EXPECT_EQ(EnviosAbertosPeloRclone(), 0u);
  EXPECT_TRUE(LerPeloRclone("cancelado/copia.fbk") == teste::Bytes(5000, 5));
}

// A part the server fails is sent again, up to 3 times; a part that fails a 4th time ends the
// upload, which is aborted: no object, no part left.
TEST_F(S3Test, ParteQueFalhaEEnviadaDeNovoOuAbortaOEnvio) {
  struct TCaso {
    int falhas;
    bool completa;
  } casos[] = {{3, true}, {4, false}};
  const std::string local = tmp_ / "partes.fbk";
  CriarEsparso(local, 70 * kMiB, 29);
  for (const TCaso& k : casos) {
    servidor_.Parar();
    std::string erro;
    ASSERT_TRUE(
        IniciarServidor(servidor_, {"--fail-part", "2", "--fail-times", std::to_string(k.falhas)}, erro))
        << erro;
    TConfiguracaoS3 c = Config("partes");
    c.ParteMiB = 32;
    c.MilissegundosAntesDeTentarDeNovo = 10;
    TClienteS3 cliente(c);
    if (k.completa) {
      const TObjetoS3 o = cliente.Enviar(local, "partes.fbk");
      EXPECT_TRUE(o.ETag.size() > 2 && o.ETag.substr(o.ETag.size() - 2) == "-3") << o.ETag;
      const std::string volta = tmp_ / "volta.fbk";
      ASSERT_EQ(Rclone({"copyto", "s3:copias/partes/partes.fbk", volta}).codigo, 0);
      EXPECT_TRUE(MesmosBytes(local, volta));
    } else {
      try {
        cliente.Enviar(local, "partes.fbk");
        ADD_FAILURE() << "a part failed 4 times and the upload completed";
      } catch (const TErroS3& e) {
        EXPECT_EQ(e.Codigo(), "InternalError") << e.what();
        EXPECT_EQ(std::string(e.what()).rfind("InternalError: We encountered an internal error", 0), 0u)
            << e.what();
      }
      EXPECT_FALSE(cliente.Consultar("partes.fbk"));
    }
    EXPECT_EQ(EnviosAbertosPeloRclone(), 0u) << k.falhas;
  }
}

// Object Lock: the objects (one PUT and a multipart upload) carry COMPLIANCE retention; the
// server refuses to delete a locked version, and the client does not even ask, saying until when.
TEST_F(S3Test, ObjectLockProtegeAsCopias) {
  TConfiguracaoS3 c = Config("trava", kBucketTrava);
  c.DiasBloqueio = 2;
  c.ParteMiB = 32;
  TClienteS3 cliente(c);
  const std::string pequeno = tmp_ / "p.zip", grande = tmp_ / "g.fbk";
  teste::Escrever(pequeno, teste::Bytes(20000, 17));
  CriarEsparso(grande, 64 * kMiB, 19);
  const int64_t antes = plataforma::SegundosAgora();
  cliente.Enviar(pequeno, "p.zip");
  const TObjetoS3 g = cliente.Enviar(grande, "g.fbk");
  EXPECT_TRUE(g.ETag.size() > 2 && g.ETag.substr(g.ETag.size() - 2) == "-2") << g.ETag;
  const int64_t depois = plataforma::SegundosAgora();

  for (const char* nome : {"p.zip", "g.fbk"}) {
    const auto info = cliente.Consultar(nome);
    ASSERT_TRUE(info) << nome;
    EXPECT_EQ(info->ModoBloqueio, "COMPLIANCE") << nome;
    EXPECT_GE(info->BloqueadoAte, antes + int64_t{2} * 86400 - 1) << nome;
    EXPECT_LE(info->BloqueadoAte, depois + int64_t{2} * 86400 + 1) << nome;
    ASSERT_FALSE(info->Versao.empty()) << nome;

    try {
      cliente.ApagarVersao(nome, info->Versao);
      ADD_FAILURE() << nome << ": the server deleted a locked version";
    } catch (const TErroS3& e) {
      EXPECT_EQ(e.Codigo(), "AccessDenied") << e.what();
    }
    const TRemocaoS3 r = cliente.Apagar(nome);
    EXPECT_EQ(r.Situacao, TRemocaoS3::TSituacao::Bloqueado) << nome;
    EXPECT_EQ(r.BloqueadoAte, info->BloqueadoAte);
    EXPECT_EQ(r.Mensagem.rfind(std::string(nome) + ": bloqueado até ", 0), 0u) << r.Mensagem;
  }
  EXPECT_TRUE(LerPeloRclone("trava/p.zip", kBucketTrava) == teste::Bytes(20000, 17));
  const std::string volta = tmp_ / "volta.fbk";
  cliente.Baixar("g.fbk", volta);
  EXPECT_TRUE(MesmosBytes(grande, volta));
}

// Removal touches only the objects it is given, and of those only the ones the job wrote.
TEST_F(S3Test, ApagaSoOsIndicados) {
  TClienteS3 cliente(Config("retencao"));
  std::map<std::string, TObjetoS3> enviados;
  for (const char* nome : {"a.zip", "b.zip", "c.zip"}) {
    const std::string local = tmp_ / nome;
    teste::Escrever(local, teste::Bytes(4000, static_cast<uint32_t>(nome[0])));
    enviados[nome] = cliente.Enviar(local, nome);
  }
  teste::Escrever(tmp_ / "outro.txt", "de outra tarefa");
  ASSERT_EQ(Rclone({"copyto", tmp_ / "outro.txt", "s3:copias/retencao/outro.txt"}).codigo, 0);

  EXPECT_EQ(cliente.Apagar("a.zip", enviados["a.zip"].ETag).Situacao, TRemocaoS3::TSituacao::Apagado);
  const TRemocaoS3 b = cliente.Apagar("b.zip", enviados["c.zip"].ETag);
  EXPECT_EQ(b.Situacao, TRemocaoS3::TSituacao::Diferente);
  EXPECT_NE(b.Mensagem.find("b.zip"), std::string::npos) << b.Mensagem;
  EXPECT_EQ(cliente.Apagar("nada.zip").Situacao, TRemocaoS3::TSituacao::Ausente);
  EXPECT_EQ(ListarPeloRclone("retencao"), (std::vector<std::string>{"b.zip", "c.zip", "outro.txt"}));
}

// More than one page of ListObjectsV2 (1000 keys a page), written by rclone.
TEST_F(S3Test, MaisDeMilObjetos) {
  const fs::path pasta = tmp_.caminho() / "muitos";
  fs::create_directories(pasta);
  std::vector<std::string> nomes;
  for (int i = 0; i < 1005; ++i) {
    char nome[32];
    std::snprintf(nome, sizeof nome, "f%04d.zip", i);
    nomes.emplace_back(nome);
    teste::Escrever((pasta / nome).string(), std::to_string(i));
  }
  const teste::Saida s =
      Rclone({"copy", "--transfers", "16", "--s3-no-check-bucket", pasta.string(), "s3:copias/muitos"});
  ASSERT_EQ(s.codigo, 0) << s.erro;
  const auto lista = TClienteS3(Config("muitos")).Listar();
  std::vector<std::string> listados;
  listados.reserve(lista.size());
  for (const TObjetoS3& o : lista) listados.push_back(o.Nome);
  EXPECT_EQ(listados, nomes);
  ASSERT_FALSE(lista.empty());
  EXPECT_EQ(lista.back().Tamanho, 4);
}

// Over TLS the server's certificate is checked: signed by the site's authority it is trusted
// only with ArquivoCA, never without.
TEST_F(S3Test, TlsConfereOCertificado) {
  teste::Certificados cert;
  std::string erro;
  ASSERT_TRUE(teste::CriarCertificados(tmp_.caminho() / "tls", cert, erro)) << erro;
  teste::ServidorScript tls;
  ASSERT_TRUE(IniciarServidor(
      tls, {"--tls-cert", cert.cert.string(), "--tls-key", cert.chave.string(), "--tls-ca", cert.ca.string()},
      erro))
      << erro;
  const std::string local = tmp_ / "a.zip";
  teste::Escrever(local, teste::Bytes(3000, 23));

  TClienteS3 semCA(Config("tls"));
  try {
    semCA.Enviar(local, "a.zip");
    ADD_FAILURE() << "an unknown authority was trusted";
  } catch (const TErroS3& e) {
    EXPECT_EQ(std::string(e.what()).rfind("O certificado do servidor S3 não foi confirmado", 0), 0u)
        << e.what();
  }
  TConfiguracaoS3 c = Config("tls");
  c.ArquivoCA = cert.ca.string();
  TClienteS3 comCA(c);
  comCA.Enviar(local, "a.zip");
  ASSERT_TRUE(comCA.Consultar("a.zip"));
  EXPECT_EQ(comCA.Consultar("a.zip")->Tamanho, 3000);
}

}  // namespace
