// Retention across real runs: the velbrak program run unattended from the console several
// times, split ZIP volumes, 7-Zip archives and a destination whose copy failed.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "Ambiente.h"
#include "backup/programa/Passos.h"
#include "backup/run/Execucao.h"
#include "common/Marcadores.h"
#include "common/platform/plataforma.h"
#include "comuns_teste/montagem.h"
#include "suporte/InteracaoRoteiro.h"

using namespace velbrak;
using namespace teste;

namespace {

// Names starting with a dot are skipped, so hidden working files never count in the comparisons.
// The folder must exist already, because directory_iterator throws on a missing one.
std::set<std::string> Arquivos(const fs::path& pasta) {
  std::set<std::string> r;
  for (const auto& e : fs::directory_iterator(pasta))
    if (e.is_regular_file() && e.path().filename().string()[0] != '.') r.insert(e.path().filename().string());
  return r;
}

// Compares by name, not by count: a run that writes two archives while retention deletes two older
// ones leaves the number of files unchanged, yet both new names are found. A file rewritten under
// its old name does not show up.
std::set<std::string> Novos(const std::set<std::string>& depois, const std::set<std::string>& antes) {
  std::set<std::string> r;
  for (const auto& n : depois)
    if (!antes.count(n)) r.insert(n);
  return r;
}

// Runs one job several times inside the test process, with two destinations and a single run to
// keep, so a second successful run is already enough to make the first one's archives go. The
// member Rodar hides the shell helper of the same name, which is why the tests call that one as
// teste::Rodar.
class Retencao : public SessaoEmPasta {
 protected:
  void SetUp() override {
    SessaoEmPasta::SetUp();
    tn.Job.PastasDestino = (raiz / "d0").string() + "/\r\n" + (raiz / "d1").string() + "/";
    tn.Job.PastasOrigem = (raiz / "fontes").string() + "/";
    tn.Job.BackupsMantidos = 1;
    // The record of files written is found from the job's path, so consecutive runs must keep the
    // same path to recognise each other's archives.
    tn.CaminhoJob = (raiz / "noite.vqx").string();
    Escrever(raiz / "fontes" / "a.txt", "alfa");
  }
  // One run at 15:30 of the given day of September 2021.
  TResultadoExecucao Rodar(int dia, TPassosExternos passos = {}) {
    TExecucao ex(tn, std::move(passos));
    // The fixed clock makes archive names predictable: day 8 gives 2109081530 and day 9 gives
    // 2109091530.
    ex.Relogio = [dia] { return TDataHora{2021, 9, dia, 15, 30, 0, 0}; };
    ex.LimiteVolumeZip = limiteVolume;
    auto r = ex.Executar();
    // The execution object ends with this call, so what the tests inspect afterwards is copied out
    // here.
    apagados = ex.ApagadosPelaRetencao;
    erro = ex.TextoFalhas();
    return r;
  }
  // 1 GiB, far above the small sources, so archives stay whole unless a test lowers it before
  // calling Rodar.
  uint64_t limiteVolume = 1073741824;
  std::vector<std::string> apagados;
  std::string erro;  // the error text of the last run
};

}  // namespace

// Runs the real program with the real clock. The mask goes down to milliseconds, so each run gets
// names of its own and nothing is deleted merely by being overwritten.
TEST(RetencaoConsole, VariasExecucoesComMascaraEArquivosAlheios) {
  const PastaTemp pasta("run-console");
  const fs::path raiz = pasta.caminho();
  Escrever(raiz / "fontes" / "a" / "um.txt", "alfa");
  Escrever(raiz / "fontes" / "fotos" / "f.jpg", "foto");
  const fs::path job = raiz / "job.vqx";
  const std::string d0 = (raiz / "d0").string(), d1 = (raiz / "d1").string();
  // The doubled backslash passes a literal backslash and n to Definir, not a line break. The line
  // beginning with _Fotos opens a second set, hence two archives per run.
  ASSERT_EQ(Definir(job, {"MemoBackup=" + (raiz / "fontes" / "a").string() + "/\\n_Fotos;da empresa\\n" +
                              (raiz / "fontes" / "fotos").string() + "/",
                          "EditDestino=" + d0 + "/\\n" + d1 + "/", "EditMascara=YYMMDDHHNNSSZZZ",
                          "EditManterBackups=2"}),
            0);
  // Files of others, one of them named like an archive of the job.
  for (const auto& d : {d0, d1}) {
    Escrever(fs::path(d) / "notas.zip", "de outra pessoa");
    Escrever(fs::path(d) / "210101000000000_Fotos.zip", "parece do trabalho, mas nenhuma execução o gravou");
  }
  std::vector<std::set<std::string>> porExecucao;
  for (int k = 0; k < 4; ++k) {
    const auto antes = Arquivos(d0);
    auto s = teste::Rodar(Velbrak(job, "/auto </dev/null"));
    ASSERT_EQ(s.codigo, 0) << s.texto;
    porExecucao.push_back(Novos(Arquivos(d0), antes));
    ASSERT_EQ(porExecucao.back().size(), 2u) << "one archive per set";
    // With two runs kept, the first deletion comes at the third run (k = 2), which removes run 0:
    // two archives in each of two destinations, the 4 files in the summary line.
    if (k >= 2) {
      EXPECT_NE(s.texto.find("Apagado pela retenção (manter os backups de 2 execuções): " + d0 + "/"),
                std::string::npos)
          << s.texto;
      EXPECT_NE(s.texto.find("Apagado pela retenção (manter os backups de 2 execuções): " + d1 + "/"),
                std::string::npos)
          << s.texto;
      EXPECT_NE(s.texto.find("; 4 arquivo(s) antigo(s) apagado(s) pela retenção"), std::string::npos)
          << s.texto;
    }
  }
  // Runs 0 and 1 are gone by now; the four archives of runs 2 and 3 and the two foreign files make
  // six names.
  std::set<std::string> esperados = {"notas.zip", "210101000000000_Fotos.zip"};
  for (int k : {2, 3}) esperados.insert(porExecucao[k].begin(), porExecucao[k].end());
  for (const auto& d : {d0, d1}) {
    EXPECT_EQ(Arquivos(d), esperados) << d;
    for (int k : {2, 3})
      for (const auto& n : porExecucao[k]) {
        const std::string a = Citar((fs::path(d) / n).string());
        EXPECT_EQ(teste::Rodar("unzip -tq " + a).codigo, 0) << a;
        EXPECT_EQ(teste::Rodar("7zz t " + a).codigo, 0) << a;
      }
  }
  // Retention off again: nothing more goes.
  ASSERT_EQ(Definir(job, {"EditManterBackups=0"}), 0);
  ASSERT_EQ(teste::Rodar(Velbrak(job, "/auto </dev/null")).codigo, 0);
  // Only one destination is counted: the six names from before plus the two archives of this run.
  EXPECT_EQ(Arquivos(d0).size(), esperados.size() + 2);
}

TEST_F(Retencao, VolumesDeUmArquivoDivididoVaoJuntos) {
  // Random bytes barely compress, so 600 KiB with a 256 KiB limit must give three volumes: .z01,
  // .z02 and the closing .zip. The fixed seed keeps the data the same on every test run.
  std::mt19937 gerador(11);
  std::string dados(size_t{600} * 1024, '\0');
  for (auto& c : dados) c = static_cast<char>(gerador());
  Escrever(raiz / "fontes" / "grande.bin", dados);
  limiteVolume = uint64_t{256} * 1024;
  ASSERT_EQ(Rodar(8), TResultadoExecucao::Sucesso) << erro;
  const std::set<std::string> primeira = {"2109081530.zip", "2109081530.z01", "2109081530.z02"};
  EXPECT_EQ(Arquivos(raiz / "d1"), primeira);
  // A volume name of this job that no run wrote here stays.
  Escrever(raiz / "d1" / "2109081530.z03", "não é desta execução");
  ASSERT_EQ(Rodar(9), TResultadoExecucao::Sucesso) << erro;
  // Three volumes of day 8 in each of two destinations.
  EXPECT_EQ(apagados.size(), 6u);
  EXPECT_EQ(Arquivos(raiz / "d0"),
            (std::set<std::string>{"2109091530.zip", "2109091530.z01", "2109091530.z02"}));
  EXPECT_EQ(Arquivos(raiz / "d1"),
            (std::set<std::string>{"2109081530.z03", "2109091530.zip", "2109091530.z01", "2109091530.z02"}));
  // unzip cannot read a split archive, so zip first joins the volumes into one file (-s 0).
  // Joining also fails if retention took a volume of the archive that should stay.
  const std::string inteiro = (raiz / "inteiro.zip").string();
  ASSERT_EQ(teste::Rodar("cd " + Citar((raiz / "d1").string()) + " && zip -q -s 0 2109091530.zip --out " +
                         Citar(inteiro))
                .codigo,
            0);
  EXPECT_EQ(teste::Rodar("unzip -tq " + Citar(inteiro)).codigo, 0);
  EXPECT_EQ(teste::Rodar("7zz t " + Citar(inteiro)).codigo, 0);
}

TEST_F(Retencao, ArquivosDo7Zip) {
  tn.Job.Usar7Zip = true;
  ASSERT_EQ(Rodar(8, PassosDoPrograma()), TResultadoExecucao::Sucesso) << erro;
  ASSERT_EQ(Rodar(9, PassosDoPrograma()), TResultadoExecucao::Sucesso) << erro;
  for (const char* d : {"d0", "d1"}) {
    std::set<std::string> r = Arquivos(raiz / d);
    // Only names containing .7z are compared; other files in the folder do not affect this check.
    std::erase_if(r, [](const std::string& n) { return n.find(".7z") == std::string::npos; });
    EXPECT_EQ(r, (std::set<std::string>{"2109091530.7z"})) << d;
    EXPECT_EQ(teste::Rodar("7zz t " + Citar((raiz / d / "2109091530.7z").string())).codigo, 0);
  }
}

TEST_F(Retencao, DestinoCujaCopiaFalhouNaoApagaNada) {
  // A tiny file system of its own lets d1 run out of space while d0 keeps working.
  const Montagem disco((raiz / "d1").string(), "64k");
  if (!disco.Ok()) GTEST_SKIP() << "a small file system needs root and mount";
  ASSERT_EQ(Rodar(8), TResultadoExecucao::Sucesso) << erro;
  // The second destination cannot take the next archive: its disk is full.
  {
    std::ofstream f(raiz / "d1" / "enchimento", std::ios::binary);
    const std::string bloco(4096, 'x');
    // Flushing after each block makes a full disk show up here as a failed stream, which ends the
    // loop.
    while (f.write(bloco.data(), static_cast<std::streamsize>(bloco.size())) && f.flush()) {
    }
  }
  ASSERT_EQ(Rodar(9), TResultadoExecucao::ComFalhas);
  EXPECT_NE(erro.find("Não Copiado: [1]"), std::string::npos) << erro;
  // Only d0 received the archive of day 9, so only d0 loses day 8. Deleting it in d1 as well would
  // leave that destination with no backup at all.
  EXPECT_EQ(apagados, (std::vector<std::string>{(raiz / "d0" / "2109081530.zip").string()}));
  EXPECT_TRUE(fs::exists(raiz / "d1" / "2109081530.zip"));
  // Once a run reaches it whole again, the older runs go there too.
  fs::remove(raiz / "d1" / "enchimento");
  ASSERT_EQ(Rodar(10), TResultadoExecucao::Sucesso) << erro;
  // Day 8, spared by the failed copy, goes now; day 9 never arrived here, so day 10 stands alone.
  EXPECT_EQ(Arquivos(raiz / "d1"), (std::set<std::string>{"2109101530.zip"}));
}

TEST_F(Retencao, ExecucaoQuePerdeuUmArquivoNaoApagaNadaEmLugarNenhum) {
  // Adds a second set over the same folder, so each run writes a plain archive and a _Fotos one.
  tn.Job.PastasOrigem += "\r\n_Fotos\r\n" + (raiz / "fontes").string() + "/";
  ASSERT_EQ(Rodar(8), TResultadoExecucao::Sucesso) << erro;
  // The next run's second archive cannot be written (a folder stands under its temporary
  // name): its first archive is whole, but the run is not, and the older run stays everywhere.
  fs::create_directories(raiz / "d0" / ".2109091530.parcial.zip" / "ocupado");
  ASSERT_EQ(Rodar(9), TResultadoExecucao::ComFalhas);
  // One archive of day 9 did arrive, so the checks below cover a partly successful run, not one
  // that wrote nothing.
  EXPECT_TRUE(fs::exists(raiz / "d0" / "2109091530_Fotos.zip"));
  EXPECT_TRUE(apagados.empty());
  for (const char* d : {"d0", "d1"})
    for (const char* n : {"2109081530.zip", "2109081530_Fotos.zip"})
      EXPECT_TRUE(fs::exists(raiz / d / n)) << d << n;
}
