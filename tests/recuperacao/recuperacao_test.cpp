// Real runs of a job (a database of the embedded engine backed up by gbak, archived by the ZIP
// writer or 7-Zip, copied to a folder and uploaded to an FTP server on loopback), then the job's
// archives listed at every destination and a database brought back from one of them; and every
// way that can fail, each leaving nothing under the target and the live database whole.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/velbrak/ConsoleRestauro.h"
#include "app/velbrak/ConsoleVelbrak.h"
#include "backup/historico/RegistroDaExecucao.h"
#include "backup/programa/Passos.h"
#include "backup/recuperacao/Recuperacao.h"
#include "common/Marcadores.h"
#include "comuns_teste/bases.h"
#include "comuns_teste/pastas.h"
#include "delivery/servicos.h"
#include "suporte/InteracaoRoteiro.h"
#include "suporte/apoio.h"

using namespace velbrak;
using namespace teste;
using recuperacao::TAcervo;
using recuperacao::TErroRecuperacao;
using recuperacao::TPedidoRestauro;

namespace {

constexpr int kLinhas = 3000;

int64_t Linhas(const fs::path& base) {
  nutil::TFbConexao c(Local(base));
  return std::get<int64_t>(c.ValorUnico("select count(*) from dados"));
}

// The job's database: kLinhas rows in one statement, and the product's notice tables (an
// unattended run writes its notices there).
void CriarBaseGrande(const fs::path& caminho) {
  fs::create_directories(caminho.parent_path());
  auto c = nutil::TFbConexao::Criar(Local(caminho));
  c->Executar("create table dados (id integer not null primary key, texto varchar(100))");
  c->Executar("execute block as declare i integer = 0; begin while (i < " + std::to_string(kLinhas) +
              ") do begin insert into dados values (:i, 'linha ' || :i); i = i + 1; end end");
  CriarTabelasProduto(*c);
}

// An entry of a local database file, with SYSDBA's account (the embedded engine takes any
// password).
TEntradaBase EntradaLocal(const fs::path& base) {
  TEntradaBase e;
  e.Servidor.clear();
  e.Porta.clear();
  e.Banco = base.string();
  e.Usuario = "SYSDBA";
  e.TextoSenha = "x";
  e.SenhaOculta.clear();
  return e;
}

// A job in a fresh folder of its own (its program folder inside it), writing to destino0/.
class RestauroDoTrabalho : public ::testing::Test {
 protected:
  void SetUp() override {
    raiz = pasta.caminho();
    config.DefinirDirPrograma((raiz / "programa").string());
    fs::create_directories(raiz / "programa");
    tn.Job = TJob();
    tn.Job.PastasDestino = (raiz / "destino0").string() + "/";
    base = raiz / "dados" / "base.fdb";
    CriarBaseGrande(base);
    Escrever(raiz / "fontes" / "a.txt", "alfa");
    Escrever(raiz / "fontes" / "sub" / "b.txt", "beta");
    tn.Job.PastasOrigem = (raiz / "fontes").string() + "/";
    tn.Job.Bases = {EntradaLocal(base)};
    tn.Job.TestarBackups = true;
    tn.CaminhoJob = (raiz / "trabalho.vqx").string();
    tn.ModoAutomatico = true;
    alvo = raiz / "alvo";
    fs::create_directories(alvo);
  }

  // One run of the job, inside its history as the program runs it.
  TResultadoExecucao Rodar(uint64_t volume = 0) {
    TExecucao ex(tn, PassosDoPrograma());
    if (volume) ex.LimiteVolumeZip = volume;
    return historico::ExecutarComHistorico(ex);
  }

  recuperacao::TResumoRestauro Restaurar(const TPedidoRestauro& p, const std::function<bool()>& parar = {}) {
    TAcervo acervo(tn);
    return recuperacao::Restaurar(tn, acervo, p, parar);
  }

  // The failure's text; "" when the restore went well.
  std::string Falha(const TPedidoRestauro& p, const std::function<bool()>& parar = {}) {
    try {
      Restaurar(p, parar);
    } catch (const TErroRecuperacao& e) {
      return e.what();
    }
    return {};
  }

  PastaTemp pasta{"recuperacao"};
  fs::path raiz;
  nutil::TInteracaoRoteiro ui;
  nutil::TConfig config;
  TSessaoBackup tn{ui, config};
  fs::path base;
  fs::path alvo;
};

}  // namespace

// Every kind of archive the job writes (ZIP whole and in volumes, with the traditional cipher or
// none, 7z with its AES), each with the job's source folder: the database comes back with all
// its rows, checked against the backup's own log, and the set's files come out as they were.
TEST_F(RestauroDoTrabalho, DeCadaTipoDeArquivoVoltamTodasAsLinhasEOsArquivos) {
  struct Caso {
    std::string mascara, nome, senha;
    bool seteZip;
    uint64_t volume;
  } casos[] = {{"'simples'", "simples.zip", "", false, 0},
               {"'dividido'", "dividido.zip", "", false, 4u << 10},
               {"'tradicional'", "tradicional.zip", "S3nha do arquivo", false, 4u << 10},
               {"'setezip'", "setezip.7z", "S3nha do arquivo", true, 0}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    tn.Job.MascaraNome = c.mascara;
    tn.Job.SenhaCompactacao = c.senha;
    tn.Job.Usar7Zip = c.seteZip;
    ASSERT_EQ(Rodar(c.volume), TResultadoExecucao::Sucesso) << Ler(raiz / "destino0" / "Firebird");

    TAcervo acervo(tn);
    acervo.Ler();
    const auto* a = acervo.Achar(c.nome);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Estado(), "completo");
    EXPECT_EQ(a->Teste(), "testado");
    EXPECT_EQ(a->Registro->Bases, std::vector<std::string>{tn.Job.Bases[0].AsText(false)});
    if (c.volume) {
      EXPECT_GT(a->Volumes.size(), 1u);
    }

    const fs::path nova = alvo / (c.nome + ".fdb");
    const auto r = Restaurar({.Arquivo = c.nome, .Para = nova.string()});
    EXPECT_EQ(Linhas(nova), kLinhas);
    EXPECT_EQ(r.Arquivo, c.nome);
    EXPECT_EQ(r.Origem, (raiz / "destino0").string() + "/");
    EXPECT_NE(r.Conferencia.find("log do backup"), std::string::npos) << r.Conferencia;
    EXPECT_GE(r.Registros, kLinhas);

    const fs::path pasta = alvo / (c.nome + ".arquivos");
    const auto x = Restaurar({.Arquivo = c.nome, .Extrair = pasta.string()});
    // 7-Zip keeps each file's whole path (without its leading "/"), the ZIP archiver the path
    // below its source folder.
    const fs::path fontes = c.seteZip ? pasta / (raiz / "fontes").relative_path() : pasta;
    EXPECT_EQ(Ler(fontes / "a.txt"), "alfa");
    EXPECT_EQ(Ler(fontes / "sub" / "b.txt"), "beta");
    EXPECT_TRUE(x.Mantidos.empty());
  }
  // Nothing else was left beside the new databases: no name a restore waits under.
  std::vector<std::string> esperado;
  for (const auto& c : casos) {
    esperado.push_back(c.nome + ".arquivos");
    esperado.push_back(c.nome + ".fdb");
    esperado.push_back(c.nome + ".fdb.log");
  }
  std::sort(esperado.begin(), esperado.end());
  EXPECT_EQ(NomesNaPasta(alvo), esperado);
}

// Without a name the newest complete archive that holds the entry's backup is taken; an archive
// of a run whose backup of the entry failed is passed over.
TEST_F(RestauroDoTrabalho, SemNomeOMaisNovoCompletoComABase) {
  tn.Job.MascaraNome = "'antigo'";
  ASSERT_EQ(Rodar(), TResultadoExecucao::Sucesso);
  tn.Job.MascaraNome = "'falho'";
  fs::rename(base, raiz / "dados" / "fora.fdb");
  ASSERT_EQ(Rodar(), TResultadoExecucao::ComFalhas);
  fs::rename(raiz / "dados" / "fora.fdb", base);

  TAcervo acervo(tn);
  acervo.Ler();
  ASSERT_EQ(acervo.Arquivos().size(), 2u);
  EXPECT_EQ(acervo.Arquivos()[0].Nome, "falho.zip");  // newest first
  EXPECT_EQ(acervo.Arquivos()[0].Estado(), "com falhas");
  const auto* escolhido = recuperacao::ArquivoParaRestauro(acervo, tn, 0);
  ASSERT_NE(escolhido, nullptr);
  EXPECT_EQ(escolhido->Nome, "antigo.zip");
  const auto r = Restaurar({.Para = (alvo / "nova.fdb").string()});
  EXPECT_EQ(r.Arquivo, "antigo.zip");
  EXPECT_EQ(Linhas(alvo / "nova.fdb"), kLinhas);
}

// The live database replaced: the restored one takes its place with its mode, the old copy goes;
// with a table that no longer matches the backup's log the new database is discarded and the
// live one stays as it was.
TEST_F(RestauroDoTrabalho, SubstituirTrocaABaseViva) {
  tn.Job.MascaraNome = "'copia'";
  ASSERT_EQ(Rodar(), TResultadoExecucao::Sucesso);
  {
    nutil::TFbConexao c(Local(base));
    c.Executar("delete from dados where id < 1000");
  }
  ASSERT_EQ(::chmod(base.c_str(), 0640), 0);
  EXPECT_NE(Falha({.Para = base.string()}).find("já existe"), std::string::npos);
  EXPECT_EQ(Linhas(base), kLinhas - 1000);

  const auto r = Restaurar({.Para = base.string(), .Substituir = true});
  EXPECT_TRUE(r.Substituiu);
  EXPECT_EQ(Linhas(base), kLinhas);
  struct stat st {};
  ASSERT_EQ(::stat(base.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(NomesNaPasta(base.parent_path()), (std::vector<std::string>{"base.fdb", "base.fdb.log"}));

  // The backup's log now says another count for the table: the restored database disagrees.
  const fs::path log = raiz / "destino0" / "Firebird" / (NomesArquivosBackup(tn.Job.Bases)[0] + ".log");
  std::string texto = Ler(log);
  const std::string linha = std::to_string(kLinhas) + " records written";
  ASSERT_NE(texto.find(linha), std::string::npos);
  texto.replace(texto.find(linha), linha.size(), "2999 records written");
  // Rewritten with the time it had: still the log of the run that wrote the archive.
  const auto quando = fs::last_write_time(log);
  Gravar(log.string(), texto);
  fs::last_write_time(log, quando);
  {
    nutil::TFbConexao c(Local(base));
    c.Executar("delete from dados where id < 10");
  }
  const std::string falha = Falha({.Para = base.string(), .Substituir = true});
  EXPECT_NE(falha.find("não confere"), std::string::npos) << falha;
  EXPECT_EQ(Linhas(base), kLinhas - 10);
  EXPECT_EQ(NomesNaPasta(base.parent_path()), (std::vector<std::string>{"base.fdb", "base.fdb.log"}));
}

// Each failure says what and where; nothing is left under the target, and the archive, the live
// database and a file already at the target are as they were.
TEST_F(RestauroDoTrabalho, CadaFalhaDizOQueENaoDeixaNada) {
  tn.Job.MascaraNome = "'copia'";
  tn.Job.SenhaCompactacao = "S3nha";
  ASSERT_EQ(Rodar(4u << 10), TResultadoExecucao::Sucesso);
  const fs::path trabalho = raiz / "destino0";
  const std::string zip = Ler(trabalho / "copia.zip");
  const std::string z01 = Ler(trabalho / "copia.z01");
  const fs::path nova = alvo / "nova.fdb";
  struct Caso {
    const char* nome;
    std::function<void()> preparar;
    std::string esperado;
  } casos[] = {
      {"senha errada", [&] { tn.Job.SenhaCompactacao = "errada"; }, "Senha errada para o arquivo"},
      {"volume corrompido",
       [&] {
         std::string v = z01;
         for (size_t k = v.size() / 3; k < v.size() / 3 + 64; ++k) v[k] = static_cast<char>(v[k] ^ 0x5a);
         Gravar((trabalho / "copia.z01").string(), v);
       },
       "copia.z"},
      {"volume faltando", [&] { fs::remove(trabalho / "copia.z01"); }, "copia.zip não está inteiro"},
      {"base que não existe no trabalho", [&] {}, "não tem a base 3"},
      {"alvo existente", [&] { Gravar(nova.string(), "não é uma base"); }, "já existe"},
      {"pasta do alvo faltando", [&] {}, "não existe"},
  };
  for (auto& c : casos) {
    SCOPED_TRACE(c.nome);
    c.preparar();
    TPedidoRestauro p{.Arquivo = "copia.zip", .Para = nova.string()};
    if (std::string(c.nome) == "base que não existe no trabalho") p.Base = 3;
    if (std::string(c.nome) == "pasta do alvo faltando") p.Para = (alvo / "nada" / "nova.fdb").string();
    const std::string falha = Falha(p);
    EXPECT_NE(falha.find(c.esperado), std::string::npos) << falha;
    if (std::string(c.nome) == "alvo existente") {
      EXPECT_EQ(Ler(nova), "não é uma base");
      fs::remove(nova);
    }
    // gbak's log of a restore that failed stays, to be read; no database does.
    auto deixados = NomesNaPasta(alvo);
    std::erase(deixados, "nova.fdb.log");
    EXPECT_EQ(deixados, std::vector<std::string>{}) << falha;
    fs::remove(alvo / "nova.fdb.log");
    EXPECT_EQ(Linhas(base), kLinhas);
    tn.Job.SenhaCompactacao = "S3nha";
    Gravar((trabalho / "copia.zip").string(), zip);
    Gravar((trabalho / "copia.z01").string(), z01);
  }
}

// A gbak that stops making progress, then the restore stopped (as a cancel or a signal does):
// gbak ends, nothing is left under the target, the live database stays whole; a gbak killed
// outright is a failure that says so.
TEST_F(RestauroDoTrabalho, ParadaOuGbakMortoNaoDeixamNada) {
  tn.Job.MascaraNome = "'copia'";
  ASSERT_EQ(Rodar(), TResultadoExecucao::Sucesso);
  const fs::path marca = raiz / "gbak.lendo";
  // The stand-ins take the program folder's place of gbak (the run above used the real one).
  const fs::path gbak = raiz / "programa" / "gbak";
  Gravar(gbak.string(), "#!/bin/sh\nhead -c 1000 >/dev/null\n: > '" + marca.string() + "'\nexec sleep 600\n");
  fs::permissions(gbak, fs::perms::owner_all);
  const std::string falha =
      Falha({.Para = base.string(), .Substituir = true}, [&] { return fs::exists(marca); });
  EXPECT_NE(falha.find("cancelada"), std::string::npos) << falha;
  EXPECT_EQ(Linhas(base), kLinhas);
  EXPECT_EQ(NomesNaPasta(base.parent_path()), (std::vector<std::string>{"base.fdb", "base.fdb.log"}));

  Gravar(gbak.string(), "#!/bin/sh\nhead -c 1000 >/dev/null\nkill -9 $$\n");
  const std::string morto = Falha({.Para = (alvo / "nova.fdb").string()});
  EXPECT_NE(morto.find("sinal 9"), std::string::npos) << morto;
  EXPECT_EQ(NomesNaPasta(alvo), (std::vector<std::string>{"nova.fdb.log"}));

  // The console's command: a SIGTERM while gbak works ends the restore with exit 1.
  fs::remove(marca);
  Gravar(gbak.string(), "#!/bin/sh\nhead -c 1000 >/dev/null\n: > '" + marca.string() + "'\nexec sleep 600\n");
  std::thread sinal([&] {
    while (!fs::exists(marca)) plataforma::Dormir(20);
    ::kill(::getpid(), SIGTERM);
  });
  std::ostringstream saida, erro;
  const int r = RestaurarConsole(tn, {.Para = base.string(), .Substituir = true}, saida, erro);
  sinal.join();
  EXPECT_EQ(r, 1) << erro.str();
  EXPECT_NE(erro.str().find("sinal 15"), std::string::npos) << erro.str();
  EXPECT_EQ(Linhas(base), kLinhas);
  EXPECT_EQ(NomesNaPasta(base.parent_path()), (std::vector<std::string>{"base.fdb", "base.fdb.log"}));
}

// An extraction never writes over a file of the folder (it is kept, and said), unless asked to.
TEST_F(RestauroDoTrabalho, ExtracaoNuncaGravaSobreUmArquivoSemPedir) {
  tn.Job.MascaraNome = "'copia'";
  ASSERT_EQ(Rodar(), TResultadoExecucao::Sucesso);
  const fs::path pasta = alvo / "arquivos";
  Escrever(pasta / "a.txt", "meu");
  auto r = Restaurar({.Arquivo = "copia.zip", .Extrair = pasta.string()});
  EXPECT_EQ(Ler(pasta / "a.txt"), "meu");
  EXPECT_EQ(Ler(pasta / "sub" / "b.txt"), "beta");
  EXPECT_EQ(r.Mantidos, std::vector<std::string>{"a.txt"});
  // A link in the folder where the set has a folder: replacing never writes through it.
  const fs::path fora = alvo / "fora";
  fs::create_directories(fora);
  fs::remove_all(pasta / "sub");
  fs::create_directory_symlink(fora, pasta / "sub");
  r = Restaurar({.Arquivo = "copia.zip", .Extrair = pasta.string(), .Substituir = true});
  EXPECT_EQ(Ler(pasta / "a.txt"), "alfa");
  EXPECT_EQ(r.Mantidos, std::vector<std::string>{"sub/b.txt"});
  EXPECT_EQ(NomesNaPasta(fora), std::vector<std::string>{});
  r = Restaurar({.Arquivo = "copia.zip", .Extrair = pasta.string()});
  EXPECT_EQ(NomesNaPasta(fora), std::vector<std::string>{});
  fs::remove(pasta / "sub");
  r = Restaurar({.Arquivo = "copia.zip", .Extrair = pasta.string(), .Substituir = true});
  EXPECT_TRUE(r.Mantidos.empty());
  // The set's files and the database backup it holds.
  std::vector<std::string> esperado{NomesArquivosBackup(tn.Job.Bases)[0], "a.txt", "sub"};
  std::sort(esperado.begin(), esperado.end());
  EXPECT_EQ(NomesNaPasta(pasta), esperado);
}

// The job's server folder: listed beside the working folder; with no copy on this machine the
// archive is fetched (its size checked) and the fetched copy removed afterwards; with the server
// gone, its line says so and the others are listed all the same.
class RestauroDoTrabalhoFTP : public RestauroDoTrabalho {
 protected:
  void SetUp() override {
    RestauroDoTrabalho::SetUp();
    std::string erro;
    fs::create_directories(raiz / "ftp");
    if (!ftp.Iniciar("ftp_server.py", {"--root", (raiz / "ftp").string(), "--user", "u", "--password", "p"},
                     erro))
      GTEST_SKIP() << erro;
    tn.Job.EnviarPorFtp = true;
    tn.Job.HostFtp = "127.0.0.1:" + std::to_string(ftp.Porta());
    tn.Job.UsuarioFtp = "u";
    tn.Job.SenhaFtp = "p";
    tn.Job.FtpPassivo = true;
    tn.Job.PastaFtp = "copias";
    tn.Job.MascaraNome = "'copia'";
  }
  ServidorScript ftp;
};

TEST_F(RestauroDoTrabalhoFTP, BaixaDoServidorEDizQuandoEleSumiu) {
  tn.Job.SenhaCompactacao = "S3nha";
  ASSERT_EQ(Rodar(4u << 10), TResultadoExecucao::Sucesso);
  const std::string servidor = "ftp://127.0.0.1:" + std::to_string(ftp.Porta()) + "/copias/";
  {
    TAcervo acervo(tn);
    acervo.Ler();
    ASSERT_EQ(acervo.Arquivos().size(), 1u);
    std::vector<std::string> lugares;
    for (const auto& c : acervo.Arquivos()[0].Copias) lugares.push_back(c.Lugar);
    EXPECT_EQ(lugares, (std::vector<std::string>{(raiz / "destino0").string() + "/", servidor}));
    const auto json = nlohmann::json::parse(recuperacao::JsonAcervo(acervo));
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(json[0]["nome"], "copia.zip");
    EXPECT_EQ(json[0]["lugares"][1], servidor);
    EXPECT_EQ(json[0]["teste"], "testado");
  }
  // Only the server has it now.
  for (const auto& e : fs::directory_iterator(raiz / "destino0"))
    if (e.is_regular_file()) fs::remove(e.path());
  const auto r = Restaurar({.Para = (alvo / "nova.fdb").string()});
  EXPECT_EQ(r.Origem, servidor);
  EXPECT_EQ(Linhas(alvo / "nova.fdb"), kLinhas);
  for (const auto& e : fs::directory_iterator(raiz / "destino0"))
    EXPECT_NE(e.path().filename().string().rfind(".restauro-", 0), 0u) << e.path();

  // A volume on the server that is not the one the run sent is never taken for it.
  Gravar((raiz / "ftp" / "copias" / "copia.z01").string(), "outro");
  EXPECT_NE(Falha({.Para = (alvo / "outra.fdb").string()}).find("Nenhum arquivo completo"),
            std::string::npos);

  ftp.Parar();
  TAcervo acervo(tn);
  acervo.Ler();
  EXPECT_TRUE(acervo.Arquivos().empty());
  ASSERT_EQ(acervo.Inacessiveis().size(), 1u);
  EXPECT_EQ(acervo.Inacessiveis()[0].Lugar, servidor);
  EXPECT_NE(recuperacao::TextoAcervo(acervo).find("Inacessível: " + servidor), std::string::npos);
  const std::string falha = Falha({.Para = (alvo / "outra.fdb").string()});
  EXPECT_NE(falha.find(servidor), std::string::npos) << falha;
  EXPECT_EQ(NomesNaPasta(alvo), (std::vector<std::string>{"nova.fdb", "nova.fdb.log"}));
}

namespace {

// A small file system of its own (tmpfs, as root), unmounted at the end; false when it cannot
// be mounted here.
class DiscoPequeno {
 public:
  DiscoPequeno(const fs::path& pasta, const std::string& tamanho) : pasta_(pasta) {
    fs::create_directories(pasta);
    montado_ = SouRoot() &&
               Rodar("mount", {"-t", "tmpfs", "-o", "size=" + tamanho, "tmpfs", pasta.string()}).codigo == 0;
  }
  ~DiscoPequeno() {
    if (montado_) Rodar("umount", {pasta_.string()});
  }
  bool Montado() const { return montado_; }

 private:
  fs::path pasta_;
  bool montado_ = false;
};

}  // namespace

// A disk that fills while the database is restored, or that has no room for the archive to be
// fetched: the failure says so, and nothing is left there but gbak's log.
TEST_F(RestauroDoTrabalhoFTP, DiscoCheioNaBuscaOuNaRestauracao) {
  ASSERT_EQ(Rodar(), TResultadoExecucao::Sucesso);
  DiscoPequeno cheio(raiz / "cheio", "1m");
  if (!cheio.Montado()) GTEST_SKIP() << "a tmpfs needs root";
  const std::string falha = Falha({.Para = (raiz / "cheio" / "nova.fdb").string()});
  EXPECT_NE(falha.find("disco ficou cheio"), std::string::npos) << falha;
  EXPECT_EQ(NomesNaPasta(raiz / "cheio"), (std::vector<std::string>{"nova.fdb.log"}));

  // The archive only on the server, and a working folder without room for it.
  fs::remove(raiz / "cheio" / "nova.fdb.log");
  Escrever(raiz / "cheio" / "ocupado", std::string(2u << 20, 'x'));  // as much as fits
  tn.Job.PastasDestino = (raiz / "cheio").string() + "/";
  const std::string busca = Falha({.Para = (alvo / "nova.fdb").string()});
  EXPECT_NE(busca.find("não há espaço"), std::string::npos) << busca;
  EXPECT_EQ(NomesNaPasta(raiz / "cheio"), (std::vector<std::string>{"ocupado"}));
  EXPECT_EQ(NomesNaPasta(alvo), std::vector<std::string>{});
}

// The command line of the two commands: what each option needs, each refused as a usage error.
TEST(LinhaRestauro, OpcoesSoComSeuComando) {
  const std::vector<std::string> ruins[] = {
      {"t.vqx", "--restaurar"},
      {"t.vqx", "--restaurar", "--para", "/a.fdb", "--extrair", "/x"},
      {"t.vqx", "--restaurar", "--base", "um", "--para", "/a.fdb"},
      {"t.vqx", "--restaurar", "--base", "1", "--extrair", "/x"},
      {"t.vqx", "--listar", "--para", "/a.fdb"},
      {"t.vqx", "--restaurar", "--para", "/a.fdb", "--json"},
      {"t.vqx", "--substituir"},
      {"t.vqx", "--restaurar", "a.zip", "b.zip", "--para", "/a.fdb"},
      {"t.vqx", "--listar", "--restaurar", "--para", "/a.fdb"},
  };
  for (const auto& args : ruins) {
    std::string linha;
    for (const auto& a : args) linha += a + " ";
    EXPECT_THROW(AnalisarLinhaVelbrak(args), TErroUso) << linha;
  }
  const auto r = AnalisarLinhaVelbrak(
      {"t.vqx", "--restaurar", "a.zip", "--base", "2", "--para", "/n.fdb", "--substituir"});
  EXPECT_EQ(r.Comando, TComandoConsole::Restaurar);
  EXPECT_EQ(r.Operandos, std::vector<std::string>{"a.zip"});
  EXPECT_EQ(r.BaseRestauro, "2");
  EXPECT_EQ(r.Para, "/n.fdb");
  EXPECT_TRUE(r.Substituir);
  EXPECT_TRUE(AnalisarLinhaVelbrak({"t.vqx", "--listar", "--json"}).Json);
}

namespace {

constexpr const char* kSenhaSftp = "Senha#Sftp-31";

// The job's server folder over SFTP (the loopback sshd of tests/services, its host key known
// beforehand in the test's own ~/.ssh).
class RestauroDoTrabalhoSFTP : public RestauroDoTrabalho {
 protected:
  void SetUp() override {
    RestauroDoTrabalho::SetUp();
    const std::string keygen = plataforma::LocalizarPrograma("ssh-keygen");
    if (keygen.empty()) GTEST_SKIP() << "no ssh-keygen";
    fs::create_directories(raiz / "sftp");
    fs::create_directories(raiz / "casa" / ".ssh");
    Escrever(raiz / "entrega.conf", "");
    ambiente.Definir("HOME", (raiz / "casa").string());
    ambiente.Definir("CORVANE_ENTREGA_CONF", (raiz / "entrega.conf").string());
    ASSERT_EQ(Executar(keygen,
                       {"-q", "-t", "ed25519", "-N", "", "-C", "teste", "-f", (raiz / "host_key").string()}),
              0);
    std::string erro;
    if (!servidor.Iniciar(
            "sftp_server.py",
            {"--dir", (raiz / "sshd").string(), "--host-key", (raiz / "host_key").string(), "--root",
             (raiz / "sftp").string(), "--password", kSenhaSftp, "--stderr", (raiz / "sshd.err").string()},
            erro))
      GTEST_SKIP() << erro;
    const std::string pub = Ler(raiz / "host_key.pub");
    Escrever(raiz / "casa" / ".ssh" / "known_hosts",
             "[127.0.0.1]:" + std::to_string(servidor.Porta()) + " " + pub.substr(0, pub.rfind(' ')) + "\n");
    tn.Job.EnviarPorFtp = true;
    tn.Job.HostFtp = "sftp://127.0.0.1:" + std::to_string(servidor.Porta());
    tn.Job.UsuarioFtp = plataforma::NomeUsuario();
    tn.Job.SenhaFtp = kSenhaSftp;
    tn.Job.MascaraNome = "'copia'";
  }
  Ambiente ambiente;  // ~/.ssh and the delivery settings of the test's own
  ServidorScript servidor;
};

}  // namespace

// With no copy on this machine the archive (a 7z with its AES) comes from the SFTP server.
TEST_F(RestauroDoTrabalhoSFTP, BaixaDoServidorSftp) {
  tn.Job.Usar7Zip = true;
  tn.Job.SenhaCompactacao = "S3nha";
  ASSERT_EQ(Rodar(), TResultadoExecucao::Sucesso) << Ler(raiz / "sshd.err");
  for (const auto& e : fs::directory_iterator(raiz / "destino0"))
    if (e.is_regular_file()) fs::remove(e.path());
  const auto r = Restaurar({.Para = (alvo / "nova.fdb").string()});
  EXPECT_EQ(r.Origem.rfind("sftp://127.0.0.1:", 0), 0u) << r.Origem;
  EXPECT_EQ(r.Arquivo, "copia.7z");
  EXPECT_EQ(Linhas(alvo / "nova.fdb"), kLinhas);
  for (const auto& e : fs::directory_iterator(raiz / "destino0"))
    EXPECT_NE(e.path().filename().string().rfind(".restauro-", 0), 0u) << e.path();
}
