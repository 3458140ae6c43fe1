// The tuning window's model: its events, the machine reading, the database reading on the test
// server, and when the save is available.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "build_settings.h"
#include "common/firebird/FbCliente.h"
#include "common/platform/plataforma.h"
#include "repair/serverconf/ModeloFirebirdConf.h"
#include "serverconf/auxiliar.h"

namespace tornafix {
namespace {

using namespace confteste;

// Whole megabytes: the integer divisions drop the remainder, just as the expected text of the
// memory field has none.
std::string MemoriaDaMaquina() { return std::to_string(plataforma::MemoriaFisica() / 1024 / 1024); }

// One flag per processor in list order, so element 0 stands for "CPU 1".
std::vector<bool> Marcas(const TModeloFirebirdConf& m) {
  std::vector<bool> v;
  for (const auto& c : m.CPUs()) v.push_back(c.Marcada);
  return v;
}

// Fields that make a complete computation without any database.
void Completar(TModeloFirebirdConf& m) {
  m.SeparadorDecimal = '.';
  m.ForcarAfinidade = false;
  m.DefinirMemoria("8192");
  m.DefinirPerc("50");
  m.DefinirQuantCPU("2");
  m.DefinirQuantUsuario("10");
  m.EscolherTamanhoPagina(2);
}

// ---- initial state and events ---------------------------------------------------------------

TEST(ModeloConf, EstadoInicial) {
  TModeloFirebirdConf m;
  EXPECT_FALSE(m.EhServidor());
  EXPECT_FALSE(m.Dedicado());
  EXPECT_FALSE(m.Classic());
  EXPECT_EQ(m.Memoria(), "");
  EXPECT_EQ(m.Arquivo(), std::string(CORVANE_INSTALL_DIR) + "corvane.fdb");
  EXPECT_EQ(m.Usuario(), "SYSDBA");
  EXPECT_EQ(m.Senha(), CORVANE_ADMIN_PASSWORD);
  // No row chosen, as opposed to row 0, "Não sei".
  EXPECT_EQ(m.IndiceTamanhoPagina(), -1);
  EXPECT_EQ(TModeloFirebirdConf::ItensTamanhoPagina(),
            (std::vector<std::string>{"Não sei", "4096", "8192", "16384"}));
  EXPECT_EQ(m.VersaoFirebird(), "Versão: ");
  EXPECT_FALSE(m.SalvarHabilitado());
  EXPECT_TRUE(m.LinhasConf().empty());
}

// All rows act on one model, so each consertar has to bring back a complete set of inputs before
// the next row. The Classic row has to stay last: it leaves Classic on with every processor
// ticked, and unticking the second one would then no longer be enough to remove the proposal.
TEST(ModeloConf, SalvarSoDepoisDeUmCalculoCompleto) {
  TModeloFirebirdConf m;
  Completar(m);
  ASSERT_TRUE(m.SalvarHabilitado());
  EXPECT_EQ(m.LinhasConf(), (nutil::TListaTextos{"DefaultDbCachePages = 58254", "TempBlockSize = 1048576",
                                                 "TempCacheLimit = 3817748708", "LockMemSize = 2097152",
                                                 "#Memoria Maxima: 4294965476 4095 MB"}));
  // Each invalid input empties the memo and disables the button; mending it brings both back.
  const struct {
    const char* nome;
    std::function<void(TModeloFirebirdConf&)> estragar, consertar;
  } casos[] = {
      {"memoria vazia", [](auto& x) { x.DefinirMemoria(""); }, [](auto& x) { x.DefinirMemoria("8192"); }},
      {"percentual com letra", [](auto& x) { x.DefinirPerc("5O"); }, [](auto& x) { x.DefinirPerc("50"); }},
      {"usuarios vazio", [](auto& x) { x.DefinirQuantUsuario(""); },
       [](auto& x) { x.DefinirQuantUsuario("10"); }},
      {"sem processador", [](auto& x) { x.MarcarCPU(1, false); }, [](auto& x) { x.MarcarCPU(1, true); }},
      {"zero processadores", [](auto& x) { x.DefinirQuantCPU("0"); },
       [](auto& x) { x.DefinirQuantCPU("2"); }},
      {"classic sem usuarios",
       [](auto& x) {
         // Zero users alone still gives a proposal under SuperServer. Switching to Classic is what
         // makes it invalid, since the memory is divided by the users.
         x.DefinirQuantUsuario("0");
         x.DefinirClassic(true);
       },
       [](auto& x) { x.DefinirQuantUsuario("3"); }},
  };
  for (const auto& c : casos) {
    c.estragar(m);
    EXPECT_FALSE(m.SalvarHabilitado()) << c.nome;
    EXPECT_TRUE(m.LinhasConf().empty()) << c.nome;
    // The result is cleared together with the text, so no stale numbers remain for a save to use.
    EXPECT_FALSE(m.Resultado()) << c.nome;
    c.consertar(m);
    EXPECT_TRUE(m.SalvarHabilitado()) << c.nome;
    EXPECT_FALSE(m.LinhasConf().empty()) << c.nome;
  }
}

// Shows both sides of a failed connection: a size picked before it stays in use, while choosing
// "Não sei" gives up that size and leaves nothing to compute with.
TEST(ModeloConf, NaoSeiSemBaseAlcancavelDeixaOMemoVazio) {
  Pasta p;
  TModeloFirebirdConf m;
  Completar(m);
  ASSERT_TRUE(m.SalvarHabilitado());
  // With no server and no port the path is taken as a local file.
  m.DefinirServidor("");
  m.DefinirPorta("");
  m.DefinirArquivo(p / "nao-existe.fdb");  // change: a connection is tried and fails
  EXPECT_FALSE(m.InfoConexao().empty());
  EXPECT_EQ(m.IndiceTamanhoPagina(), 2);  // a failed connection keeps the choice
  m.EscolherTamanhoPagina(0);
  EXPECT_EQ(m.IndiceTamanhoPagina(), 0);
  EXPECT_FALSE(m.InfoConexao().empty());
  EXPECT_TRUE(m.LinhasConf().empty());
  EXPECT_FALSE(m.SalvarHabilitado());
}

TEST(ModeloConf, RotuloDaMemoriaEPercentualDecimal) {
  TModeloFirebirdConf m;
  Completar(m);
  EXPECT_EQ(m.MemoriaFirebird(), "4096 MB");
  m.SeparadorDecimal = ',';
  m.DefinirPerc("12,5");
  // The label shows nothing for a fractional percentage, but the computation goes on: 12.5 % of
  // 8192 MB is 1073741824 bytes, and eight ninths of that round to 954437177.
  EXPECT_EQ(m.MemoriaFirebird(), "");  // whole numbers only
  ASSERT_TRUE(m.SalvarHabilitado());
  EXPECT_EQ(m.LinhasConf()[2], "TempCacheLimit = 954437177");
  m.DefinirPerc("12.5");  // not this locale's separator
  EXPECT_FALSE(m.SalvarHabilitado());
}

// On a shared SuperServer machine the first processor is left out when there are others; Classic
// or a dedicated machine ticks them all. Changing either box builds the marks again, so turning
// Classic off brings the first gap back.
TEST(ModeloConf, ListaDeProcessadores) {
  TModeloFirebirdConf m;
  m.DefinirQuantCPU("3");
  ASSERT_EQ(m.CPUs().size(), 3u);
  EXPECT_EQ(m.CPUs()[0].Nome, "CPU 1");
  EXPECT_EQ(m.CPUs()[2].Nome, "CPU 3");
  EXPECT_EQ(Marcas(m), (std::vector<bool>{false, true, true}));
  m.DefinirClassic(true);
  EXPECT_EQ(Marcas(m), (std::vector<bool>{true, true, true}));
  m.DefinirClassic(false);
  EXPECT_EQ(Marcas(m), (std::vector<bool>{false, true, true}));
  m.DefinirDedicado(true);  // the row-1 handler ticks again
  EXPECT_EQ(Marcas(m), (std::vector<bool>{true, true, true}));
  // Text that is not a number empties the list instead of keeping the old one.
  m.DefinirQuantCPU("x");
  EXPECT_TRUE(m.CPUs().empty());
  m.DefinirQuantCPU("1");
  EXPECT_EQ(Marcas(m), (std::vector<bool>{true}));
  // The list is cut at the maximum, so a mistyped number cannot create millions of rows.
  m.DefinirQuantCPU("999999999");
  EXPECT_EQ(m.CPUs().size(), static_cast<size_t>(TModeloFirebirdConf::kMaximoCPUs));
}

// ---- the machine ----------------------------------------------------------------------------

TEST(ModeloConf, LerMaquinaComFirebirdClassic) {
  Pasta p;
  Gravar(p / "fb/firebird.conf", "ServerMode = Classic\nRemoteServicePort = 3999\nLockMemSize = 4M\n");
  Ambiente fb("FIREBIRD", (p / "fb").c_str());
  TModeloFirebirdConf m;
  m.ForcarAfinidade = false;
  m.DefinirEhServidor(true);  // LerMaquina, then LerBase
  EXPECT_EQ(m.Memoria(), MemoriaDaMaquina());
  EXPECT_EQ(m.Perc(), "50");
  EXPECT_EQ(m.DirFB(), p / "fb/");
  EXPECT_TRUE(m.Classic());
  // The model stores the path with symbolic links resolved, so the expected one has to be resolved
  // as well; the temporary folder may itself lie behind a link.
  EXPECT_EQ(m.ArqFbConf(), fs::canonical(p / "fb/firebird.conf").string());
  // Classic was ticked before the file was read: its own cache default.
  EXPECT_EQ(m.ConfiguracaoAtual(),
            "DefaultDbCachePages = 75\nTempBlockSize = 1048576\nTempCacheLimit = 67108864\nLockMemSize = -1");
  EXPECT_EQ(m.Servidor(), "LocalHost");
  EXPECT_EQ(m.Porta(), "3999");
  EXPECT_EQ(m.QuantCPU(), std::to_string(plataforma::ProcessadoresLogicos()));
  EXPECT_EQ(m.CPUs().size(), static_cast<size_t>(plataforma::ProcessadoresLogicos()));
  for (const auto& c : m.CPUs()) EXPECT_TRUE(c.Marcada);  // Classic ticks them all
  // No users and no page size yet: no proposal; the file exists, but the computation decides.
  EXPECT_TRUE(m.LinhasConf().empty());
  EXPECT_FALSE(m.SalvarHabilitado());
}

TEST(ModeloConf, LerMaquinaSuperServerEDedicado) {
  Pasta p;
  Gravar(p / "fb/firebird.conf", "ServerMode = Super\n");
  Ambiente fb("FIREBIRD", (p / "fb").c_str());
  TModeloFirebirdConf m;
  // Classic is turned on beforehand so that the false below can only come from the file's
  // ServerMode.
  m.DefinirClassic(true);
  m.DefinirEhServidor(true);
  EXPECT_FALSE(m.Classic());
  const auto marcas = Marcas(m);
  ASSERT_FALSE(marcas.empty());
  // Holds for any machine: with a single processor it must be ticked, since otherwise none would
  // be.
  EXPECT_EQ(marcas[0], marcas.size() == 1);  // the first is left to the system when there are more
  m.DefinirDedicado(true);                   // reads the machine again
  EXPECT_EQ(m.Perc(), "80");
  for (bool b : Marcas(m)) EXPECT_TRUE(b);
  m.DefinirEhServidor(false);
  // A new reading of a shared machine would set 50 %, so the 80 still there shows that none took
  // place.
  m.DefinirDedicado(false);  // without the first box the machine is not read
  EXPECT_EQ(m.Perc(), "80");
}

TEST(ModeloConf, LerMaquinaSemFirebird) {
  Pasta p;
  Ambiente fb("FIREBIRD", nullptr);
  TModeloFirebirdConf m;
  // With FIREBIRD unset the model searches below this root. Pointing it at an empty folder hides
  // an installation that the test machine may really have.
  m.RaizFirebird = p.str();  // a tree with no installation in it
  m.DefinirDirFB("/anterior/");
  m.DefinirArqFbConf("/anterior/firebird.conf");
  // Called directly, so only the machine is read and no database is tried. Without an installation
  // the folder and file fields keep what they had, while memory and processors are still filled
  // in.
  m.LerMaquina();
  EXPECT_EQ(m.VersaoFirebird(), "Versão: Firebird não encontrado.");
  EXPECT_EQ(m.DirFB(), "/anterior/");
  EXPECT_EQ(m.ArqFbConf(), "/anterior/firebird.conf");
  EXPECT_EQ(m.Memoria(), MemoriaDaMaquina());
  EXPECT_EQ(m.QuantCPU(), std::to_string(plataforma::ProcessadoresLogicos()));
}

// ---- the database, on the test server -------------------------------------------------------

class ModeloConfBase : public teste::TesteNoServidor {
 protected:
  void TearDown() override {
    std::error_code ec;
    // Each path is removed with an error_code, so one file that cannot be deleted does not throw
    // or stop the rest.
    for (const auto& a : criadas) fs::remove(a, ec);
  }

  nutil::TParametrosConexao Parametros(const std::string& caminho) const {
    return confteste::ParametrosNoServidor(srv, caminho);
  }

  // Creates an empty database with the given page size. Test name, process id and page size make
  // the path unique, and a leftover of an earlier run is removed first because creation would meet
  // it. The path is noted only once the database exists.
  std::string Criar(int pagina) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string caminho = srv.pasta + "/conf-" + info->name() + "-" + std::to_string(::getpid()) + "-" +
                          std::to_string(pagina) + ".fdb";
    fs::remove(caminho);
    nutil::TFbConexao::Criar(Parametros(caminho), pagina);
    criadas.push_back(caminho);
    return caminho;
  }

  // Fills in the connection except for the file. Tests call DefinirArquivo afterwards, because
  // that is the change that reads the database and it needs the other four values in place.
  void Conectar(TModeloFirebirdConf& m) {
    m.DefinirServidor(srv.host);
    m.DefinirPorta(srv.porta);
    m.DefinirUsuario(srv.usuario);
    m.DefinirSenha(srv.senha);
  }

  std::vector<std::string> criadas;
};

// The page size read from the database selects its row in the list, where row 0 is "Não sei": 4096
// gives 1, 8192 gives 2 and 16384 gives 3. The last check requires the test server to be a
// Firebird 3.0.
TEST_F(ModeloConfBase, TamanhoDePaginaVersaoEUsuarios) {
  const struct {
    int pagina;
    int indice;
  } casos[] = {{4096, 1}, {8192, 2}, {16384, 3}};
  for (const auto& c : casos) {
    const std::string base = Criar(c.pagina);
    TModeloFirebirdConf m;
    Conectar(m);
    m.DefinirArquivo(base);
    EXPECT_EQ(m.InfoConexao(), "") << c.pagina;
    EXPECT_EQ(m.IndiceTamanhoPagina(), c.indice) << c.pagina;
    EXPECT_EQ(m.TextoBase(), srv.host + "/" + srv.porta + ":" + base);
    EXPECT_EQ(m.TextoConectados(), "") << "only the window's own attachment";
    EXPECT_EQ(m.VersaoFirebird().rfind("Versão: ", 0), 0u);
    EXPECT_NE(m.VersaoFirebird().find("3.0"), std::string::npos) << m.VersaoFirebird();
  }
}

TEST_F(ModeloConfBase, OutraConexaoEContada) {
  const std::string base = Criar(8192);
  // Held by pointer so that the connection can be closed in the middle of the test. The count
  // comes from the last reading, so after the reset it changes only when the database is read
  // again.
  auto outra = std::make_unique<nutil::TFbConexao>(Parametros(base));
  TModeloFirebirdConf m;
  Conectar(m);
  m.DefinirArquivo(base);
  EXPECT_EQ(m.TextoConectados(), "Agora tem: 1");
  outra.reset();
  m.EscolherTamanhoPagina(0);  // "Não sei" reads the database again
  EXPECT_EQ(m.TextoConectados(), "");
  // The choice of row 0 lasts only until the reading succeeds, when the size found takes its
  // place.
  EXPECT_EQ(m.IndiceTamanhoPagina(), 2);
}

// A size picked by hand holds for as long as the connection stays the same, and leaving a field
// then reads nothing. A different file is a new connection, and the size read from it replaces the
// choice.
TEST_F(ModeloConfBase, PaginaLidaSubstituiAEscolhaQuandoAConexaoMuda) {
  const std::string b8192 = Criar(8192);
  const std::string b4096 = Criar(4096);
  TModeloFirebirdConf m;
  Completar(m);
  Conectar(m);
  m.DefinirArquivo(b8192);
  ASSERT_EQ(m.IndiceTamanhoPagina(), 2);
  m.EscolherTamanhoPagina(3);  // the user picks 16384: the database label goes
  EXPECT_EQ(m.TextoBase(), "");
  m.SairCampoConexao();  // same connection, a size chosen: nothing is read
  EXPECT_EQ(m.IndiceTamanhoPagina(), 3);
  EXPECT_EQ(m.TextoBase(), "");
  m.DefinirArquivo(b4096);  // another database: its page size wins
  EXPECT_EQ(m.IndiceTamanhoPagina(), 1);
  EXPECT_EQ(m.TextoBase(), srv.host + "/" + srv.porta + ":" + b4096);
  ASSERT_TRUE(m.SalvarHabilitado());
  // The proposal already uses the new size: one ninth of 4294967296 bytes holds 116508 pages of
  // 4096 bytes.
  EXPECT_EQ(m.Resultado()->FDefaultDbCachePages, 116508);
}

TEST_F(ModeloConfBase, FalhaDeConexaoNoRotulo) {
  const std::string base = Criar(4096);
  TModeloFirebirdConf m;
  Completar(m);
  Conectar(m);
  // Has to come after Conectar, which sets the right password, and before DefinirArquivo, which
  // makes the attempt.
  m.DefinirSenha("errada");
  m.DefinirArquivo(base);
  EXPECT_NE(m.InfoConexao(), "");
  EXPECT_EQ(m.IndiceTamanhoPagina(), 2);  // the choice is unchanged
  EXPECT_EQ(m.TextoBase(), "");
  EXPECT_EQ(m.TextoConectados(), "");
  m.DefinirSenha(srv.senha);
  // A size is already chosen, but the password has changed since the last attempt, so leaving the
  // field does connect this time. The row moves from the chosen 2 to 1, the 4096 bytes of the
  // database.
  m.SairCampoConexao();
  EXPECT_EQ(m.InfoConexao(), "");
  EXPECT_EQ(m.IndiceTamanhoPagina(), 1);
}

}  // namespace
}  // namespace tornafix
