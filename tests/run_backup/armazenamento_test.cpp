// A run whose job sends its archives to S3-compatible object storage: a real S3 server on
// loopback (moto, which checks every signature), every object read back by rclone byte for
// byte; retention in the bucket; the server's own words when it refuses; the open upload of a
// killed run aborted by the next one; the secret nowhere it could be read.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "Ambiente.h"
#include "backup/delivery/ClienteS3.h"
#include "backup/delivery/DestinoS3.h"
#include "backup/historico/RegistroDaExecucao.h"
#include "backup/job/ArquivoJob.h"
#include "backup/programa/Passos.h"
#include "backup/retencao/Retencao.h"
#include "backup/run/Execucao.h"
#include "delivery/servicos.h"

using namespace velbrak;
using namespace teste;

namespace {

// A port of 127.0.0.1 where nothing listens.
int PortaLivre() {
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

class ArmazenamentoS3 : public SessaoEmPasta {
 protected:
  void SetUp() override {
    SessaoEmPasta::SetUp();
    std::string erro;
    // Fails, never skips, when the server cannot be had.
    ASSERT_TRUE(s3.Iniciar(raiz / "s3", erro)) << erro;
    Escrever(raiz / "fontes" / "a" / "um.txt", "um");
    Escrever(raiz / "fontes" / "b" / "dois.txt", Bytes(300000, 7));
    tn.Job.PastasOrigem =
        (raiz / "fontes" / "a").string() + "/\r\n_a\r\n" + (raiz / "fontes" / "b").string() + "/";
    tn.CaminhoJob = (raiz / "loja.vqx").string();
    tn.Job.EnviarS3 = true;
    tn.Job.EnderecoS3 = s3.Endereco();
    tn.Job.BucketS3 = "copias";
    tn.Job.PrefixoS3 = "/loja1/diario/";
    tn.Job.ChaveS3 = s3.Chave();
    tn.Job.SegredoS3 = s3.Segredo();
    tn.ModoAutomatico = true;
  }

  // One run whose archive names carry that minute of 2021-09-08 15:xx.
  TResultadoExecucao Rodar(int minuto, TExecucao** guardar = nullptr) {
    execucoes.push_back(std::make_unique<TExecucao>(tn, PassosDoPrograma()));
    TExecucao& ex = *execucoes.back();
    ex.Relogio = [minuto] { return TDataHora{2021, 9, 8, 15, minuto, 0, 0}; };
    if (guardar) *guardar = &ex;
    return ex.Executar();
  }
  std::string Lugar() const { return "s3://127.0.0.1:" + s3.Endereco().substr(17) + "/copias/loja1/diario/"; }
  std::string Local(const std::string& nome) const { return Ler(raiz / "destino0" / nome); }
  std::string NoBucket(const std::string& nome) const { return s3.Ler("copias/loja1/diario/" + nome); }
  // Writes an object as another writer would (rclone), from these bytes.
  void GravarDeFora(const std::string& nome, const std::string& bytes, const char* bucket = "copias") {
    const fs::path f = raiz / "de-fora" / nome;
    Escrever(f, bytes);
    const Saida s = s3.Rclone({"copyto", f.string(), std::string("s3:") + bucket + "/loja1/diario/" + nome});
    ASSERT_EQ(s.codigo, 0) << s.erro;
  }
  std::string Lista() const {
    return ".velbrak-" + retencao::IdentificadorTrabalho(tn.CaminhoJob) + ".lista";
  }
  // The client's settings for the job's folder of the bucket.
  entrega::TConfiguracaoS3 ConfiguracaoDoTrabalho() const {
    entrega::TConfiguracaoS3 c;
    c.Endereco = s3.Endereco();
    c.Bucket = "copias";
    c.Prefixo = "loja1/diario";
    c.Chave = s3.Chave();
    c.Segredo = s3.Segredo();
    return c;
  }
  // What retention deleted in the bucket (the working folder keeps its own runs too).
  static std::vector<std::string> ApagadosNoBucket(const TExecucao& ex) {
    std::vector<std::string> r;
    for (const std::string& a : ex.ApagadosPelaRetencao)
      if (a.rfind("s3://", 0) == 0) r.push_back(a);
    return r;
  }
  bool NoStatus(const std::string& trecho) const {
    for (const std::string& l : ui.status)
      if (l.find(trecho) != std::string::npos) return true;
    return false;
  }

  ServidorS3 s3;
  std::vector<std::unique_ptr<TExecucao>> execucoes;
};

// Every archive is an object below the job's folder, the very bytes of the working folder's
// archive; the run records the bucket as the place of each, and the summary says so. A later
// run of the same minute replaces the job's own objects under their names.
TEST_F(ArmazenamentoS3, CadaArquivoChegaInteiroAoBucket) {
  TExecucao* ex = nullptr;
  ASSERT_EQ(Rodar(30, &ex), TResultadoExecucao::Sucesso) << ex->TextoFalhas();
  const std::vector<std::string> nomes{"2109081530.zip", "2109081530_a.zip"};
  EXPECT_EQ(s3.Listar("copias/loja1/diario"), nomes);
  for (const std::string& nome : nomes) {
    EXPECT_EQ(NoBucket(nome), Local(nome)) << nome;
    std::vector<std::pair<size_t, std::string>> onde;
    for (const auto& e : ex->Entregas)
      if (e.Arquivo == nome) onde.emplace_back(e.Destino, e.Endereco);
    EXPECT_EQ(onde, (std::vector<std::pair<size_t, std::string>>{{1, Lugar() + nome}})) << nome;
  }
  const historico::TRegistro r = historico::RegistroDe(*ex, 0, 1, TResultadoExecucao::Sucesso, "");
  std::string resumo;
  for (const auto& [nivel, linha] : historico::LinhasResumo(tn.Job, r)) resumo += linha + "\n";
  EXPECT_NE(resumo.find("  S3: enviado para " + Lugar() + "\n"), std::string::npos) << resumo;

  // The same minute again, with other bytes: the job's objects take the new archives.
  Escrever(raiz / "fontes" / "a" / "um.txt", "um, de novo");
  ASSERT_EQ(Rodar(30, &ex), TResultadoExecucao::Sucesso) << ex->TextoFalhas();
  EXPECT_EQ(s3.Listar("copias/loja1/diario"), nomes);
  for (const std::string& nome : nomes) EXPECT_EQ(NoBucket(nome), Local(nome)) << nome;
  EXPECT_TRUE(ex->NomesTrocados.empty());
}

// An archive of 64 MiB or more goes up in parts of the job's size and arrives as one object,
// byte for byte.
TEST_F(ArmazenamentoS3, ArquivoGrandeSobeEmPartes) {
  tn.Job.PastasOrigem = (raiz / "fontes" / "b").string() + "/";
  Escrever(raiz / "fontes" / "b" / "grande.bin", Bytes(size_t{70} * 1024 * 1024, 9));  // incompressible
  tn.Job.ParteMiBS3 = 16;
  TExecucao* ex = nullptr;
  ASSERT_EQ(Rodar(30, &ex), TResultadoExecucao::Sucesso) << ex->TextoFalhas();
  const auto objetos = entrega::TClienteS3(ConfiguracaoDoTrabalho()).Listar();
  ASSERT_EQ(objetos.size(), 1u);
  EXPECT_EQ(objetos[0].Nome, "2109081530.zip");
  EXPECT_TRUE(objetos[0].ETag.ends_with("-5")) << objetos[0].ETag;
  EXPECT_TRUE(NoBucket("2109081530.zip") == Local("2109081530.zip"));
}

// What a restore asks of the destination: the job's objects listed with their sizes and times,
// one fetched whole into a local file; folders below the job's are not its objects.
TEST_F(ArmazenamentoS3, RestauroListaEBaixaDoBucket) {
  TExecucao* ex = nullptr;
  ASSERT_EQ(Rodar(30, &ex), TResultadoExecucao::Sucesso) << ex->TextoFalhas();
  GravarDeFora("sub/outro.zip", "abaixo da pasta do trabalho");
  TDestinoS3 bucket(tn);
  std::vector<std::string> nomes;
  for (const TArquivoNoDestino& a : bucket.Listar()) {
    nomes.push_back(a.Nome);
    EXPECT_EQ(a.Tamanho, static_cast<int64_t>(Local(a.Nome).size())) << a.Nome;
    EXPECT_GT(a.Modificado, 0) << a.Nome;
  }
  std::sort(nomes.begin(), nomes.end());
  EXPECT_EQ(nomes, (std::vector<std::string>{"2109081530.zip", "2109081530_a.zip"}));
  const fs::path baixado = raiz / "restauro" / "a.zip";
  fs::create_directories(baixado.parent_path());
  bucket.Baixar("2109081530_a.zip", baixado.string());
  EXPECT_EQ(Ler(baixado), Local("2109081530_a.zip"));
  EXPECT_FALSE(bucket.Consultar("nao-existe.zip"));
  EXPECT_THROW(bucket.Baixar("nao-existe.zip", (raiz / "restauro" / "b.zip").string()), std::runtime_error);
  EXPECT_FALSE(fs::exists(raiz / "restauro" / "b.zip"));
  EXPECT_FALSE(fs::exists(raiz / "restauro" / "b.zip.parcial"));
}

// An object of an archive's name that the job did not write stays as it is: the archive takes
// the next free name.
TEST_F(ArmazenamentoS3, ObjetoAlheioNuncaESubstituido) {
  GravarDeFora("2109081531.zip", "de outro programa");
  TExecucao* ex = nullptr;
  ASSERT_EQ(Rodar(31, &ex), TResultadoExecucao::Sucesso) << ex->TextoFalhas();
  EXPECT_EQ(NoBucket("2109081531.zip"), "de outro programa");
  EXPECT_EQ(NoBucket("2109081531-2.zip"), Local("2109081531.zip"));
  ASSERT_EQ(ex->NomesTrocados.size(), 1u);
  EXPECT_EQ(ex->NomesTrocados[0].Final, "2109081531-2.zip");
}

// The bucket keeps the newest runs of the job and loses the older ones: only objects the job
// wrote and nobody changed since; a stranger of a name the job makes, and an object of the job
// replaced by another writer, stay.
TEST_F(ArmazenamentoS3, RetencaoApagaSoOQueOTrabalhoGravou) {
  tn.Job.BackupsMantidos = 2;
  GravarDeFora("2109081500.zip", "estranho");
  TExecucao* ex = nullptr;
  ASSERT_EQ(Rodar(30, &ex), TResultadoExecucao::Sucesso) << ex->TextoFalhas();
  GravarDeFora("2109081530_a.zip", "trocado por outro");
  ASSERT_EQ(Rodar(31, &ex), TResultadoExecucao::Sucesso) << ex->TextoFalhas();
  EXPECT_EQ(s3.Listar("copias/loja1/diario").size(), 6u) << "two runs kept, the stranger, the list";
  ASSERT_EQ(Rodar(32, &ex), TResultadoExecucao::Sucesso) << ex->TextoFalhas();
  EXPECT_EQ(s3.Listar("copias/loja1/diario"),
            (std::vector<std::string>{Lista(), "2109081500.zip", "2109081530_a.zip", "2109081531.zip",
                                      "2109081531_a.zip", "2109081532.zip", "2109081532_a.zip"}));
  EXPECT_EQ(NoBucket("2109081530_a.zip"), "trocado por outro");
  EXPECT_EQ(NoBucket("2109081500.zip"), "estranho");
  EXPECT_EQ(ApagadosNoBucket(*ex), std::vector<std::string>{Lugar() + "2109081530.zip"});
  // The list names the two runs kept, each object with its size and ETag.
  const std::string lista = NoBucket(Lista());
  EXPECT_NE(lista.find("\t2109081531.zip\t"), std::string::npos) << lista;
  EXPECT_EQ(lista.find("2109081530"), std::string::npos) << lista;
}

// Under Object Lock an older run's objects are never asked to go before their retention ends:
// they stay, the run says until when, and nothing failed.
TEST_F(ArmazenamentoS3, RetencaoNaoTocaObjetoBloqueado) {
  tn.Job.BucketS3 = "copias-trava";
  tn.Job.DiasBloqueioS3 = 1;
  tn.Job.BackupsMantidos = 1;
  TExecucao* ex = nullptr;
  ASSERT_EQ(Rodar(30, &ex), TResultadoExecucao::Sucesso) << ex->TextoFalhas();
  ASSERT_EQ(Rodar(31, &ex), TResultadoExecucao::Sucesso) << ex->TextoFalhas();
  const std::vector<std::string> objetos = s3.Listar("copias-trava/loja1/diario");
  for (const char* nome : {"2109081530.zip", "2109081530_a.zip", "2109081531.zip", "2109081531_a.zip"})
    EXPECT_NE(std::find(objetos.begin(), objetos.end(), nome), objetos.end()) << nome;
  EXPECT_TRUE(ApagadosNoBucket(*ex).empty());
  EXPECT_TRUE(NoStatus("2109081530.zip: bloqueado até ")) << ui.status.size();
}

// What the server refuses, or what cannot be sent safely, is a failure of the step in words
// that say why (the server's own code first); nothing is left in the bucket, and the run goes
// to its end with failures.
TEST_F(ArmazenamentoS3, RecusasComAsPalavrasDoServidor) {
  struct TCaso {
    const char* nome;
    std::function<void(TJob&)> mudar;
    const char* palavras;
  } casos[] = {
      {"segredo errado", [](TJob& j) { j.SegredoS3 += "x"; }, "SignatureDoesNotMatch"},
      {"bucket que não existe", [](TJob& j) { j.BucketS3 = "nao-existe"; }, "NoSuchBucket"},
      {"bloqueio sem Object Lock", [](TJob& j) { j.DiasBloqueioS3 = 3; }, "não tem Object Lock habilitado"},
      {"http para outra máquina", [](TJob& j) { j.EnderecoS3 = "http://s3.exemplo.com.br:9000"; },
       "Use \"https://s3.exemplo.com.br:9000\""},
      {"servidor fora do ar",
       [](TJob& j) { j.EnderecoS3 = "http://127.0.0.1:" + std::to_string(PortaLivre()); },
       "Não foi possível conectar"},
  };
  const TJob original = tn.Job;
  for (const TCaso& k : casos) {
    tn.Job = original;
    k.mudar(tn.Job);
    TExecucao* ex = nullptr;
    ASSERT_EQ(Rodar(30, &ex), TResultadoExecucao::ComFalhas) << k.nome;
    bool achou = false;
    for (const TFalha& f : ex->Falhas) {
      EXPECT_EQ(f.Passo, TPasso::S3) << k.nome << ": " << f.Mensagem;
      EXPECT_EQ(f.Mensagem.find(tn.Job.SegredoS3), std::string::npos) << k.nome;
      achou = achou || (f.Mensagem.rfind("S3: ", 0) == 0 && f.Mensagem.find(k.palavras) != std::string::npos);
    }
    EXPECT_TRUE(achou) << k.nome << ": " << ex->TextoFalhas();
    EXPECT_FALSE(ex->Entregue("2109081530.zip")) << k.nome;
    EXPECT_TRUE(s3.Listar("copias/loja1/diario").empty()) << k.nome;
  }
}

// A run killed while it uploaded left a multipart upload open: the next run of the job aborts
// it, and leaves alone the open upload of a name the job does not make.
TEST_F(ArmazenamentoS3, EnvioIncompletoDeExecucaoMortaEAbortado) {
  entrega::TConfiguracaoS3 c = ConfiguracaoDoTrabalho();
  c.ParteMiB = 5;
  // Two uploads begun and killed after their first bytes: one of the job's names, one not.
  for (const char* nome : {"2109081459.zip", "alheio.bin"}) {
    const fs::path arquivo = raiz / nome;
    Escrever(arquivo, Bytes(size_t{70} * 1024 * 1024, 3));
    int cano[2];
    ASSERT_EQ(::pipe(cano), 0);
    const pid_t filho = ::fork();
    ASSERT_GE(filho, 0);
    if (filho == 0) {
      ::close(cano[0]);
      try {
        c.Andamento = [&](int64_t feito, int64_t) {
          if (feito <= 0) return;
          if (::write(cano[1], "x", 1) != 1) ::_exit(4);
          for (;;) ::pause();
        };
        entrega::TClienteS3(c).Enviar(arquivo.string(), nome);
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
    ASSERT_EQ(lido, 1) << nome;
  }
  ASSERT_EQ(s3.EnviosAbertos("copias"), 2u);

  TExecucao* ex = nullptr;
  ASSERT_EQ(Rodar(30, &ex), TResultadoExecucao::Sucesso) << ex->TextoFalhas();
  const auto abertos = entrega::TClienteS3(c).ListarEnviosIncompletos();
  ASSERT_EQ(abertos.size(), 1u);
  EXPECT_EQ(abertos[0].Chave, "loja1/diario/alheio.bin");
  EXPECT_TRUE(NoStatus("envio incompleto de uma execução anterior abortado: " + Lugar() + "2109081459.zip"));
  EXPECT_EQ(s3.Listar("copias/loja1/diario"),
            (std::vector<std::string>{"2109081530.zip", "2109081530_a.zip"}));
}

// Whether the text holds the secret anywhere in the files below pasta.
bool SegredoEmArquivos(const fs::path& pasta, const std::string& segredo, std::string& onde) {
  if (!fs::exists(pasta)) return false;
  for (const auto& e : fs::recursive_directory_iterator(pasta))
    if (e.is_regular_file() && Ler(e.path()).find(segredo) != std::string::npos) {
      onde = e.path().string();
      return true;
    }
  return false;
}

// From the console, as the daily task runs it: the secret typed once on standard input is
// kept encrypted; a run the server refuses ends with exit 2 and the server's words; the secret
// is in no output, no file of the run or of the history, no command line of any process while
// the runs last.
TEST_F(ArmazenamentoS3, PeloConsoleSegredoNuncaAparece) {
  const fs::path job = raiz / "loja.vqx";
  tn.Job.SegredoS3.clear();
  SalvarArquivo(tn.Job, job.string());
  const std::string segredo = s3.Segredo();
  ASSERT_EQ(teste::Rodar("sh", {"-c", Velbrak(job, "--definir-senha EditS3Segredo")}, segredo + "\n").codigo,
            0);
  EXPECT_EQ(Ler(job).find(segredo), std::string::npos);

  std::atomic<bool> fim{false};
  std::string visto;
  std::thread vigia([&] {
    while (!fim) {
      std::error_code erro;
      for (const auto& e : fs::directory_iterator("/proc", erro)) {
        const std::string cmd = Ler(e.path() / "cmdline");
        if (cmd.find(segredo) != std::string::npos) visto = cmd;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const Saida ok = teste::Rodar("sh", {"-c", Velbrak(job, "/auto </dev/null")});
  ASSERT_EQ(Definir(job, {"EditS3Bucket=nao-existe"}), 0);
  const Saida falha = teste::Rodar("sh", {"-c", Velbrak(job, "/auto </dev/null")});
  fim = true;
  vigia.join();

  EXPECT_EQ(ok.codigo, 0) << ok.texto << ok.erro;
  EXPECT_EQ(s3.Listar("copias/loja1/diario").size(), 2u);
  EXPECT_EQ(falha.codigo, 2) << falha.texto << falha.erro;
  EXPECT_NE((falha.texto + falha.erro).find("NoSuchBucket"), std::string::npos) << falha.texto << falha.erro;
  for (const Saida* s : {&ok, &falha}) {
    EXPECT_EQ(s->texto.find(segredo), std::string::npos);
    EXPECT_EQ(s->erro.find(segredo), std::string::npos);
  }
  EXPECT_TRUE(visto.empty()) << "a command line held the secret";
  std::string onde;
  EXPECT_FALSE(SegredoEmArquivos(raiz / "destino0", segredo, onde)) << onde;
  const char* estado = std::getenv("XDG_STATE_HOME");
  ASSERT_NE(estado, nullptr);
  EXPECT_FALSE(SegredoEmArquivos(estado, segredo, onde)) << onde;
}

}  // namespace
