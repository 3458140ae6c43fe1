// The backup run against real gbak, the embedded engine, the test server and independent
// archive readers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>

#include "Ambiente.h"
#include "backup/run/Execucao.h"
#include "common/Marcadores.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"
#include "comuns_teste/montagem.h"
#include "comuns_teste/servidor.h"
#include "suporte/InteracaoRoteiro.h"

using namespace velbrak;
using namespace teste;

namespace {

// Fixture for the tests that need a session. The inherited members these tests lean on are raiz
// (the test's own folder tree), tn (the session whose Job they edit) and ui (the scripted dialogue
// that records what was asked or shown). Set up the job and dirDestino first, then call Nova().
class Execucao : public SessaoEmPasta {
 protected:
  TExecucao Nova() {
    TExecucao ex(tn);
    // The fixed clock makes the archive name predictable: 2021-09-08 15:30 becomes the stamp
    // "2109081530" that the tests look for. Two runs in one test therefore aim at the same archive
    // name, which some tests use on purpose and others must clear away between cases.
    ex.Relogio = [] { return TDataHora{2021, 9, 8, 15, 30, 0, 0}; };
    // The value is copied here, so a later change to dirDestino does not reach an execution
    // already made. Tests that call Executar() leave it empty and give the destinations in
    // tn.Job.PastasDestino instead.
    ex.Contexto().DirDestino = dirDestino;  // for the steps run one by one
    return ex;
  }
  std::string dirDestino;
};

// The query must give one integer value, such as a count(*). std::get throws
// std::bad_variant_access for another type, which fails the test instead of passing a wrong number
// on.
int64_t ContarLinhas(nutil::TFbConexao& c, const std::string& sql) {
  auto v = c.ValorUnico(sql);
  return std::get<int64_t>(v);
}

}  // namespace

TEST(RegrasDoRun, NomesDeBackupBasesVelhasESenhasMascaradas) {
  struct {
    const char* asText;
    const char* nome;
  } nomes[] = {
      {"Servidor/3050:Corvane -USER SYSDBA -PAS x", "Servidor_3050_Corvane.FBK"},
      {"Servidor/3050:/dados/corvane.fdb -USER SYSDBA", "Servidor_3050__dados_corvane.FBK"},
      {"Servidor/3050:/dados/base.gdb", "Servidor_3050__dados_base.GBK"},
      {"/dados/base.GDB", "_dados_base.GBK"},
      {"/dados/nome.longo", "_dados_nome.longo.FBK"},
  };
  // The connection options do not enter the name, and "/" and ":" each become "_", hence the
  // double underscore where ":/" stood. ".fdb" turns into ".FBK" and ".gdb" into ".GBK" whatever
  // the case, while another ending such as ".longo" is kept and gets ".FBK" after it.
  for (const auto& c : nomes) EXPECT_EQ(NomeArquivoBackup(c.asText), c.nome) << c.asText;
  EXPECT_EQ(CaminhoBaseVelha("/dados/corvane.fdb"), "/dados/corvanevelho.fdb");
  // "velho" goes between the name and the extension, and the extension comes out in lower case
  // even when the database had ".FDB".
  EXPECT_EQ(CaminhoBaseVelha("/dados/A.FDB"), "/dados/Avelho.fdb");
  // A ".gdb" path comes back unchanged, so there is no second name to move such a database to. The
  // restore test further down expects Restaurar to throw for one.
  EXPECT_EQ(CaminhoBaseVelha("/dados/base.gdb"), "/dados/base.gdb");
  EXPECT_EQ(MascararSenhas("gbak -c x -USER SYSDBA -PAS segredo -y l"),
            "gbak -c x -USER SYSDBA -PAS ******* -y l");
  // The option is matched in either case, and the mask has one asterisk per character, not per
  // byte: "ção" takes five bytes in UTF-8 but gives three asterisks.
  EXPECT_EQ(MascararSenhas("a -pas ção b"), "a -pas *** b");
  EXPECT_EQ(ItemDaLinha("/home/u/docs/").Dir, "/home/u/docs");
  EXPECT_EQ(ItemDaLinha("/home/u/*.txt").Dir, "/home/u");
  // For a file directly under the root, Dir must stay "/". Cutting at the last slash alone would
  // leave an empty folder name.
  EXPECT_EQ(ItemDaLinha("/x.fbk").Dir, "/");
  // FileName keeps the whole line, folder and wildcard included. Only Dir is cut.
  EXPECT_EQ(ItemDaLinha("/home/u/*.txt").FileName, "/home/u/*.txt");
}

TEST(RegrasDoRun, NomesDeBackupQueColidemFicamDistintosEEstaveis) {
  auto base = [](const std::string& caminho) { return Entrada("", "", caminho, "SYSDBA", "x"); };
  // a and b differ only after the blanks in their folder name, while u shares nothing with them
  // beyond "/srv/". The first two are the colliding pair and u is the control.
  const auto a = base("/srv/Dados com espaço/a.fdb"), b = base("/srv/Dados com espaço/b.fdb"),
             u = base("/srv/u.fdb");
  const auto nomes = NomesArquivosBackup({a, b, u});
  ASSERT_EQ(nomes.size(), 3u);
  EXPECT_NE(nomes[0], nomes[1]);
  EXPECT_EQ(nomes[2], "_srv_u.FBK") << "a unique name stays as it was";
  // The colliding names keep the readable start "_srv_Dados_" and the ".FBK" ending, so what tells
  // them apart has to sit between the two.
  EXPECT_EQ(nomes[0].rfind("_srv_Dados_", 0), 0u) << nomes[0];
  EXPECT_TRUE(nutil::TerminaCom(nomes[0], ".FBK")) << nomes[0];
  // The same entry keeps its name whatever the order of the entries.
  const auto invertidos = NomesArquivosBackup({u, b, a});
  // b is in the middle of both lists, while a moves from index 0 to index 2. A suffix made from
  // the position in the list would fail on a.
  EXPECT_EQ(invertidos[1], nomes[1]);
  EXPECT_EQ(invertidos[2], nomes[0]);
  // The same database twice still writes two files.
  const auto duas = NomesArquivosBackup({u, u});
  EXPECT_NE(duas[0], duas[1]);
}

// Runs the name collision through a whole backup. If both databases were given one file name, the
// second backup would replace the first and the archive would hold a single entry.
TEST_F(Execucao, DuasBasesNumaPastaComBrancoVaoAmbasParaOArquivo) {
  const fs::path a = raiz / "Dados com espaço" / "a.fdb", b = raiz / "Dados com espaço" / "b.fdb";
  CriarBase(a, false);
  CriarBase(b, false);
  tn.Job.Bases = {EntradaLocal(a), EntradaLocal(b)};
  TExecucao ex = Nova();
  EXPECT_EQ(ex.Executar(), TResultadoExecucao::Sucesso) << ex.TextoFalhas();
  auto nomes = NomesArquivosBackup(tn.Job.Bases);
  // The names are compared as a sorted list, so the order of the entries inside the archive plays
  // no part here.
  std::sort(nomes.begin(), nomes.end());
  EXPECT_EQ(NomesNoZip(raiz / "destino0" / "2109081530.zip"), nomes);
}

TEST_F(Execucao, LinhaDeDestinoVaziaParaAntesDeEscreverQualquerCoisa) {
  const fs::path base = raiz / "dados" / "d.fdb";
  CriarBase(base, false);
  tn.Job.Bases = {EntradaLocal(base)};
  Escrever(raiz / "fontes" / "a.txt", "alfa");
  tn.Job.PastasOrigem = (raiz / "fontes").string() + "/";
  const std::string d0 = (raiz / "destino0").string() + "/", d1 = (raiz / "destino1").string() + "/";
  struct {
    std::string destinos;
    const char* mensagem;
  } casos[] = {
      {"", "Nenhuma pasta de destino"},
      {"\r\n" + d1, "A linha 0 de \"Pastas Destinos Backup\" está vazia."},
      {d0 + "\r\n  \r\n" + d1, "A linha 1 de \"Pastas Destinos Backup\" está vazia."},
  };
  for (const auto& c : casos) {
    tn.Job.PastasDestino = c.destinos;
    TExecucao ex = Nova();
    try {
      // Executar must throw before its first write. Only TErroExecucao is caught, so an exception
      // of another type also fails the test. The message is compared by its start, since rfind(x,
      // 0) gives 0 only when the text begins with x.
      ex.Executar();
      ADD_FAILURE() << c.destinos;
    } catch (const TErroExecucao& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.mensagem, 0), 0u) << e.what();
    }
    // Even the valid destinations of the memo must not have been created, so the check of all
    // lines has to come before work on the first one.
    EXPECT_FALSE(fs::exists(raiz / "destino0")) << c.destinos;
    EXPECT_FALSE(fs::exists(raiz / "destino1")) << c.destinos;
    // The working folder is "Firebird" under the destination. With an empty destination that path
    // would become "/Firebird", at the root of the file system.
    EXPECT_FALSE(fs::exists("/Firebird"));
  }
}

// "Deletar backup da primeira linha do destino" deletes an archive only once a complete copy
// exists elsewhere.
TEST_F(Execucao, ApagarLocalSoComOutraCopiaCompleta) {
  Escrever(raiz / "fontes" / "a.txt", "alfa");
  // No folder can be created below a regular file, so "bloqueio/sub" fails as a destination for
  // every user. Taking away permissions would not stop a test that runs as root.
  Escrever(raiz / "bloqueio", "um arquivo no lugar da pasta");
  tn.Job.PastasOrigem = (raiz / "fontes").string() + "/";
  tn.Job.ApagarLocais = true;
  const std::string d0 = (raiz / "d0").string() + "/";
  struct {
    std::string outras;  // destination lines after the first
    bool apagado;
  } casos[] = {
      {"", false},
      {"\r\n" + (raiz / "bloqueio" / "sub").string() + "/", false},
      {"\r\n" + (raiz / "bloqueio" / "sub").string() + "/\r\n" + (raiz / "d2").string() + "/", true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.outras);
    // The clock is fixed, so an archive left by the case before would have the same name and could
    // satisfy the exists() check below.
    fs::remove_all(raiz / "d0");
    tn.Job.PastasDestino = d0 + c.outras;
    ui.transcricao.clear();
    TExecucao ex = Nova();
    // The first case has no failed copy at all. Its failure is the "Não apagado" line itself: a
    // deletion that was asked for and not carried out counts against the run.
    EXPECT_EQ(ex.Executar(), TResultadoExecucao::ComFalhas) << "a failed or missing copy is a failure";
    EXPECT_EQ(fs::exists(raiz / "d0" / "2109081530.zip"), !c.apagado);
    // The kept archive has to be named in the failures, and the line must be absent when the
    // archive was deleted. Both checks follow the same flag.
    const bool linha = ex.TextoFalhas().find("Não apagado: " + d0 + "2109081530.zip") != std::string::npos;
    EXPECT_EQ(linha, !c.apagado) << ex.TextoFalhas();
  }
}

// A copy to a full disk leaves no truncated archive and keeps the copy that was there.
TEST_F(Execucao, CopiaParaDiscoCheioMantemACopiaAnterior) {
  const fs::path cheio = raiz / "cheio";
  const Montagem disco(cheio.string(), "1m");
  if (!disco.Ok()) GTEST_SKIP() << "a small file system needs root and mount";
  std::mt19937 gerador(3);
  // Three MiB of random bytes do not compress, so the second archive cannot fit the 1 MiB file
  // system. The fixed seed makes the data the same on each run.
  std::string dados(3 << 20, '\0');
  for (auto& c : dados) c = static_cast<char>(gerador());
  // The earlier copy: the same archive name, written by this job (it may be replaced).
  tn.CaminhoJob = (raiz / "job.vqx").string();
  Escrever(raiz / "fontes" / "pequeno.txt", "a copia anterior");
  tn.Job.PastasOrigem = (raiz / "fontes").string() + "/";
  tn.Job.PastasDestino = (raiz / "destino0").string() + "/\r\n" + cheio.string() + "/";
  // The first run puts a small archive in both folders. The second run, with the same clock, then
  // has to replace that archive on the full disk.
  ASSERT_EQ(Nova().Executar(), TResultadoExecucao::Sucesso);
  const std::string anterior = Ler(cheio / "2109081530.zip");
  Escrever(raiz / "fontes" / "grande.bin", dados);
  TExecucao ex = Nova();
  EXPECT_EQ(ex.Executar(), TResultadoExecucao::ComFalhas);
  // The number in brackets is the destination line counted from 0, so the second line is [1]. The
  // text after "(" is not compared, since it depends on the system's message.
  EXPECT_EQ(ex.TextoFalhas().rfind("Não Copiado: [1]" + cheio.string() + "/2109081530.zip (", 0), 0u)
      << ex.TextoFalhas();
  // Comparing the bytes, and not just that the file exists, shows that the copy did not write over
  // the earlier archive before it knew the new one would fit.
  EXPECT_EQ(Ler(cheio / "2109081530.zip"), anterior);
  // Listing the whole folder also catches a half-written file left under some temporary name.
  std::vector<std::string> resto;
  for (const auto& e : fs::directory_iterator(cheio)) resto.push_back(e.path().filename().string());
  EXPECT_EQ(resto, std::vector<std::string>{"2109081530.zip"});
}

// A working folder that fills up during the test restore: the backup is archived, the test is
// said not to be made (a warning, no failure), and nothing of the scratch database is left.
TEST_F(Execucao, DiscoCheioDuranteOTesteDeRestauro) {
  const fs::path cheio = raiz / "cheio";
  // The size has to lie between two needs: 600k holds the backup and its archive, but not the
  // restored database beside them. A change in the size of the test database can make this number
  // wrong.
  const Montagem disco(cheio.string(), "600k");
  if (!disco.Ok()) GTEST_SKIP() << "a small file system needs root and mount";
  const fs::path base = raiz / "dados" / "b.fdb";
  CriarBase(base, false);
  tn.Job.Bases = {EntradaLocal(base)};
  tn.Job.PastasDestino = cheio.string() + "/";
  tn.Job.TestarBackups = true;
  TExecucao ex = Nova();
  EXPECT_EQ(ex.Executar(), TResultadoExecucao::Sucesso) << ex.TextoFalhas();
  ASSERT_EQ(ex.TestesRestauro.size(), 1u);
  // NaoFeito is a state apart from a failed test: a full disk says nothing about the quality of
  // the backup, so the run still ends in Sucesso and only the summary mentions it.
  EXPECT_EQ(ex.TestesRestauro[0].Estado, TEstadoTeste::NaoFeito);
  EXPECT_NE(ex.Resumo().find(": backup não testado: o disco ficou cheio durante o teste"), std::string::npos)
      << ex.Resumo();
  EXPECT_EQ(NomesNoZip(cheio / "2109081530.zip"), std::vector<std::string>{NomeArquivoBackup(base.string())});
  // The scratch database is made in the working folder under a name ending in ".fdb", so no file
  // with that extension may be left there.
  for (const auto& e : fs::directory_iterator(cheio / "Firebird"))
    EXPECT_NE(e.path().extension(), ".fdb") << e.path();
}

// The retry question is asked only in an interactive run and only for failed copies; what it
// cannot mend keeps the run's failures.
TEST_F(Execucao, RepeticaoSoInterativaESoDeCopias) {
  Escrever(raiz / "fontes" / "a.txt", "alfa");
  Escrever(raiz / "bloqueio", "um arquivo no lugar da pasta");
  tn.Job.PastasOrigem = (raiz / "fontes").string() + "/";
  const std::string copia = "\r\n" + (raiz / "bloqueio" / "sub").string() + "/";
  struct {
    bool automatico;
    bool copiaFalha;
    bool email;  // a step whose failure no copy mends
    int perguntas;
  } casos[] = {{true, true, false, 0}, {false, true, false, 2}, {false, false, true, 0}};
  for (const auto& c : casos) {
    tn.Job.PastasDestino = (raiz / "destino0").string() + "/" + (c.copiaFalha ? copia : "");
    tn.Job.EnviarPorEmail = c.email;
    tn.ModoAutomatico = c.automatico;
    ui.transcricao.clear();
    // One answer per case. The queue is used up as questions are asked, so it has to be filled
    // again on each pass.
    ui.respostasSimNao = {true};
    TExecucao ex = Nova();
    EXPECT_EQ(ex.Executar(), TResultadoExecucao::ComFalhas);
    EXPECT_EQ(ui.Contar("SimNao: "), c.perguntas) << ex.TextoFalhas();
    if (c.perguntas) {
      EXPECT_EQ(ui.Contar("SimNao: Não Copiado: [1]"), c.perguntas);
    }
    // Answering "no" ends the questions but must not clear the list of failures.
    EXPECT_FALSE(ex.TextoFalhas().empty());
  }
}

// The ZIP archive cannot be written: the earlier archive of that name stays, the database
// backup stays in the working folder and a failure notice says so.
TEST_F(Execucao, ArquivoQueFalhaDeixaOAntigoEOsBackups) {
  const fs::path base = raiz / "dados" / "produto.fdb";
  // Without the second argument the database gets the notice tables that are read below. With
  // false it has none.
  CriarBase(base);
  tn.Job.Bases = {EntradaLocal(base)};
  tn.ModoAutomatico = true;
  const fs::path zip = raiz / "destino0" / "2109081530.zip";
  Escrever(zip, "o arquivo de ontem");
  // A folder that is not empty takes the place of the temporary archive, so the archive can be
  // neither created there nor put in its place by a simple delete.
  Escrever(NomeTemporario(zip.string()) + "/ocupado", "uma pasta no caminho do arquivo temporário");
  TExecucao ex = Nova();
  EXPECT_EQ(ex.Executar(), TResultadoExecucao::ComFalhas);
  EXPECT_EQ(Ler(zip), "o arquivo de ontem");
  // On success the backup is deleted after it is archived. Here it is the only copy of the
  // database's data that the run made, so it must survive.
  EXPECT_TRUE(fs::exists(raiz / "destino0" / "Firebird" / NomeArquivoBackup(base.string())));
  EXPECT_NE(
      ex.TextoFalhas().find("os backups das bases ficaram em " + (raiz / "destino0").string() + "/Firebird/"),
      std::string::npos)
      << ex.TextoFalhas();
  nutil::TFbConexao c(Local(base));
  auto linhas = c.Consultar("select ASSUNTO from KRDAVISO order by NUMEROKRDAVISO");
  // The first notice tells of the backup, which did succeed, and the second of the archive that
  // failed afterwards. The order by the notice number is what makes linhas[1] the later one.
  ASSERT_EQ(linhas.size(), 2u);
  EXPECT_EQ(std::get<std::string>(linhas[1][0]), "Falha ao realizar o backup Automático");
}

TEST_F(Execucao, ConjuntosPelasLinhasDeSublinhado) {
  struct Caso {
    const char* memo;
    int bases;
    std::vector<std::string> nomes;  // archive of each surviving set
    std::vector<size_t> itens;
  } casos[] = {
      {"/u/\r\n_Usuario\r\n/f/\r\n_Fotos", 1, {"2109081530_Usuario.zip", "2109081530_Fotos.zip"}, {2, 1}},
      {"/u/\r\n/f/", 0, {"2109081530.zip"}, {2}},
      {"_a\r\n_b", 2, {"2109081530_a.zip"}, {2}},
      {"/u/\r\n_Fotos;fotos da empresa", 0, {"2109081530_Fotos.zip"}, {1}},
      {"", 1, {"2109081530.zip"}, {1}},
  };
  for (const auto& c : casos) {
    tn.Job.PastasOrigem = c.memo;
    TExecucao ex = Nova();
    // MontarConjuntos expects a list that already has one set, holding the database backups. The
    // source lines are added to that set until the first "_" line closes it.
    TListaConjuntos conjuntos(1);
    for (int i = 0; i < c.bases; ++i)
      conjuntos[0].BackupItems.push_back(ItemDaLinha("/b/base" + std::to_string(i) + ".FBK"));
    ex.MontarConjuntos(conjuntos);
    // MontarConjuntos can leave sets with no items, such as the one "_b" names, so these are
    // dropped before the sets are counted.
    std::erase_if(conjuntos, [](const TBackupFile& s) { return s.BackupItems.empty(); });
    ASSERT_EQ(conjuntos.size(), c.nomes.size()) << c.memo;
    for (size_t i = 0; i < conjuntos.size(); ++i) {
      EXPECT_EQ(conjuntos[i].FileBackup, std::vector<std::string>{c.nomes[i]}) << c.memo;
      EXPECT_EQ(conjuntos[i].BackupItems.size(), c.itens[i]) << c.memo;
    }
  }
}

TEST_F(Execucao, RunCompletoComBaseLocalFontesCopiasERepeticao) {
  const fs::path base = raiz / "dados" / "corvane.fdb";
  CriarBase(base);
  Escrever(raiz / "fontes" / "a.txt", "alfa");
  // The file in a subfolder with an accented name checks that the archive keeps the relative path
  // and writes the name in a form the readers understand.
  Escrever(raiz / "fontes" / "docs" / "ação.txt", std::string(100000, 'x'));
  Escrever(raiz / "fontes" / "lixo.tmp", "fora");
  Escrever(raiz / "fontes" / "Temp" / "t.txt", "fora");
  Escrever(raiz / "bloqueio", "um arquivo no lugar da pasta");
  // The embedded engine does not check the password, so any text works here. The test against the
  // server shows the opposite.
  tn.Job.Bases = {Entrada("", "", base.string(), "SYSDBA", "qualquer")};
  tn.Job.PastasOrigem = (raiz / "fontes").string() + "/\r\n\r\n";
  tn.Job.MascarasExclusao = "*.tmp\r\n*Temp*\r\n";
  // Each line has its own part: the first lacks the trailing "/" that the run must add, the second
  // is a plain good copy, and the third fails because "bloqueio" is a file.
  tn.Job.PastasDestino = (raiz / "destino0").string() + "\r\n" + (raiz / "destino1").string() + "/\r\n" +
                         (raiz / "bloqueio" / "sub").string() + "/";
  ui.respostasSimNao = {true};  // retry once (still failing), then the empty queue answers No
  TExecucao ex = Nova();
  EXPECT_EQ(ex.Executar(), TResultadoExecucao::ComFalhas);

  const fs::path zip = raiz / "destino0" / "2109081530.zip";
  ASSERT_TRUE(fs::exists(zip));
  EXPECT_TRUE(fs::exists(raiz / "destino1" / "2109081530.zip"));
  // Two independent readers check the archive, so an error that one of them tolerates can still be
  // caught by the other.
  EXPECT_EQ(Rodar("unzip -tq " + Citar(zip.string())).codigo, 0);
  EXPECT_EQ(Rodar("7zz t " + Citar(zip.string())).codigo, 0);
  const std::string nomeBackup = NomeArquivoBackup(base.string());
  // The names are relative to the source folder, without "fontes/". "lixo.tmp" and all of "Temp"
  // are absent because of the two exclusion masks.
  EXPECT_EQ(NomesNoZip(zip), (std::vector<std::string>{nomeBackup, "a.txt", "docs/ação.txt"}));
  // The job was edited by the run: the destination got its trailing "/", the empty source
  // line went away.
  EXPECT_TRUE(tn.Alterado);
  EXPECT_EQ(tn.Job.PastasOrigem, (raiz / "fontes").string() + "/");
  EXPECT_EQ(tn.Job.PastasDestino.substr(0, (raiz / "destino0").string().size() + 1),
            (raiz / "destino0").string() + "/");
  // The database backup went into the archive and was deleted; its log stays.
  EXPECT_FALSE(fs::exists(raiz / "destino0" / "Firebird" / nomeBackup));
  EXPECT_TRUE(fs::exists(raiz / "destino0" / "Firebird" / (nomeBackup + ".log")));
  // The failed copy to line 2 was listed, retried once and listed again.
  ASSERT_EQ(ui.Contar("SimNao: Não Copiado: [2]"), 2);
  EXPECT_EQ(ex.TextoFalhas().rfind(
                "Não Copiado: [2]" + (raiz / "bloqueio" / "sub").string() + "/2109081530.zip", 0),
            0u)
      << ex.TextoFalhas();
  EXPECT_EQ(ex.Resumo().rfind("Backup Finalizado! Com ", 0), 0u);
}

TEST_F(Execucao, ArquivoApagadoDaPrimeiraPastaENadaMaisFalhou) {
  Escrever(raiz / "fontes" / "a.txt", "alfa");
  tn.Job.PastasOrigem = (raiz / "fontes").string() + "/";
  tn.Job.PastasDestino = (raiz / "d0").string() + "/\r\n" + (raiz / "d1").string() + "/";
  tn.Job.ApagarLocais = true;
  tn.Job.SenhaCompactacao = "senha ção";
  // The traditional cipher is chosen because Info-ZIP's unzip, used below to check the password,
  // cannot read AES entries.
  tn.Job.CifraZip = "Tradicional";
  TExecucao ex = Nova();
  EXPECT_EQ(ex.Executar(), TResultadoExecucao::Sucesso);
  EXPECT_FALSE(fs::exists(raiz / "d0" / "2109081530.zip"));
  const fs::path copia = raiz / "d1" / "2109081530.zip";
  ASSERT_TRUE(fs::exists(copia));
  // Encrypted with the password's Windows-1252 bytes.
  EXPECT_NE(Rodar("unzip -tq -P errada " + Citar(copia.string())).codigo, 0);
  // The shell's printf turns octal 347 and 343 into the bytes E7 and E3, which are "ç" and "ã" in
  // Windows-1252. Passing the text directly would send two UTF-8 bytes for each letter.
  EXPECT_EQ(Rodar("unzip -tq -P \"$(printf 'senha \\347\\343o')\" " + Citar(copia.string())).codigo, 0);
  // No question and no message box: a run without failures must not stop for the user.
  EXPECT_TRUE(ui.transcricao.empty());
}

TEST_F(Execucao, AutomaticoTresBasesComASegundaFalhando) {
  const fs::path produto = raiz / "dados" / "produto.fdb";
  const fs::path outra = raiz / "dados" / "outra.fdb";
  CriarBase(produto);
  CriarBase(outra, false);
  // The failing entry is in the middle on purpose: the third shows that an automatic run carries
  // on after a failure. Only produto has the notice tables.
  tn.Job.Bases = {EntradaLocal(produto), EntradaLocal(raiz / "nao" / "existe.fdb"), EntradaLocal(outra)};
  tn.ModoAutomatico = true;
  TExecucao ex = Nova();
  // BackupFirebird is called without Executar, so the destination folder has to be put into the
  // context by hand.
  ex.Contexto().DirDestino = (raiz / "destino0").string() + "/";
  std::vector<std::string> caminhos = ex.BackupFirebird();
  // The failed entry's backup goes into no archive.
  ASSERT_EQ(caminhos.size(), 2u);
  EXPECT_TRUE(fs::exists(caminhos[0]));
  EXPECT_TRUE(fs::exists(caminhos[1]));
  // The result has no gap for the failed entry: index 1 is the backup of the third database. A
  // caller must not use a position in this list as an index into Job.Bases.
  EXPECT_EQ(fs::path(caminhos[1]).filename().string(), NomeArquivoBackup(outra.string()));
  EXPECT_TRUE(ex.FalhaEmEntrada);

  nutil::TFbConexao c(Local(produto));
  auto linhas = c.Consultar("select NUMEROKRDAVISO, ASSUNTO, TEXTOAVISO from KRDAVISO order by 1");
  // All three notices, including those about the other two entries, are in the first entry's
  // database.
  ASSERT_EQ(linhas.size(), 3u);
  EXPECT_EQ(std::get<std::string>(linhas[0][1]), "Backup realizado com sucesso");
  EXPECT_EQ(std::get<std::string>(linhas[1][1]), "Falha ao realizar o backup Automático");
  EXPECT_NE(std::get<std::string>(linhas[1][2]).find("Backup:\r\nError cod: "), std::string::npos);
  // gbak's own reason, from its log.
  EXPECT_NE(std::get<std::string>(linhas[1][2]).find("gbak: ERROR:"), std::string::npos);
  // The notice quotes the error at length, so it is checked that the command line's password
  // option did not come along with it.
  EXPECT_EQ(std::get<std::string>(linhas[1][2]).find("-PAS"), std::string::npos);
  EXPECT_EQ(std::get<std::string>(linhas[2][1]), "Backup realizado com sucesso");
  EXPECT_EQ(std::get<int64_t>(linhas[2][0]), 3);
  // Two administrators: two recipient rows for every notice, dated at the scale's zero.
  EXPECT_EQ(ContarLinhas(c, "select count(*) from KRDAVISODESTIN"), 6);
  EXPECT_EQ(
      ContarLinhas(c, "select count(*) from KRDAVISODESTIN where DATAHORA = timestamp '1899-12-30 00:00:00'"),
      6);
  // The password went back into hiding after each notice.
  EXPECT_TRUE(tn.Job.Bases[0].Mascarada());
}

TEST_F(Execucao, AvisoQueNaoPodeSerGravadoNaoCustaOBackup) {
  const fs::path base = raiz / "dados" / "semtabelas.fdb";
  CriarBase(base, false);
  tn.Job.Bases = {EntradaLocal(base)};
  tn.ModoAutomatico = true;
  TExecucao ex = Nova();
  // The run counts as failed although the backup is good, because the notice could not be written.
  // The archive checked below shows that nothing else was given up for it.
  EXPECT_EQ(ex.Executar(), TResultadoExecucao::ComFalhas);
  EXPECT_EQ(ex.TextoFalhas().rfind(
                "Aviso não gravado em " + base.string() + " (Backup realizado com sucesso): ", 0),
            0u)
      << ex.TextoFalhas();
  EXPECT_EQ(NomesNoZip(raiz / "destino0" / "2109081530.zip"),
            std::vector<std::string>{NomeArquivoBackup(base.string())});
}

TEST_F(Execucao, FalhaInterativaParaORunNaPrimeiraBase) {
  const fs::path boa = raiz / "dados" / "boa.fdb";
  CriarBase(boa, false);
  // The order matters: the bad entry comes first, so a backup of "boa" would prove that the run
  // went on after the error.
  tn.Job.Bases = {Entrada("", "", (raiz / "nao" / "existe.fdb").string(), "SYSDBA", "segredo"),
                  EntradaLocal(boa)};
  tn.Job.PastasOrigem = (raiz / "fontes").string() + "/";
  TExecucao ex = Nova();
  try {
    ex.Executar();
    FAIL() << "the run should stop";
  } catch (const std::exception& e) {
    std::string m = e.what();
    // The number after "Error cod:" is 1 here, where gbak ran and failed. The test after this one
    // expects -2 when gbak cannot be found at all.
    EXPECT_EQ(m.rfind("Backup:\r\nError cod: 1\r\n", 0), 0u) << m;
    EXPECT_NE(m.find("gbak: ERROR:"), std::string::npos) << m;
    // The error text is shown to the user and includes gbak's own output, so the password from the
    // entry must not turn up in it.
    EXPECT_EQ(m.find("segredo"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(raiz / "destino0" / "Firebird" / NomeArquivoBackup(boa.string())));
  EXPECT_FALSE(fs::exists(raiz / "destino0" / "2109081530.zip"));
}

TEST_F(Execucao, GbakAusenteDaMenosDoisENaoEncontrado) {
  const fs::path base = raiz / "dados" / "b.fdb";
  CriarBase(base, false);
  tn.Job.Bases = {EntradaLocal(base)};
  // PATH belongs to the whole process. The old value is kept and put back before any check, and
  // the exception is only noted in m, so that later tests can still find their programs.
  std::string path = plataforma::VariavelAmbiente("PATH");
  ::setenv("PATH", (raiz / "vazio").string().c_str(), 1);
  TExecucao ex = Nova();
  std::string m;
  try {
    ex.Executar();
  } catch (const std::exception& e) {
    m = e.what();
  }
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(m.rfind("Backup:\r\nError cod: -2\r\n", 0), 0u) << m;
  EXPECT_TRUE(nutil::TerminaCom(m, "gbak não Encontrado.")) << m;
}

// The gbak beside the program (the folder of the session's settings) comes before the
// installation's: a stand-in there notes each call and hands it to the real one.
TEST_F(Execucao, GbakDaPastaDoProgramaVemPrimeiro) {
  const fs::path base = raiz / "dados" / "g.fdb";
  CriarBase(base, false);
  const fs::path proprio = raiz / "programa" / "gbak";
  // The script appends its arguments to "chamadas" in its own folder, then replaces itself with
  // the real gbak. Because of exec, the exit code and the streams are gbak's own, and the backup
  // works as usual.
  Escrever(proprio.string(), "#!/bin/sh\necho \"$@\" >> \"$(dirname \"$0\")/chamadas\"\nexec " +
                                 plataforma::LocalizarPrograma("gbak") + " \"$@\"\n");
  // A written file is not executable by default, and without the execute bit the system would
  // refuse to start the script.
  fs::permissions(proprio, fs::perms::owner_all);
  tn.Job.Bases = {Entrada("", "", base.string(), "SYSDBA", "x")};
  dirDestino = (raiz / "destino0").string() + "/";
  TExecucao ex = Nova();
  ASSERT_EQ(ex.BackupFirebird().size(), 1u) << ex.TextoFalhas();
  EXPECT_NE(Ler(raiz / "programa" / "chamadas").find(base.string()), std::string::npos);
}

TEST_F(Execucao, RestauraEDepoisFalhaVoltandoABase) {
  const fs::path base = raiz / "dados" / "corvane.fdb";
  CriarBase(base);
  tn.Job.Bases = {EntradaLocal(base)};
  tn.Job.RestaurarAposBackup = true;
  tn.ModoAutomatico = true;
  dirDestino = (raiz / "destino0").string() + "/";
  TExecucao ex = Nova();
  auto caminhos = ex.BackupFirebird();
  ASSERT_EQ(caminhos.size(), 1u);
  EXPECT_FALSE(ex.FalhaEmEntrada);
  EXPECT_TRUE(fs::exists(base));
  // The database is moved to its "velho" name during the restore. After a success that file has to
  // be gone, or it would be in the way of the next one.
  EXPECT_FALSE(fs::exists(raiz / "dados" / "corvanevelho.fdb"));
  {
    // The inner block closes this connection before Restaurar is called below. A database held
    // open is refused, and the test would then see the wrong failure.
    nutil::TFbConexao c(Local(base));
    EXPECT_EQ(ContarLinhas(c, "select count(*) from dados"), 50);
    // This notice cannot come from the backup, which was made before it. Finding it here shows
    // that it was written into the restored database after the exchange.
    EXPECT_EQ(
        ContarLinhas(
            c, "select count(*) from KRDAVISO where ASSUNTO = 'Backup e restauração realizados com sucesso'"),
        1);
  }
  // A backup file that is no backup: gbak fails, the database is back at its own path.
  Escrever(raiz / "lixo.fbk", std::string(4096, 'z'));
  uintmax_t tamanho = fs::file_size(base);
  // In the automatic run a failed restore is reported by the return value and a notice. The
  // interactive test that follows expects exceptions instead.
  EXPECT_FALSE(ex.Restaurar(0, (raiz / "lixo.fbk").string()));
  EXPECT_TRUE(fs::exists(base));
  // The same size as before points to the old database having been moved back, and not to a partly
  // restored one left under its name.
  EXPECT_EQ(fs::file_size(base), tamanho);
  EXPECT_FALSE(fs::exists(raiz / "dados" / "corvanevelho.fdb"));
  nutil::TFbConexao c(Local(base));
  EXPECT_EQ(ContarLinhas(
                c, "select count(*) from KRDAVISO where ASSUNTO = 'Falha ao realizar o Restore Automático'"),
            1);
}

TEST_F(Execucao, RestauroInterativoRecusaBaseEmUsoEAliasESemFdb) {
  const fs::path base = raiz / "dados" / "aberta.fdb";
  CriarBase(base, false);
  // The content does not matter, because each refusal has to come before gbak reads the file.
  Escrever(raiz / "x.fbk", "nao importa");
  tn.Job.Bases = {EntradaLocal(base)};
  {
    nutil::TFbConexao aberta(Local(base));  // the engine holds the file
    TExecucao ex = Nova();
    try {
      ex.Restaurar(0, (raiz / "x.fbk").string());
      FAIL();
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("em uso"), std::string::npos) << e.what();
    }
    // A refusal must leave the folder as it was: the database under its own name and no "velho"
    // file beside it.
    EXPECT_TRUE(fs::exists(base));
    EXPECT_FALSE(fs::exists(raiz / "dados" / "abertavelho.fdb"));
  }
  // "Corvane" is an alias and gives no file path to move. The ".gdb" path has no separate "velho"
  // name. Neither can be put aside before a restore, so both have to be refused.
  for (const std::string& nome :
       std::vector<std::string>{"Corvane", (raiz / "dados" / "base.gdb").string()}) {
    // The ".gdb" file is created so that the refusal comes from its extension and not from a file
    // that does not exist.
    if (nome != "Corvane") Escrever(nome, "gdb");
    tn.Job.Bases = {Entrada("", "", nome, "SYSDBA", "x")};
    TExecucao ex = Nova();
    EXPECT_THROW(ex.Restaurar(0, (raiz / "x.fbk").string()), std::exception) << nome;
  }
  EXPECT_TRUE(fs::exists(raiz / "dados" / "base.gdb"));
}

TEST_F(Execucao, ChaveDePausaMostraDuasCaixasComASenhaMascarada) {
  const fs::path base = raiz / "dados" / "p.fdb";
  CriarBase(base, false);
  // The presence of this file beside the program is the switch, and it is empty. The name has to
  // be spelled exactly as it is here.
  Escrever(raiz / "programa" / "CorvaneBakcup.pausado", "");
  tn.Job.Bases = {Entrada("", "", base.string(), "SYSDBA", "segredo")};
  tn.Job.RestaurarAposBackup = true;
  dirDestino = (raiz / "destino0").string() + "/";
  TExecucao ex = Nova();
  ex.BackupFirebird();
  // Exactly two boxes, in order: first the name the old database will get, then the gbak command
  // with the password masked.
  ASSERT_EQ(ui.Contar("Mensagem: "), 2);
  EXPECT_EQ(ui.transcricao[0], "Mensagem: Criar Base velha " + (raiz / "dados" / "pvelho.fdb").string());
  EXPECT_NE(ui.transcricao[1].find("-PAS ******* "), std::string::npos) << ui.transcricao[1];
  EXPECT_EQ(ui.transcricao[1].find("segredo"), std::string::npos);
}

TEST_F(Execucao, BaseRemotaPeloServidorDeTeste) {
  Servidor s = ServidorDeTeste();
  if (s.porta.empty()) GTEST_SKIP() << "the test server is started by tests/run";
  // The process number in the name keeps two test runs that share one server from using the same
  // file.
  const std::string caminho = s.pasta + "/run-remoto-" + std::to_string(::getpid()) + ".fdb";
  CriarBaseNoServidor(s, caminho);
  const fs::path local = raiz / "dados" / "local.fdb";
  CriarBase(local, false);
  tn.Job.Bases = {EntradaLocal(local), Entrada(s.host, s.porta, caminho, s.usuario, s.senha)};
  dirDestino = (raiz / "destino0").string() + "/";
  TExecucao ex = Nova();
  auto caminhos = ex.BackupFirebird();
  ASSERT_EQ(caminhos.size(), 2u);
  EXPECT_GT(fs::file_size(caminhos[1]), 0u);
  // For a remote entry the name is built from "host/port:path", so equal paths on two servers do
  // not give the same backup name.
  EXPECT_EQ(fs::path(caminhos[1]).filename().string(),
            NomeArquivoBackup(s.host + "/" + s.porta + ":" + caminho));
  // While the server holds the database open, a restore refuses to move it aside.
  {
    nutil::TFbConexao aberta(ParametrosNoServidor(s, caminho));
    // The same file is now given without host and port, as a local database. The server still has
    // it open through the connection above, and Restaurar has to notice that without being told of
    // the server.
    tn.Job.Bases = {Entrada("", "", caminho, s.usuario, s.senha)};
    TExecucao ex3 = Nova();
    EXPECT_THROW(ex3.Restaurar(0, caminhos[1]), TErroExecucao);
    EXPECT_TRUE(fs::exists(caminho));
    EXPECT_FALSE(fs::exists(CaminhoBaseVelha(caminho)));
  }
  // The password matters on the server: a wrong one fails the backup.
  tn.Job.Bases = {Entrada(s.host, s.porta, caminho, s.usuario, "errada")};
  TExecucao ex2 = Nova();
  EXPECT_THROW(ex2.BackupFirebird(), TErroExecucao);
  // The file was created in the server's folder and not under raiz, so the test deletes it itself.
  fs::remove(caminho);
}

TEST_F(Execucao, LinhasDeComandoComCaminhosComBrancos) {
  const fs::path pasta = raiz / "pasta com branco";
  fs::create_directories(pasta);
  fs::copy_file("/usr/bin/touch", pasta / "meu touch");
  // Four lines: a quoted program path with one plain and one quoted argument, an empty line, a
  // program that does not exist, and a plain command. The last must still run after the two before
  // it.
  tn.Job.LinhasComando = "\"" + (pasta / "meu touch").string() + "\" feito.txt \"outro nome.txt\"\r\n\r\n" +
                         (raiz / "nao-existe").string() + " x\r\n" + "/usr/bin/touch " +
                         (raiz / "segundo.txt").string();
  TExecucao ex = Nova();
  ex.ExecutarLinhasComando();
  EXPECT_TRUE(fs::exists(pasta / "feito.txt"));  // it ran in its own folder
  EXPECT_TRUE(fs::exists(pasta / "outro nome.txt"));
  EXPECT_TRUE(fs::exists(raiz / "segundo.txt"));
}

TEST_F(Execucao, SeteZipAusenteParaDepoisDosBackups) {
  const fs::path base = raiz / "dados" / "s.fdb";
  CriarBase(base, false);
  tn.Job.Bases = {EntradaLocal(base)};
  tn.Job.Usar7Zip = true;
  TPassosExternos passos;
  // An empty path means that 7-Zip was not found. Replacing this step gives the same result on
  // machines that have it installed.
  passos.Localizar7Zip = [] { return std::string(); };
  // The object is made directly because Nova() does not take the external steps. It therefore has
  // no fixed clock, and the test does not look for an archive by name.
  TExecucao ex(tn, passos);
  try {
    ex.Executar();
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "7z não encontrado.");
  }
  // The error comes only after the database backup is complete, and that backup stays in the
  // working folder for the user.
  EXPECT_TRUE(fs::exists(raiz / "destino0" / "Firebird" / NomeArquivoBackup(base.string())));
}

TEST_F(Execucao, ResumoSomaKbTruncados) {
  dirDestino = (raiz / "d").string() + "/";
  Escrever(raiz / "d" / "a.zip", std::string(1536, 'a'));
  Escrever(raiz / "d" / "b.zip", std::string(1023, 'b'));
  TListaConjuntos c(1);
  Escrever(raiz / "d" / "antigo.zip", std::string(4096, 'c'));
  // Each file is cut to whole kb before adding: 1536 bytes give 1 and 1023 give 0, so the total is
  // 1.00. Adding the bytes first would give 2559, about 2.5 kb. "falta.zip" does not exist and
  // adds nothing, and "antigo.zip" would add 4 if it were counted.
  c[0].FileBackup = {"a.zip", "b.zip", "falta.zip", "antigo.zip"};
  TExecucao ex = Nova();
  // Only what this run wrote counts; "antigo.zip" is an earlier file it did not replace.
  for (const char* n : {"a.zip", "b.zip", "falta.zip"}) ex.MarcarPronto(n);
  nutil::TCronometro cr;
  nutil::IniciarCronometro(cr);
  EXPECT_EQ(ex.MostrarResumo(c, cr).rfind("Backup Finalizado! Com 1.00 kb Em 00:00:00,", 0), 0u);
}

// The first set's archive is written while gbak works: a command line of the job (it runs
// after the backups, before the archiving step) finds that archive already under way, and the
// archive written in the end holds the very bytes of the backup file, then the sources, read
// back by unzip and 7-Zip; with a password and with volumes as well.
TEST_F(Execucao, ArquivoEscritoEnquantoOGbakTrabalhaGuardaOsMesmosBytes) {
  struct Caso {
    const char* nome;
    const char* senha;
    const char* cifra;  // ComboCriptografia
    // The limit of 1 GiB keeps the first case in a single file. With 256 KiB the archive has to be
    // split, since the sources hold 600 KiB of random bytes that do not compress.
    uint64_t limiteVolume;
  } casos[] = {{"simples", "", "AES-256", 1073741824},
               {"senha AES e volumes", "s3nha", "AES-256", uint64_t{256} * 1024},
               {"senha tradicional e volumes", "s3nha", "Tradicional", uint64_t{256} * 1024}};
  const fs::path base = raiz / "dados" / "corvane.fdb";
  CriarBase(base);
  std::mt19937 gerador(11);
  std::string aleatorio(size_t{600} * 1024, '\0');
  for (auto& c : aleatorio) c = static_cast<char>(gerador());
  Escrever(raiz / "fontes" / "a.txt", "alfa");
  Escrever(raiz / "fontes" / "grande.bin", aleatorio);
  const std::string nomeBackup = NomeArquivoBackup(base.string());
  const fs::path backup = raiz / "destino0" / "Firebird" / nomeBackup;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(raiz / "destino0");
    fs::remove_all(raiz / "visto");
    fs::create_directories(raiz / "visto");
    tn.Job.Bases = {EntradaLocal(base)};
    tn.Job.PastasOrigem = (raiz / "fontes").string() + "/";
    tn.Job.SenhaCompactacao = c.senha;
    tn.Job.CifraZip = c.cifra;
    // The two cp commands save what is gone by the end of the run: the backup file, for the
    // comparison of bytes, and the unfinished archive. If that archive does not exist yet, cp
    // fails and "em-curso.zip" never appears.
    tn.Job.LinhasComando = "/bin/cp " + backup.string() + " " + (raiz / "visto" / "backup.fbk").string() +
                           "\r\n/bin/cp " + (raiz / "destino0" / ".Firebird.parcial.zip").string() + " " +
                           (raiz / "visto" / "em-curso.zip").string();
    TExecucao ex = Nova();
    ex.LimiteVolumeZip = c.limiteVolume;
    EXPECT_EQ(ex.Executar(), TResultadoExecucao::Sucesso) << ex.TextoFalhas();
    EXPECT_TRUE(fs::exists(raiz / "visto" / "em-curso.zip"))
        << "the archive was under way before the archiving step";
    ASSERT_TRUE(fs::exists(raiz / "visto" / "backup.fbk"));

    fs::path zip = raiz / "destino0" / "2109081530.zip";
    ASSERT_TRUE(fs::exists(zip));
    if (c.limiteVolume < 1073741824) {
      EXPECT_TRUE(fs::exists(raiz / "destino0" / "2109081530.z01"));
      const fs::path inteiro = raiz / "visto" / "inteiro.zip";
      // Info-ZIP's unzip does not read split archives, so zip joins the volumes into one file
      // first. 7-Zip tests the volumes as they are, and the checks after this block use the joined
      // file.
      ASSERT_EQ(Rodar("cd " + Citar((raiz / "destino0").string()) + " && zip -q -s 0 2109081530.zip --out " +
                      Citar(inteiro.string()))
                    .codigo,
                0);
      EXPECT_EQ(Rodar("7zz t -p" + Citar(c.senha) + " " + Citar(zip.string())).codigo, 0);
      zip = inteiro;
    }
    // Info-ZIP unzip knows the traditional cipher only; libarchive reads both.
    const bool aes = *c.senha && std::string(c.cifra) == "AES-256";
    const std::string senha = *c.senha ? " -P " + Citar(c.senha) : std::string();
    const std::string p7 = " -p" + Citar(c.senha);
    if (!aes) {
      EXPECT_EQ(Rodar("unzip -tq" + senha + " " + Citar(zip.string())).codigo, 0);
    }
    EXPECT_EQ(Rodar("7zz t" + p7 + " " + Citar(zip.string())).codigo, 0);
    if (*c.senha) {
      EXPECT_NE(Rodar("7zz t -perrada " + Citar(zip.string())).codigo, 0);
    }
    // The backup first, then the sources in the order of the folder's walk.
    auto nomes = Rodar("unzip -Z1 " + Citar(zip.string()));
    // The raw listing shows the order in which the entries are stored. It is checked apart from
    // the full list of names below.
    EXPECT_EQ(nomes.texto.rfind(nomeBackup + "\n", 0), 0u) << nomes.texto;
    EXPECT_EQ(NomesNoZip(zip), (std::vector<std::string>{nomeBackup, "a.txt", "grande.bin"}));
    const std::string extrair =
        aes ? "bsdtar -x --passphrase " + Citar(c.senha) + " -f " + Citar(zip.string()) + " " +
                  Citar(nomeBackup)
            : "unzip -q" + senha + " " + Citar(zip.string()) + " " + Citar(nomeBackup);
    ASSERT_EQ(Rodar("cd " + Citar((raiz / "visto").string()) + " && " + extrair).codigo, 0);
    // The comparison uses the copy saved by the job's command line, because the run has already
    // deleted the backup itself.
    EXPECT_EQ(Ler(raiz / "visto" / nomeBackup), Ler(raiz / "visto" / "backup.fbk"));
    EXPECT_GT(fs::file_size(raiz / "visto" / "backup.fbk"), 0u);
    // Nothing of the work is left: no pipe, no temporary archive, and the backup went.
    for (const auto& a : fs::recursive_directory_iterator(raiz / "destino0"))
      EXPECT_NE(a.path().filename().string()[0], '.') << a.path();
    EXPECT_FALSE(fs::exists(backup));
    // gbak's log names the backup file it made, as when gbak writes the file itself.
    const std::string log = Ler(backup.string() + ".log");
    // gbak's output passes through the run, so the name in its log has to be the backup's final
    // path. ".cano" must not appear there.
    EXPECT_NE(log.find("creating file " + backup.string()), std::string::npos) << log;
    EXPECT_EQ(log.find(".cano"), std::string::npos) << log;
  }
}

// A server on this machine backs the database up through its own backup service, and the
// status line says so; the archive holds the backup.
TEST_F(Execucao, ServidorDestaMaquinaPeloServicoDeBackup) {
  Servidor s = ServidorDeTeste();
  if (s.porta.empty()) GTEST_SKIP() << "the test server is started by tests/run";
  const std::string caminho = s.pasta + "/run-servico-" + std::to_string(::getpid()) + ".fdb";
  const nutil::TParametrosConexao p = teste::CriarBaseNoServidor(s, caminho, 30);
  {
    tn.Job.Bases = {Entrada(s.host, s.porta, caminho, s.usuario, s.senha)};
    TExecucao ex = Nova();
    EXPECT_EQ(ex.Executar(), TResultadoExecucao::Sucesso) << ex.TextoFalhas();
    // The status line is the only sign of the way taken: a plain gbak over the network would give
    // an equally good archive.
    EXPECT_NE(std::find(ui.status.begin(), ui.status.end(),
                        "GBAK: " + caminho + " (gbak pelo serviço do servidor)"),
              ui.status.end());
    const fs::path zip = raiz / "destino0" / "2109081530.zip";
    EXPECT_EQ(Rodar("unzip -tq " + Citar(zip.string())).codigo, 0);
    EXPECT_EQ(Rodar("7zz t " + Citar(zip.string())).codigo, 0);
    EXPECT_EQ(NomesNoZip(zip),
              std::vector<std::string>{NomeArquivoBackup(s.host + "/" + s.porta + ":" + caminho)});
    nutil::TFbConexao c(p);
    // The source database still has its 30 rows, so the backup by the service left it as it was.
    EXPECT_EQ(ContarLinhas(c, "select count(*) from t"), 30);
  }
  EXPECT_FALSE(fs::exists(CaminhoBaseVelha(caminho)));
  fs::remove(caminho);
}

// A test restore killed with SIGKILL leaves its scratch database: the next run removes those
// whose run no longer runs, and says so; one of a run still going stays.
TEST_F(Execucao, BaseDeTesteDeUmaExecucaoMortaEhApagada) {
  const fs::path firebird = raiz / "destino0" / "Firebird";
  // These process numbers are close to the top of a 32-bit integer, far above what Linux gives
  // out, so no running process can have them. In segunda the number is 2147483645. The "1" before
  // it is part of the name, and taking it for the process would keep the file, as process 1 is
  // always running.
  const std::string morta = ".teste-_srv_base-2147483646.fdb",
                    segunda = ".teste-_srv_base-1-2147483645.2.fdb",
                    // what a restore beside the backup writes before the database takes its name
      parcial = ".teste-_srv_base-2147483644-2147483644.parcial.fdb";
  // The parent process is alive for as long as this test runs, so its number stands for a run
  // still going.
  const std::string viva = ".teste-_srv_base-" + std::to_string(::getppid()) + ".fdb";
  // The last two names must stay as well: one has no process number, and the other lacks the
  // leading dot and could be a user's own file.
  for (const auto& n : {morta, segunda, parcial, viva, std::string(".teste-sem-pid.fdb"),
                        std::string("teste-2147483646.fdb")})
    Escrever(firebird / n, "restos");
  TExecucao ex = Nova();
  EXPECT_EQ(ex.Executar(), TResultadoExecucao::Sucesso) << ex.TextoFalhas();
  EXPECT_FALSE(fs::exists(firebird / morta));
  EXPECT_FALSE(fs::exists(firebird / segunda));
  EXPECT_FALSE(fs::exists(firebird / parcial));
  EXPECT_TRUE(fs::exists(firebird / viva));
  EXPECT_TRUE(fs::exists(firebird / ".teste-sem-pid.fdb"));
  EXPECT_TRUE(fs::exists(firebird / "teste-2147483646.fdb"));
  int ditas = 0;
  for (const auto& s : ui.status)
    ditas += s.rfind("Base de teste deixada por uma execução interrompida apagada: ", 0) == 0;
  // One message for each of the three deleted files, and none for those that stay.
  EXPECT_EQ(ditas, 3);
  EXPECT_EQ(PidDaBaseDeTeste(".teste-a-b-77.fdb"), 77);
  EXPECT_EQ(PidDaBaseDeTeste(".teste-a-b-77-77.parcial.fdb"), 77);
  // The ".parcial" form has to carry the process number twice. With only one the result is 0,
  // which means that no process number was found and the file is left alone.
  EXPECT_EQ(PidDaBaseDeTeste(".teste-a-b-77.parcial.fdb"), 0);
  EXPECT_EQ(PidDaBaseDeTeste(".teste-a-77.3.fdb"), 77);
  EXPECT_EQ(PidDaBaseDeTeste(".teste-a.fdb"), 0);
  // The number does not fit a 32-bit integer. It must give 0 and not a wrapped value that might be
  // the number of some other process.
  EXPECT_EQ(PidDaBaseDeTeste(".teste-a-99999999999.fdb"), 0);
}

// The summary's duration shows the digits the stopwatch keeps, never the "#" that hide the rest.
TEST(RegrasDoRun, DuracaoDoResumoSemCerquilhas) {
  // The digits are cut and not rounded: 32.654321 s gives "32,6". Shorter times keep more of them,
  // so 1500 microseconds show as "001.500", while two minutes or an hour show no fraction at all,
  // even with 0.4 s left over.
  const std::pair<int64_t, const char*> casos[] = {
      {32654321, "00:00:32,6"}, {5114512, "00:00:05,114.5"}, {6654321, "00:00:06,654"},
      {120000000, "00:02:00"},  {1500, "00:00:00,001.500"},  {3723400000, "01:02:03"},
  };
  for (const auto& [micros, texto] : casos)
    EXPECT_EQ(TextoDuracaoResumo(nutil::TextoTempo(micros)), texto) << micros;
}

TEST_F(Execucao, ResumoDizADuracaoSemCerquilhas) {
  // The job has no databases and no sources, and such a run still succeeds and has a summary. It
  // takes well under a minute, so the hours and minutes can be compared as zeros.
  TExecucao ex = Nova();
  EXPECT_EQ(ex.Executar(), TResultadoExecucao::Sucesso) << ex.TextoFalhas();
  EXPECT_EQ(ex.Resumo().find('#'), std::string::npos) << ex.Resumo();
  EXPECT_NE(ex.Resumo().find(" kb Em 00:00:"), std::string::npos) << ex.Resumo();
}
