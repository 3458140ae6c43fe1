// The client layer against the embedded engine (local paths) and against the test server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "firebird/fb_teste.h"

using namespace nutil;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

namespace {

// With no server set, the connection text is the bare path, so the client library opens the file
// itself instead of going over the network.
TParametrosConexao Local(const std::string& caminho) {
  TParametrosConexao p;
  p.base = caminho;
  p.usuario = "SYSDBA";  // the embedded engine takes the name and ignores the password
  return p;
}

// The three readers below report a wrong type as a test failure that names the variant index, then
// return a dummy value, so the test goes on where std::get would throw. An ASSERT cannot be used
// here because it needs a function returning void. NULL arrives as std::monostate and fails here
// too.
int64_t Inteiro(const TFbValor& v) {
  if (auto* n = std::get_if<int64_t>(&v)) return *n;
  ADD_FAILURE() << "not an integer (index " << v.index() << ")";
  return -1;
}

std::string Texto(const TFbValor& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  ADD_FAILURE() << "not a text (index " << v.index() << ")";
  return "";
}

// Date, time and timestamp columns all arrive as TFbData.
TFbData Data(const TFbValor& v) {
  if (auto* d = std::get_if<TFbData>(&v)) return *d;
  ADD_FAILURE() << "not a date (index " << v.index() << ")";
  return {};
}

// Runs on the connection without a TFbTransacao and is committed by that call, so transactions
// begun later see the table. Only id is required, which lets tests insert just the columns they
// look at.
void CriarTabela(TFbConexao& c) {
  c.Executar(
      "create table itens (id bigint not null primary key, preco double precision, "
      "nome varchar(60), quando timestamp, dia date, hora time, nota blob sub_type text, "
      "opcional integer, codigo char(4), valor numeric(15,2))");
}

class FirebirdEmbutido : public ::testing::Test {
 protected:
  teste::PastaTemp pasta;
  // Gives a path only; the file exists once Criar has run on it. Tests that need two databases
  // pass different names.
  std::string Base(const std::string& nome = "base.fdb") { return pasta / nome; }
};

}  // namespace

// Builds the text without connecting. The forms are base, server:base and server/port:base, with
// the server's letter case kept and an alias such as "produto" passed on like a path.
TEST(FirebirdConexao, TextoConexao) {
  TParametrosConexao p;
  p.base = "/dados/base.fdb";
  EXPECT_EQ(p.TextoConexao(), "/dados/base.fdb");
  p.servidor = "LocalHost";
  EXPECT_EQ(p.TextoConexao(), "LocalHost:/dados/base.fdb");
  p.porta = "3051";
  EXPECT_EQ(p.TextoConexao(), "LocalHost/3051:/dados/base.fdb");
  p.base = "produto";
  EXPECT_EQ(p.TextoConexao(), "LocalHost/3051:produto");
}

TEST_F(FirebirdEmbutido, CriaAnexaEInsereComParametrosNumaTransacao) {
  {
    auto c = TFbConexao::Criar(Local(Base()));
    CriarTabela(*c);
    // Declared after the connection so that it is destroyed first; a transaction must not outlive
    // its attachment.
    TFbTransacao t(*c);
    const std::string sql =
        "insert into itens (id, preco, nome, quando, dia, hora, nota, opcional, codigo, valor) "
        "values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    // Values bind by position, one per question mark. The 70000 letters are more than a VARCHAR or
    // a single blob segment can hold, so this value makes the blob be written and read in pieces.
    // TFbData runs year, month, day, hour, minute, second, millisecond; the parts left out are
    // zero.
    t.Executar(sql, {int64_t{1}, 2.5, std::string("Ação ñ €"), TFbData{2024, 2, 29, 23, 59, 58, 123},
                     TFbData{2024, 3, 1}, TFbData{0, 0, 0, 7, 8, 9, 10},
                     std::string("nota longa ") + std::string(70000, 'x'), std::monostate{},
                     std::string("AB"), 12.34});
    // std::monostate binds NULL. Here opcional is the one filled column besides id, the reverse of
    // the first row, so every nullable column is seen both with a value and without.
    t.Executar(sql, {int64_t{2}, std::monostate{}, std::monostate{}, std::monostate{}, std::monostate{},
                     std::monostate{}, std::monostate{}, int64_t{-7}, std::monostate{}, std::monostate{}});
    // Numbers given as text and a timestamp given to a date column are converted by the engine.
    t.Executar(sql, {std::string("3"), int64_t{4}, std::string(""), TFbData{1999, 12, 31},
                     TFbData{2000, 1, 2, 13, 14, 15}, std::monostate{}, std::string(""), std::string("5"),
                     std::string("ABCD"), int64_t{9}});
    // Without this the destructor would roll back and the second attachment would find no rows.
    t.Confirmar();
  }
  // A new attachment sees what the first one committed.
  TFbConexao c(Local(Base()));
  // The order by is what ties linhas[0], [1] and [2] to ids 1, 2 and 3.
  auto linhas = c.Consultar(
      "select id, preco, nome, quando, dia, hora, nota, opcional, codigo, valor from itens order by id");
  ASSERT_EQ(linhas.size(), 3u);
  const auto& a = linhas[0];
  EXPECT_EQ(Inteiro(a[0]), 1);
  EXPECT_DOUBLE_EQ(std::get<double>(a[1]), 2.5);
  EXPECT_EQ(Texto(a[2]), "Ação ñ €");
  TFbData q = Data(a[3]);
  EXPECT_EQ(std::vector<int>({q.ano, q.mes, q.dia, q.hora, q.minuto, q.segundo, q.milissegundo}),
            std::vector<int>({2024, 2, 29, 23, 59, 58, 123}));
  // A DATE column has no time of day, so the hour comes back as 0.
  TFbData d = Data(a[4]);
  EXPECT_EQ(std::vector<int>({d.ano, d.mes, d.dia, d.hora}), std::vector<int>({2024, 3, 1, 0}));
  TFbData h = Data(a[5]);
  EXPECT_EQ(std::vector<int>({h.hora, h.minuto, h.segundo, h.milissegundo}), std::vector<int>({7, 8, 9, 10}));
  // 11 characters of prefix plus 70000 must come back as 70011, with nothing lost or repeated
  // where the pieces join.
  EXPECT_EQ(Texto(a[6]), std::string("nota longa ") + std::string(70000, 'x'));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(a[7]));
  EXPECT_EQ(Texto(a[8]), "AB");  // CHAR padding removed
  // A NUMERIC with decimals comes back as a double, whereas bigint and integer columns come back
  // as int64_t.
  EXPECT_DOUBLE_EQ(std::get<double>(a[9]), 12.34);

  const auto& b = linhas[1];
  EXPECT_EQ(Inteiro(b[0]), 2);
  // Skips 0 (id) and 7 (opcional), the two columns this row fills.
  for (int i : {1, 2, 3, 4, 5, 6, 8, 9}) EXPECT_TRUE(std::holds_alternative<std::monostate>(b[i])) << i;
  EXPECT_EQ(Inteiro(b[7]), -7);

  const auto& e = linhas[2];
  EXPECT_EQ(Inteiro(e[0]), 3);
  EXPECT_DOUBLE_EQ(std::get<double>(e[1]), 4.0);
  // Empty text stays text and does not turn into NULL; Texto would fail on std::monostate.
  EXPECT_EQ(Texto(e[2]), "");
  TFbData e3 = Data(e[3]);
  EXPECT_EQ(std::vector<int>({e3.ano, e3.mes, e3.dia, e3.hora}), std::vector<int>({1999, 12, 31, 0}));
  // The column is a DATE, so 13:14:15 was dropped and only the day remains.
  TFbData e4 = Data(e[4]);
  EXPECT_EQ(std::vector<int>({e4.ano, e4.mes, e4.dia}), std::vector<int>({2000, 1, 2}));
  EXPECT_EQ(Inteiro(e[7]), 5);
  EXPECT_EQ(Texto(e[8]), "ABCD");
  EXPECT_DOUBLE_EQ(std::get<double>(e[9]), 9.0);
}

TEST_F(FirebirdEmbutido, TransacaoNaoConfirmadaDesfazANaDestruicao) {
  auto c = TFbConexao::Criar(Local(Base()));
  CriarTabela(*c);
  {
    TFbTransacao t(*c);
    t.Executar("insert into itens (id, nome) values (?, ?)", {int64_t{1}, std::string("um")});
    t.Executar("insert into itens (id, nome) values (?, ?)", {int64_t{2}, std::string("dois")});
    // The transaction sees its own two rows before any commit.
    EXPECT_EQ(Inteiro(t.ValorUnico("select count(*) from itens")), 2);
  }
  // Leaving the block without Confirmar undid both inserts.
  EXPECT_EQ(Inteiro(c->ValorUnico("select count(*) from itens")), 0);

  // A failing statement inside a transaction leaves the transaction to the caller.
  {
    TFbTransacao t(*c);
    t.Executar("insert into itens (id) values (?)", {int64_t{5}});
    // The repeated key undoes this statement alone: the first insert of id 5 is still pending and
    // the commit below keeps it.
    EXPECT_THROW(t.Executar("insert into itens (id) values (?)", {int64_t{5}}), TFbErro);
    t.Confirmar();
    // Confirmar ends the transaction for good. A later statement or a second commit throws and
    // does not quietly start a new one.
    EXPECT_THROW(t.Executar("insert into itens (id) values (6)"), TFbErro);
    EXPECT_THROW(t.Confirmar(), TFbErro);
  }
  // Only id 5 counts: its duplicate and id 6 were both refused.
  EXPECT_EQ(Inteiro(c->ValorUnico("select count(*) from itens")), 1);
}

TEST_F(FirebirdEmbutido, ValorUnico) {
  auto c = TFbConexao::Criar(Local(Base()));
  CriarTabela(*c);
  // No row at all gives the same std::monostate as a NULL in the row found, as the opcional query
  // below shows, so a caller cannot tell the two apart.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(c->ValorUnico("select id from itens")));
  for (int64_t i = 1; i <= 5; ++i)
    c->Executar("insert into itens (id, nome) values (?, ?)", {i, "n" + std::to_string(i)});
  EXPECT_EQ(Inteiro(c->ValorUnico("select count(*) from itens")), 5);
  EXPECT_EQ(Texto(c->ValorUnico("select nome from itens where id = ?", {int64_t{4}})), "n4");
  // Names run from n1 to n5; leaving out n5 makes 4 the highest id.
  EXPECT_EQ(Inteiro(c->ValorUnico("select max(id) from itens where nome <> ?", {std::string("n5")})), 4);
  EXPECT_TRUE(
      std::holds_alternative<std::monostate>(c->ValorUnico("select opcional from itens where id = 1")));
  // The first row of several.
  EXPECT_EQ(Inteiro(c->ValorUnico("select id from itens order by id desc")), 5);
  // EXECUTE BLOCK and INSERT ... RETURNING give their output row too.
  EXPECT_EQ(Inteiro(c->ValorUnico("insert into itens (id) values (?) returning id * 10", {int64_t{9}})), 90);
  // Five rows from the loop plus id 9: an insert run through ValorUnico is kept, not just
  // evaluated.
  EXPECT_EQ(Inteiro(c->ValorUnico("select count(*) from itens")), 6);
}

TEST_F(FirebirdEmbutido, InformacoesDaBase) {
  auto c = TFbConexao::Criar(Local(Base()), 16384);
  EXPECT_EQ(c->TamanhoPagina(), 16384);
  EXPECT_THAT(c->VersaoServidor(),
              MatchesRegex("[A-Z][A-Z]-V[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+ Firebird [0-9.]+"));
  // The asking attachment counts itself. Names are listed once per attachment, so a second one by
  // the same user makes two entries.
  auto u = c->UsuariosConectados();
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0], "SYSDBA");
  TFbConexao segunda(Local(Base()));
  EXPECT_EQ(c->UsuariosConectados().size(), 2u);
  EXPECT_EQ(segunda.UsuariosConectados().size(), 2u);
}

TEST_F(FirebirdEmbutido, TamanhoDePaginaPadraoEDefinido) {
  auto padrao = TFbConexao::Criar(Local(Base("padrao.fdb")));
  EXPECT_EQ(padrao->TamanhoPagina(), 8192);  // Firebird 3's default
  auto c4 = TFbConexao::Criar(Local(Base("p4.fdb")), 4096);
  EXPECT_EQ(c4->TamanhoPagina(), 4096);
}

TEST_F(FirebirdEmbutido, ErrosTrazemOTextoDoFirebird) {
  // These cases use try and catch instead of EXPECT_THROW because the message and codes are
  // checked; FAIL covers the case where nothing is thrown.
  try {
    TFbConexao c(Local(Base("nao-existe.fdb")));
    FAIL() << "attached a missing database";
  } catch (const TFbErro& e) {
    EXPECT_THAT(e.what(), HasSubstr("nao-existe.fdb"));
    EXPECT_THAT(e.what(), ::testing::StartsWith("a base não pôde ser aberta ou lida (I/O error"));
    EXPECT_NE(e.CodigoIsc(), 0);
  }
  auto c = TFbConexao::Criar(Local(Base()));
  try {
    c->ValorUnico("select count(*) from KRDAVISO");
    FAIL() << "read a table that is not there";
  } catch (const TFbErro& e) {
    EXPECT_THAT(e.what(), ::testing::StartsWith("tabela desconhecida ("));
    EXPECT_THAT(e.what(), HasSubstr("KRDAVISO"));
  }
  try {
    c->Executar("selec 1 from rdb$database");
    FAIL() << "a syntax error ran";
  } catch (const TFbErro& e) {
    EXPECT_THAT(e.what(), HasSubstr("Token unknown"));
    // -104 is Firebird's SQL code for a statement it cannot parse.
    EXPECT_EQ(e.CodigoSql(), -104);
  }
  try {
    c->ValorUnico("select 1 from rdb$database where 1 = ?");
    FAIL() << "a missing parameter was accepted";
  } catch (const TFbErro& e) {
    EXPECT_THAT(e.what(), HasSubstr("1 parâmetro"));
  }
  // Creating over an existing file fails and leaves it alone.
  EXPECT_THROW(TFbConexao::Criar(Local(Base())), TFbErro);
  // The open attachment still works after the refused creation.
  EXPECT_EQ(Inteiro(c->ValorUnico("select count(*) from rdb$database")), 1);
}

TEST_F(FirebirdEmbutido, CaminhoComAcentos) {
  const std::string base = Base("conexão ç.fdb");
  // The returned connection is dropped at the end of this statement, so the file is closed before
  // it is opened again below.
  TFbConexao::Criar(Local(base));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(base)));
  TFbConexao c(Local(base));
  EXPECT_EQ(Inteiro(c.ValorUnico("select 1 from rdb$database")), 1);
}

TEST_F(FirebirdEmbutido, TextoEmBaseWin1252ChegaEmUtf8) {
  TParametrosConexao p = Local(Base());
  p.charset = "WIN1252";
  {
    auto c = TFbConexao::Criar(p);  // default character set WIN1252
    c->Executar("create table t (nome varchar(20), nota blob sub_type text)");
  }
  TFbConexao c(Local(Base()));  // a UTF8 attachment
  c.Executar("insert into t values (?, ?)", {std::string("São João €"), std::string("Coração ü")});
  auto l = c.Consultar("select nome, nota, octet_length(nome) from t");
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(Texto(l[0][0]), "São João €");
  EXPECT_EQ(Texto(l[0][1]), "Coração ü");
  // Ten characters, ten bytes in WIN1252. In UTF-8 the same text takes 14, two for each ã and
  // three for the euro sign.
  EXPECT_EQ(Inteiro(l[0][2]), 10);  // stored as single bytes
}

// ---- the test server --------------------------------------------------------------------------

TEST(FirebirdServidor, TamanhoDePaginaDeBasesCriadas) {
  // Declares s, or ends the test as skipped when no server is configured, so it must stand in the
  // test body itself.
  FB_EXIGIR_SERVIDOR(s);
  for (int tamanho : {4096, 8192, 16384}) {
    const std::string nome = fbteste::NomeUnico("pagina" + std::to_string(tamanho));
    // Declared before the connections, so it is destroyed after them and the file is removed once
    // they are closed.
    fbteste::ArquivoServidor arquivo{s.pasta + "/" + nome};
    auto c = TFbConexao::Criar(s.Parametros(nome), tamanho);
    EXPECT_EQ(c->TamanhoPagina(), tamanho);
    // Closes the creating attachment, so the size read next comes from a fresh one.
    c.reset();
    TFbConexao outra(s.Parametros(nome));
    EXPECT_EQ(outra.TamanhoPagina(), tamanho);
  }
}

TEST(FirebirdServidor, UsuariosConectadosContaCadaAnexo) {
  FB_EXIGIR_SERVIDOR(s);
  const std::string nome = fbteste::NomeUnico("usuarios");
  fbteste::ArquivoServidor arquivo{s.pasta + "/" + nome};
  auto c = TFbConexao::Criar(s.Parametros(nome));
  auto u = c->UsuariosConectados();
  ASSERT_EQ(u.size(), 1u);
  EXPECT_EQ(u[0], s.usuario);
  {
    TFbConexao segunda(s.Parametros(nome));
    auto u2 = c->UsuariosConectados();
    EXPECT_EQ(u2, (std::vector<std::string>{s.usuario, s.usuario}));
    TFbConexao terceira(s.Parametros(nome));
    EXPECT_EQ(segunda.UsuariosConectados().size(), 3u);
  }
  // The two attachments of the block are closed by now and no longer listed.
  EXPECT_EQ(c->UsuariosConectados().size(), 1u);
}

TEST(FirebirdServidor, VersaoDoServidor) {
  FB_EXIGIR_SERVIDOR(s);
  const std::string nome = fbteste::NomeUnico("versao");
  fbteste::ArquivoServidor arquivo{s.pasta + "/" + nome};
  auto c = TFbConexao::Criar(s.Parametros(nome));
  const std::string v = c->VersaoServidor();
  // Stricter than the embedded check: the test server must be a Firebird 3.
  EXPECT_THAT(v, MatchesRegex("[A-Z][A-Z]-V3\\.[0-9]+\\.[0-9]+\\.[0-9]+ Firebird 3\\.[0-9]+"));
}

TEST(FirebirdServidor, InsereEConsultaComParametros) {
  FB_EXIGIR_SERVIDOR(s);
  const std::string nome = fbteste::NomeUnico("dados");
  fbteste::ArquivoServidor arquivo{s.pasta + "/" + nome};
  auto c = TFbConexao::Criar(s.Parametros(nome));
  CriarTabela(*c);
  {
    TFbTransacao t(*c);
    for (int64_t i = 1; i <= 3; ++i)
      t.Executar(
          "insert into itens (id, nome, quando, nota) values (?, ?, ?, ?)",
          {i, "ção " + std::to_string(i), TFbData{2023, 12, 31, 10, 20, 30, 400}, std::string("bloco")});
  }
  EXPECT_EQ(Inteiro(c->ValorUnico("select count(*) from itens")), 0);  // rolled back
  {
    TFbTransacao t(*c);
    t.Executar(
        "insert into itens (id, nome, quando, nota) values (?, ?, ?, ?)",
        {int64_t{7}, std::string("ção"), TFbData{2023, 12, 31, 10, 20, 30, 400}, std::string("bloco")});
    t.Confirmar();
  }
  auto l = c->Consultar("select nome, quando, nota from itens where id = ?", {int64_t{7}});
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(Texto(l[0][0]), "ção");
  EXPECT_EQ(Data(l[0][1]).milissegundo, 400);
  EXPECT_EQ(Texto(l[0][2]), "bloco");
}

TEST(FirebirdServidor, SenhaErradaDaFbErroLegivel) {
  FB_EXIGIR_SERVIDOR(s);
  const std::string nome = fbteste::NomeUnico("senha");
  fbteste::ArquivoServidor arquivo{s.pasta + "/" + nome};
  // The database must exist, so that the password is the only thing wrong in the attempt below.
  TFbConexao::Criar(s.Parametros(nome));
  auto p = s.Parametros(nome);
  p.senha = "nao-e-esta";
  try {
    TFbConexao c(p);
    FAIL() << "attached with a wrong password";
  } catch (const TFbErro& e) {
    EXPECT_THAT(e.what(), HasSubstr("user name and password are not defined"));
    // Portuguese first, the client library's own words after.
    EXPECT_THAT(e.what(),
                ::testing::StartsWith("usuário ou senha não aceitos pelo Firebird (Your user name"));
    // The message may end up in front of users or in logs, so it must not repeat the password
    // tried.
    EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("nao-e-esta")));
    EXPECT_NE(e.CodigoIsc(), 0);
  }
}

TEST(FirebirdServidor, PortaSemServidorDaFbErro) {
  FB_EXIGIR_SERVIDOR(s);
  auto p = s.Parametros("qualquer.fdb");
  p.porta = "1";  // nothing listens there
  // The variable needs its name: TFbConexao(p) alone would declare a new variable p instead of
  // connecting with the parameters.
  EXPECT_THROW(TFbConexao c(p), TFbErro);
}
