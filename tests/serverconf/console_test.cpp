// The console commands: tornafix --calcular-conf and tornafix --copiar-udfs.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "app/tornafix/ConsoleConf.h"
#include "common/Interacao.h"
#include "common/Marcadores.h"
#include "common/SaidaPrograma.h"
#include "common/firebird/FbCliente.h"
#include "common/platform/plataforma.h"
#include "repair/serverconf/CalculoConf.h"
#include "serverconf/auxiliar.h"
#include "suporte/InteracaoRoteiro.h"

namespace tornafix {
namespace {

using namespace confteste;

// Half of 8192 MB is 4294967296 bytes. One ninth of that, 477218588, holds 58254 whole pages of
// 8192 bytes, and the other eight ninths round to 3817748708 for TempCacheLimit. The last line
// adds up what was handed out: 58254 * 8192 + 3817748708 = 4294965476, which is 1820 bytes short
// of the cap and so is cut to 4095 MB, not 4096.
const char* const kProposta8192 =
    "DefaultDbCachePages = 58254\nTempBlockSize = 1048576\nTempCacheLimit = 3817748708\n"
    "LockMemSize = 2097152\n#Memoria Maxima: 4294965476 4095 MB\n";

// A SuperServer installation in a fixture folder, so the machine reading never meets the
// system's own firebird.conf.
struct Instalacao {
  // Members are initialised in the order written, and conf and fb both use p, so the folder has to
  // stay first.
  Pasta p;
  std::string conf = p / "fb/firebird.conf";
  Ambiente fb{"FIREBIRD", (p / "fb").c_str()};
  // Tests compare the whole file with this exact text to show that a command left the installation
  // alone, so a change here has to be made in those comparisons too.
  Instalacao() { Gravar(conf, "# conf\nServerMode = Super\n"); }
};

// What one run leaves behind: exit code, standard output and the messages shown through io. The
// code starts at -1, which no test expects.
struct Execucao {
  int codigo = -1;
  std::string saida;
  nutil::TInteracaoRoteiro io;
};

// Calls the command in-process, with string streams in place of standard output and input. With
// the default entrada the input stream is at its end from the start, so a run that wanted a typed
// password would find no line to read.
std::unique_ptr<Execucao> Rodar(const std::vector<std::string>& args, const std::string& entrada = "") {
  auto r = std::make_unique<Execucao>();
  std::ostringstream saida;
  std::istringstream in(entrada);
  r->codigo = ComandoCalcularConf(args, r->io, saida, in);
  r->saida = saida.str();
  return r;
}

TEST(ConsoleConf, TodasAsEntradasDadas) {
  Instalacao fb;
  auto r = Rodar({"--calcular-conf", "--memoria", "8192", "--perc", "50", "--cpus", "2", "--usuarios", "10",
                  "--page-size", "8192"});
  // On failure the first recorded message is printed as the reason; the check for an empty
  // transcript keeps the index valid.
  EXPECT_EQ(r->codigo, 0) << (r->io.transcricao.empty() ? "" : r->io.transcricao[0]);
  EXPECT_EQ(r->saida, kProposta8192);
  EXPECT_TRUE(r->io.transcricao.empty());
  EXPECT_EQ(Ler(fb.conf), "# conf\nServerMode = Super\n");  // nothing written without --salvar
}

// Classic splits the memory among the users: 80 % of 16384 MB over 25 users is 549755813 bytes
// each. A ninth of that gives 3728 pages of 16384 bytes, and the rest gives 488671834. The maximum
// multiplies back: (3728 * 16384 + 488671834) * 25 = 13743784650. The options also work here
// without the leading --calcular-conf word.
TEST(ConsoleConf, ClassicEOpcoesComIgual) {
  Instalacao fb;
  auto r =
      Rodar({"--memoria=16384", "--perc=80", "--cpus=2", "--usuarios=25", "--page-size=16384", "--classic"});
  EXPECT_EQ(r->codigo, 0);
  EXPECT_EQ(r->saida,
            "DefaultDbCachePages = 3728\nTempBlockSize = 1048576\nTempCacheLimit = 488671834\n"
            "LockMemSize = 3145728\n#Memoria Maxima: 13743784650 13107 MB\n");
}

TEST(ConsoleConf, ValoresDaMaquinaQuandoNaoDados) {
  Instalacao fb;
  auto r = Rodar({"--calcular-conf", "--usuarios", "5", "--page-size", "4096"});
  ASSERT_EQ(r->codigo, 0) << (r->io.transcricao.empty() ? "" : r->io.transcricao[0]);
  // 50 % of this machine's memory, as the window proposes it.
  TEntradaCalculo e;
  e.MemoriaMB = static_cast<int64_t>(plataforma::MemoriaFisica() / 1024 / 1024);
  e.Percentual = 50;
  e.TamanhoPagina = 4096;
  e.Usuarios = 5;
  // The expected value has to use the same processor marks as the command, because the machine
  // running the test may have any number of processors. Neither --classic nor any other mode
  // option was passed, hence the two false flags.
  e.CPUs = MarcarCPUs(plataforma::ProcessadoresLogicos(), false, false);
  std::string esperado;
  for (const auto& l : LinhasMemo(*Calcular(e))) esperado += l + "\n";
  EXPECT_EQ(r->saida, esperado);
}

// Each row has to be refused with code 64, nothing on standard output and exactly one message.
// Rows give only the start of the message, since the text may go on with the offending value and
// its range.
TEST(ConsoleConf, EntradasQueFaltamOuInvalidas) {
  Instalacao fb;
  const std::string conf = fb.conf;
  const struct {
    std::vector<std::string> args;
    const char* mensagem;
  } casos[] = {
      {{"--memoria", "8192", "--page-size", "8192"}, "Falta a quantidade de usuários"},
      {{"--memoria", "8192", "--usuarios", "3"}, "Falta o tamanho de página"},
      {{"--usuarios", "3", "--page-size", "2048"}, "Valor inválido para --page-size"},
      {{"--usuarios", "3", "--page-size", "-8192"}, "Valor inválido para --page-size"},
      {{"--usuarios", "dez", "--page-size", "8192"}, "Valor inválido para --usuarios"},
      {{"--perc", "meio", "--usuarios", "3", "--page-size", "8192"}, "Valor inválido para --perc"},
      {{"--perc", "500", "--usuarios", "3", "--page-size", "8192"},
       "Valor fora da faixa para --perc: 500 (maior que 0 e até 100)"},
      {{"--perc", "0", "--usuarios", "3", "--page-size", "8192"}, "Valor fora da faixa para --perc"},
      {{"--perc", "-20", "--usuarios", "3", "--page-size", "8192"}, "Valor fora da faixa para --perc"},
      {{"--cpus", "100000000", "--usuarios", "3", "--page-size", "8192"},
       "Valor fora da faixa para --cpus: 100000000 (de 1 a 1024)"},
      {{"--cpus", "0", "--usuarios", "3", "--page-size", "8192"}, "Valor fora da faixa para --cpus"},
      {{"--memoria", "-8192", "--usuarios", "3", "--page-size", "8192"},
       "Valor fora da faixa para --memoria: -8192 (de 1 a 16777216)"},
      {{"--memoria", "0", "--usuarios", "3", "--page-size", "8192"}, "Valor fora da faixa para --memoria"},
      {{"--usuarios", "-1", "--page-size", "8192"},
       "Valor fora da faixa para --usuarios: -1 (de 0 a 100000)"},
      {{"--classic", "--usuarios", "0", "--page-size", "8192"}, "Firebird Classic divide"},
      {{"--memoria"}, "Falta o valor de --memoria"},
      {{"--salva"}, "Argumento desconhecido: --salva"},
      {{"--classic=sim"}, "--classic não leva valor"},
      // Nothing is written when a value is refused, --salvar or not.
      {{"--memoria", "8192", "--perc", "500", "--cpus", "2", "--usuarios", "10", "--page-size", "8192",
        "--arquivo-conf", conf, "--salvar"},
       "Valor fora da faixa para --perc"},
  };
  // All rows share one installation, so the file is compared after every run and a write is blamed
  // on the row that caused it.
  for (const auto& c : casos) {
    auto r = Rodar(c.args);
    EXPECT_EQ(r->codigo, 64) << c.mensagem;
    EXPECT_EQ(r->saida, "") << c.mensagem;
    // ASSERT and not EXPECT: the next line indexes the first message, which must exist.
    ASSERT_EQ(r->io.transcricao.size(), 1u) << c.mensagem;
    // rfind with position 0 can match only at the start of the string, so this is a prefix test.
    EXPECT_EQ(r->io.transcricao[0].rfind(std::string("Erro: ") + c.mensagem, 0), 0u) << r->io.transcricao[0];
    EXPECT_EQ(Ler(fb.conf), "# conf\nServerMode = Super\n") << c.mensagem;
  }
}

// The file given by --arquivo-conf wins over the installation that FIREBIRD points to, which has
// to stay untouched. The commented-out setting is kept, the four settings are appended with the
// file's own CRLF endings, and the "#Memoria Maxima" line goes to the output but not into the
// file.
TEST(ConsoleConf, SalvarGravaDepoisDaCopia) {
  Instalacao fb;
  Pasta outra;
  const std::string conf = outra / "firebird.conf";
  Gravar(conf, "#DefaultDbCachePages = 2048\r\n");
  auto r = Rodar({"--memoria", "8192", "--perc", "50", "--cpus", "2", "--usuarios", "10", "--page-size",
                  "8192", "--arquivo-conf", conf, "--salvar"});
  ASSERT_EQ(r->codigo, 0) << (r->io.transcricao.empty() ? "" : r->io.transcricao[0]);
  EXPECT_EQ(r->saida, kProposta8192);
  EXPECT_EQ(Ler(conf),
            "#DefaultDbCachePages = 2048\r\nDefaultDbCachePages = 58254\r\nTempBlockSize = 1048576\r\n"
            "TempCacheLimit = 3817748708\r\nLockMemSize = 2097152\r\n");
  EXPECT_EQ(confteste::ContarComPrefixo(outra.str(), "firebirdbk"), 1);
  EXPECT_EQ(r->io.Contar("Mensagem: Configurações salvas em " + conf), 1);
  EXPECT_EQ(Ler(fb.conf), "# conf\nServerMode = Super\n");
}

// The other inputs are complete and valid, so the missing file is the only reason left for the
// refusal.
TEST(ConsoleConf, SalvarSemArquivo) {
  Instalacao fb;
  Pasta p;
  auto r = Rodar({"--memoria", "8192", "--perc", "50", "--cpus", "2", "--usuarios", "10", "--page-size",
                  "8192", "--arquivo-conf", p / "firebird.conf", "--salvar"});
  EXPECT_EQ(r->codigo, 64);  // a file named on the command line that is not there
  EXPECT_EQ(r->io.Contar("Erro: Arquivo " + p / "firebird.conf" + " não existe."), 1);
}

class ConsoleConfBase : public teste::TesteNoServidor {
 protected:
  void SetUp() override {
    teste::TesteNoServidor::SetUp();
    // A skip raised in the base SetUp returns only from that function, so without this check a
    // database would be created with no server to hold it.
    if (IsSkipped()) return;
    // Process id and test name keep parallel runs and the tests of this fixture from sharing one
    // database file.
    caminho = srv.pasta + "/console-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".fdb";
    fs::remove(caminho);
    nutil::TFbConexao::Criar(Parametros(), 16384);
  }
  void TearDown() override {
    std::error_code ec;
    // TearDown also runs after a skip, when the path is still empty. The error_code overload keeps
    // a failed removal from throwing.
    if (!caminho.empty()) fs::remove(caminho, ec);
  }
  nutil::TParametrosConexao Parametros() const { return confteste::ParametrosNoServidor(srv, caminho); }
  std::string Conexao() const { return srv.host + "/" + srv.porta + ":" + caminho; }

  std::string caminho;
};

// Neither --usuarios nor --page-size is given, so both come from the database. The two extra
// connections have to stay open while the command runs, because they are the users it counts. The
// cache share of 477218588 bytes holds 29127 pages of 16384 bytes, exactly half of 58254, so the
// total is the same as with 8192-byte pages.
TEST_F(ConsoleConfBase, BaseDaOTamanhoDePaginaEOsUsuarios) {
  Instalacao fb;
  Ambiente senha("ISC_PASSWORD", srv.senha.c_str());
  Ambiente usuario("ISC_USER", srv.usuario.c_str());
  nutil::TFbConexao outra1(Parametros());
  nutil::TFbConexao outra2(Parametros());
  auto r = Rodar({"--memoria", "8192", "--perc", "50", "--cpus", "2", "--base", Conexao()});
  ASSERT_EQ(r->codigo, 0) << (r->io.transcricao.empty() ? "" : r->io.transcricao[0]);
  // 16384-byte pages; two other attachments, so the lock memory stays at 1 MiB.
  EXPECT_EQ(r->saida,
            "DefaultDbCachePages = 29127\nTempBlockSize = 1048576\nTempCacheLimit = 3817748708\n"
            "LockMemSize = 1048576\n#Memoria Maxima: 4294965476 4095 MB\n");
}

TEST_F(ConsoleConfBase, SenhaDaEntradaPadraoEErroDeConexao) {
  Instalacao fb;
  // With ISC_PASSWORD absent the command has to take the password from standard input, here the
  // one line passed to Rodar.
  Ambiente semSenha("ISC_PASSWORD", nullptr);
  Ambiente usuario("ISC_USER", srv.usuario.c_str());
  auto r =
      Rodar({"--memoria", "8192", "--perc", "50", "--cpus", "2", "--usuarios", "10", "--base", Conexao()},
            srv.senha + "\n");
  EXPECT_EQ(r->codigo, 0) << (r->io.transcricao.empty() ? "" : r->io.transcricao[0]);
  EXPECT_NE(r->saida.find("DefaultDbCachePages = 29127\n"), std::string::npos);

  auto errada = Rodar({"--usuarios", "10", "--base", Conexao()}, "nao-e-esta\n");
  // A connection that fails ends with 1, unlike the 64 of a bad command line, and prints no
  // partial proposal.
  EXPECT_EQ(errada->codigo, 1);
  EXPECT_EQ(errada->saida, "");
  EXPECT_EQ(errada->io.Contar("Erro: Não foi possível ler a base " + Conexao() + ": "), 1);
}

// A library that is already in the installation keeps its content, and only the missing one is
// copied. The old and new files therefore differ in content, so that an overwrite would show.
TEST(ConsoleUdfs, CopiaDaPastaDoPrograma) {
  Pasta p;
  fs::create_directories(p / "fb/UDF");
  Gravar(p / "fb/UDF/ja.so", "antigo");
  // The / binds tighter than +, so p / "programa/udf_" is joined first and the platform name is
  // then appended to that same folder name.
  Gravar(p / "programa/udf_" + plataforma::NomePlataforma() + "/ja.so", "novo");
  Gravar(p / "programa/udf_" + plataforma::NomePlataforma() + "/nova.so", "novo");
  Ambiente fb("FIREBIRD", (p / "fb").c_str());
  nutil::TConfig config;
  config.DefinirDirPrograma(p / "programa/");
  nutil::TInteracaoRoteiro io;
  const int codigo = ComandoCopiarUdfs({"--copiar-udfs"}, config, io);
  EXPECT_EQ(codigo, 0);
  EXPECT_EQ(Ler(p / "fb/UDF/nova.so"), "novo");
  EXPECT_EQ(Ler(p / "fb/UDF/ja.so"), "antigo");
  EXPECT_TRUE(io.transcricao.empty());
  // A word it does not take is a bad command line.
  EXPECT_EQ(ComandoCopiarUdfs({"--copiar-udfs", "x"}, config, io), nutil::kSaidaUso);
}

}  // namespace
}  // namespace tornafix
