// What an archive may replace: a file of its name that the job itself wrote (by its record or
// its folder's retention list) and nobody changed since, and only with a complete new archive;
// anything else keeps its place and the new archive takes the next free name. Real runs, real
// gbak and the embedded engine, archives read back by independent readers.
#include <gtest/gtest.h>

#include <set>

#include "Ambiente.h"
#include "backup/historico/RegistroDaExecucao.h"
#include "backup/programa/Passos.h"
#include "backup/retencao/Gravados.h"
#include "backup/run/Execucao.h"
#include "common/Texto.h"
#include "suporte/InteracaoRoteiro.h"

using namespace velbrak;
using namespace teste;

namespace {

std::set<std::string> Arquivos(const fs::path& pasta) {
  std::set<std::string> r;
  if (fs::exists(pasta))
    for (const auto& e : fs::directory_iterator(pasta))
      if (e.is_regular_file() && e.path().filename().string()[0] != '.')
        r.insert(e.path().filename().string());
  return r;
}

class Nomes : public SessaoEmPasta {
 protected:
  void SetUp() override {
    SessaoEmPasta::SetUp();
    tn.CaminhoJob = (raiz / "diario.vqx").string();
    d0 = raiz / "destino0";
    d1 = raiz / "destino1";
  }
  // One run at 15:30 of 8 September 2021.
  TResultadoExecucao Executar(TPassosExternos passos = {}) {
    TExecucao ex(tn, std::move(passos));
    ex.Relogio = [] { return TDataHora{2021, 9, 8, 15, 30, 0, 0}; };
    ex.LimiteVolumeZip = limiteVolume;
    const auto r = ex.Executar();
    trocas = ex.NomesTrocados;
    erro = ex.TextoFalhas();
    registro = historico::RegistroDe(ex, 0, 1, r, "");
    return r;
  }
  // The status lines that said an archive took another name.
  int LinhasDeTroca() const {
    int n = 0;
    for (const auto& s : ui.status)
      n += s.rfind("Arquivo ", 0) == 0 && s.find(" gravado como ") != std::string::npos;
    return n;
  }
  fs::path d0, d1;
  uint64_t limiteVolume = 1073741824;
  std::vector<TNomeTrocado> trocas;
  std::string erro;
  historico::TRegistro registro;
};

}  // namespace

// A mask that makes one name a day: a second run whose database entry fails writes beside the
// good archive of the morning, never over it; a later complete run replaces the job's own
// archive of the day, as a daily archive should.
TEST_F(Nomes, SegundaExecucaoDoDiaComBaseQueFalhouNaoSubstituiAPrimeira) {
  const fs::path a = raiz / "dados" / "a.fdb", b = raiz / "dados" / "b.fdb";
  CriarBase(a);
  CriarBase(b, false);
  tn.ModoAutomatico = true;
  tn.Job.MascaraNome = "YYMMDD";
  tn.Job.Bases = {EntradaLocal(a), EntradaLocal(b)};
  ASSERT_EQ(Executar(), TResultadoExecucao::Sucesso) << erro;
  const fs::path dia = d0 / "210908.zip";
  const auto nomes = NomesArquivosBackup(tn.Job.Bases);
  ASSERT_EQ(NomesNoZip(dia).size(), 2u);
  const std::string primeira = Ler(dia);

  // The second database is gone: its entry fails, the archive lacks its backup.
  fs::rename(b, raiz / "dados" / "b.fora");
  ASSERT_EQ(Executar(), TResultadoExecucao::ComFalhas);
  EXPECT_EQ(Ler(dia), primeira) << "the morning's complete archive stays";
  const fs::path outro = d0 / "210908-2.zip";
  ASSERT_TRUE(fs::exists(outro));
  EXPECT_EQ(NomesNoZip(outro).size(), 1u);
  EXPECT_EQ(Rodar("unzip -tq " + Citar(outro.string())).codigo, 0);
  EXPECT_EQ(Rodar("7zz t " + Citar(outro.string())).codigo, 0);
  ASSERT_EQ(trocas.size(), 1u);
  EXPECT_EQ(trocas[0].Planejado, "210908.zip");
  EXPECT_EQ(trocas[0].Final, "210908-2.zip");
  EXPECT_NE(trocas[0].Motivo.find("não está completo"), std::string::npos) << trocas[0].Motivo;
  // The history and the summary say so.
  ASSERT_EQ(registro.Arquivos.size(), 1u);
  EXPECT_EQ(registro.Arquivos[0].Nome, "210908-2.zip");
  EXPECT_EQ(registro.Arquivos[0].NomePlanejado, "210908.zip");
  bool observado = false;
  for (const auto& o : registro.Observacoes)
    observado = observado || o.find("210908.zip gravado como 210908-2.zip") != std::string::npos;
  EXPECT_TRUE(observado);
  std::string resumo;
  for (const auto& [nivel, linha] : historico::LinhasResumo(tn.Job, registro)) resumo += linha + "\n";
  EXPECT_NE(resumo.find("Arquivo 210908-2.zip"), std::string::npos) << resumo;
  EXPECT_NE(resumo.find("em lugar de 210908.zip"), std::string::npos) << resumo;
  const std::string linha = historico::LinhaJson(registro);
  EXPECT_NE(linha.find("\"nome_planejado\":\"210908.zip\""), std::string::npos) << linha;

  // Back again: a complete run replaces the job's own archive of the day.
  fs::rename(raiz / "dados" / "b.fora", b);
  ASSERT_EQ(Executar(), TResultadoExecucao::Sucesso) << erro;
  EXPECT_TRUE(trocas.empty());
  EXPECT_NE(Ler(dia), primeira);
  EXPECT_EQ(NomesNoZip(dia).size(), 2u);
  EXPECT_EQ(Arquivos(d0), (std::set<std::string>{"210908.zip", "210908-2.zip"}));
}

// A file of the archive's name that the job did not write (a user's own file, another job's
// archive in a shared folder, one volume of it in the way) stays, in the working folder and in
// every destination; the archive and its volumes take the next free name everywhere, and the
// next run of the job replaces that archive of its own.
TEST_F(Nomes, ArquivoAlheioComONomeFicaEOBackupTomaOProximoNomeLivre) {
  Escrever(raiz / "fontes" / "grande.bin", Bytes(size_t{600} * 1024, 3));
  tn.Job.PastasOrigem = (raiz / "fontes").string() + "/";
  tn.Job.PastasDestino = d0.string() + "/\r\n" + d1.string() + "/";
  limiteVolume = uint64_t{256} * 1024;
  Escrever(d0 / "2109081530.z02", "um arquivo do usuário com o nome de um volume");
  Escrever(d1 / "2109081530.zip", "o arquivo de outro trabalho na pasta compartilhada");

  ASSERT_EQ(Executar(), TResultadoExecucao::Sucesso) << erro;
  EXPECT_EQ(Ler(d0 / "2109081530.z02"), "um arquivo do usuário com o nome de um volume");
  EXPECT_EQ(Ler(d1 / "2109081530.zip"), "o arquivo de outro trabalho na pasta compartilhada");
  const std::set<std::string> novos{"2109081530-2.zip", "2109081530-2.z01", "2109081530-2.z02"};
  std::set<std::string> esperado0 = novos, esperado1 = novos;
  esperado0.insert("2109081530.z02");
  esperado1.insert("2109081530.zip");
  EXPECT_EQ(Arquivos(d0), esperado0);
  EXPECT_EQ(Arquivos(d1), esperado1);
  for (const fs::path& pasta : {d0, d1}) {
    const std::string inteiro = (raiz / "inteiro.zip").string();
    fs::remove(inteiro);
    ASSERT_EQ(
        Rodar("cd " + Citar(pasta.string()) + " && zip -q -s 0 2109081530-2.zip --out " + Citar(inteiro))
            .codigo,
        0);
    EXPECT_EQ(Rodar("unzip -tq " + Citar(inteiro)).codigo, 0) << pasta;
    EXPECT_EQ(Rodar("7zz t " + Citar(inteiro)).codigo, 0) << pasta;
  }
  ASSERT_EQ(trocas.size(), 1u);
  EXPECT_NE(trocas[0].Onde.find(d0.string()), std::string::npos) << trocas[0].Onde;
  EXPECT_NE(trocas[0].Onde.find(d1.string()), std::string::npos) << trocas[0].Onde;
  EXPECT_NE(trocas[0].Motivo.find("não foi gravado por este trabalho"), std::string::npos)
      << trocas[0].Motivo;
  EXPECT_EQ(LinhasDeTroca(), 1);

  // The same minute again: "-2" is the job's own now and is replaced; nothing else moves.
  const auto antes = fs::last_write_time(d0 / "2109081530-2.zip");
  ASSERT_EQ(Executar(), TResultadoExecucao::Sucesso) << erro;
  EXPECT_EQ(Arquivos(d0), esperado0);
  EXPECT_EQ(Arquivos(d1), esperado1);
  EXPECT_NE(fs::last_write_time(d0 / "2109081530-2.zip"), antes);
  ASSERT_EQ(trocas.size(), 1u);
  EXPECT_EQ(trocas[0].Final, "2109081530-2.zip");
}

// An archive of the job's own that someone changed since (or replaced by a file of the same
// name) is not the job's any more; one left where the job's record is gone is known by the
// folder's retention list.
TEST_F(Nomes, ArquivoMudadoDesdeEntaoNaoEhMaisDoTrabalhoEAListaDaRetencaoConta) {
  Escrever(raiz / "fontes" / "a.txt", "alfa");
  tn.Job.PastasOrigem = (raiz / "fontes").string() + "/";
  ASSERT_EQ(Executar(), TResultadoExecucao::Sucesso) << erro;
  const fs::path zip = d0 / "2109081530.zip";
  ASSERT_TRUE(fs::exists(zip));
  {
    std::ofstream f(zip, std::ios::app | std::ios::binary);
    f << "x";
  }
  const std::string mudado = Ler(zip);
  ASSERT_EQ(Executar(), TResultadoExecucao::Sucesso) << erro;
  EXPECT_EQ(Ler(zip), mudado);
  EXPECT_TRUE(fs::exists(d0 / "2109081530-2.zip"));

  // With retention on, the folder's list knows the job's files even without its record.
  fs::remove_all(raiz / "destino0");
  tn.Job.BackupsMantidos = 5;
  ASSERT_EQ(Executar(), TResultadoExecucao::Sucesso) << erro;
  fs::remove(retencao::CaminhoRegistroGravados(tn.CaminhoJob));
  ASSERT_EQ(Executar(), TResultadoExecucao::Sucesso) << erro;
  EXPECT_TRUE(trocas.empty());
  EXPECT_EQ(Arquivos(d0), (std::set<std::string>{"2109081530.zip"}));
}

// 7-Zip's archives follow the same rule, and so does a copy to a destination that received a
// stranger's file of that name after the archive was named.
TEST_F(Nomes, SeteZipECopiaNaoSubstituemOQueNaoEhDoTrabalho) {
  Escrever(raiz / "fontes" / "a.txt", "alfa");
  tn.Job.PastasOrigem = (raiz / "fontes").string() + "/";
  tn.Job.Usar7Zip = true;
  Escrever(d0 / "2109081530.7z", "não é um backup");
  ASSERT_EQ(Executar(PassosDoPrograma()), TResultadoExecucao::Sucesso) << erro;
  EXPECT_EQ(Ler(d0 / "2109081530.7z"), "não é um backup");
  EXPECT_EQ(Rodar("7zz t " + Citar((d0 / "2109081530-2.7z").string())).codigo, 0);
  ASSERT_EQ(trocas.size(), 1u);
  EXPECT_EQ(trocas[0].Final, "2109081530-2.7z");

  // The copy step, on its own: the stranger's file in destination 1 stays, the copy fails.
  tn.Job.PastasDestino = d0.string() + "/\r\n" + d1.string() + "/";
  TExecucao ex(tn);
  ex.Contexto().DirDestino = d0.string() + "/";
  Escrever(d0 / "X.zip", "o novo");
  Escrever(d1 / "X.zip", "de outra pessoa");
  ex.MarcarPronto("X.zip");
  ex.MarcarCompleto("X.zip");
  ex.CopiarDestinos({TBackupFile{{}, {"X.zip"}, ""}});
  EXPECT_EQ(Ler(d1 / "X.zip"), "de outra pessoa");
  ASSERT_EQ(ex.Falhas.size(), 1u);
  EXPECT_NE(ex.Falhas[0].Mensagem.find("não foi gravado por este trabalho"), std::string::npos)
      << ex.Falhas[0].Mensagem;
  EXPECT_FALSE(ex.Entregue("X.zip"));
}

// The record itself: a file recorded is the job's only while it stays as it was; the text
// survives names with any character; a job never saved keeps it in memory.
TEST(RegistroGravados, ArquivoSoEhDoTrabalhoEnquantoNaoMuda) {
  PastaTemp pasta("gravados");
  const std::string arquivo = pasta / "estado/job.gravados";
  const std::string x = pasta / "x\tcom%tab.zip";
  Gravar(x, "conteúdo");
  {
    retencao::TRegistroGravados r(arquivo, "job-00000000");
    EXPECT_FALSE(r.DoTrabalho(x));
    EXPECT_EQ(r.Registrar(x), "");
    EXPECT_EQ(r.RegistrarRemoto("sftp://h:22/srv/x.zip", {10, 20}), "");
  }
  retencao::TRegistroGravados lido(arquivo, "job-00000000");
  EXPECT_TRUE(lido.DoTrabalho(x));
  EXPECT_TRUE(lido.DoTrabalhoRemoto("sftp://h:22/srv/x.zip", {10, 20}));
  EXPECT_FALSE(lido.DoTrabalhoRemoto("sftp://h:22/srv/x.zip", {10, 21}));
  EXPECT_FALSE(lido.DoTrabalhoRemoto("sftp://h:22/srv/y.zip", {10, 20}));
  Gravar(x, "conteúdo de outro");
  EXPECT_FALSE(lido.DoTrabalho(x));
  EXPECT_FALSE(lido.DoTrabalho(pasta / "nada.zip"));

  std::string memoria;
  const std::string y = pasta / "y.zip";
  Gravar(y, "y");
  retencao::TRegistroGravados(std::string(), "", &memoria).Registrar(y);
  EXPECT_TRUE(retencao::TRegistroGravados(std::string(), "", &memoria).DoTrabalho(y));
  EXPECT_FALSE(retencao::TRegistroGravados(std::string(), "").DoTrabalho(y));
}
