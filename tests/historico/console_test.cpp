// The history of real runs of the velbrak program and the check a monitoring system runs.
#include <gtest/gtest.h>

#include <thread>

#include "auxiliar.h"

using namespace hist;

namespace {

// Runs the real program as a child process and checks its exit codes, its console text and the
// history records it leaves. A test first writes a job with Definir, then runs it with /auto, and
// afterwards queries the history through the program or reads the records directly from the file.
// The job and state paths all come from one temporary folder, so runs within a test add to the
// same history while a new test starts with none.
class ConsoleHistorico : public ::testing::Test {
 protected:
  void SetUp() override {
    teste::Gravar(tmp.caminho() / "fontes" / "a.txt", "alfa");
    teste::Gravar(tmp.caminho() / "arquivo-comum", "não é uma pasta");
    fs::create_directories(tmp.caminho() / "destino");
  }
  // A job of one source folder whose destination lines are destinos.
  void Definir(const std::string& destinos) {
    // The program itself creates or changes the job file here, so this must come before a run. A
    // failed assertion leaves only this helper, and the calling test goes on.
    const auto s = Velbrak(estado(), job(),
                           "--definir " + Citar("MemoBackup=" + (tmp.caminho() / "fontes").string() + "/") +
                               " " + Citar("EditDestino=" + destinos));
    ASSERT_EQ(s.codigo, 0) << s.texto;
  }
  fs::path estado() const { return tmp.caminho() / "estado"; }
  // The history file name is derived from the full job path, so it must be computed from the same
  // path the program was given.
  std::string CaminhoDoHistorico() const {
    return (estado() / "velbrak" / NomeArquivoHistorico(job().string())).string();
  }
  fs::path job() const { return tmp.caminho() / "diario.vqx"; }
  std::string destino() const { return (tmp.caminho() / "destino").string() + "/"; }
  // A folder that cannot be made: its parent is a regular file.
  std::string impossivel() const { return (tmp.caminho() / "arquivo-comum" / "sub").string() + "/"; }

  teste::PastaTemp tmp;
};

}  // namespace

TEST_F(ConsoleHistorico, ExecucoesReaisEVerificacao) {
  EXPECT_EQ(Velbrak(estado(), job(), "--verificar-ultimo").codigo, 3);

  // Each run, its exit status, then the check's code and the start of its line.
  struct Caso {
    std::string destinos;
    int saidaExecucao;
    int saidaVerificacao;
    std::string inicio;
  };
  const Caso casos[] = {
      {destino(), 0, 0, "OK - último backup bem-sucedido em "},
      {destino() + "\\n" + impossivel(), 2, 1, "WARNING - a última execução "},
      {impossivel(), 1, 2, "CRITICAL - a última execução "},
      {destino(), 0, 0, "OK - "},
  };
  for (const auto& c : casos) {
    Definir(c.destinos);
    const auto execucao = Velbrak(estado(), job(), "/auto");
    EXPECT_EQ(execucao.codigo, c.saidaExecucao) << execucao.texto;
    const auto v = Velbrak(estado(), job(), "--verificar-ultimo");
    EXPECT_EQ(v.codigo, c.saidaVerificacao) << v.texto;
    EXPECT_EQ(v.texto.rfind(c.inicio, 0), 0u) << v.texto;
    EXPECT_EQ(teste::Linhas(v.texto, "\n").size(), 2u) << v.texto;  // one line
  }

  const auto estado = Velbrak(this->estado(), job(), "--estado");
  ASSERT_EQ(estado.codigo, 0) << estado.texto;
  const auto linhas = teste::Linhas(estado.texto, "\n");
  ASSERT_EQ(linhas.size(), 7u) << estado.texto;  // file, heading, four runs, ""
  EXPECT_EQ(linhas[0].rfind("Histórico: " + (this->estado() / "velbrak").string() + "/diario.vqx-", 0), 0u);
  const char* resultados[] = {" sucesso         0  1 arquivo, ", " com falhas      2  1 arquivo, ",
                              " parada          1  0 arquivos, 0 B", " sucesso         0  1 arquivo, "};
  for (size_t i = 0; i < 4; ++i)
    EXPECT_NE(linhas[2 + i].find(resultados[i]), std::string::npos) << linhas[2 + i];

  // The record of the run with failures names the failed copy and where the archive is.
  const auto registros = UltimosRegistros(CaminhoDoHistorico(), 10);
  ASSERT_EQ(registros.size(), 4u);
  const TRegistro& falhas = registros[1];
  ASSERT_EQ(falhas.Arquivos.size(), 1u);
  EXPECT_EQ(falhas.Arquivos[0].Destinos, std::vector<std::string>{destino()});
  EXPECT_GT(falhas.Arquivos[0].Tamanho, 0);
  ASSERT_EQ(falhas.Falhas.size(), 1u);
  EXPECT_EQ(falhas.Falhas[0].Passo, TPasso::Copiar);
  EXPECT_TRUE(falhas.Automatico);
  EXPECT_EQ(falhas.Trabalho, job().string());
  EXPECT_NE(registros[2].Erro, "");

  // Older than the age: the timer stopped.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  const auto velha = Velbrak(this->estado(), job(), "--verificar-ultimo --max-idade 1");
  EXPECT_EQ(velha.codigo, 2) << velha.texto;
  EXPECT_EQ(velha.texto.rfind("CRITICAL - nenhuma execução nos últimos 1s", 0), 0u) << velha.texto;
}

// The window's run is recorded as well.
TEST_F(ConsoleHistorico, ExecucaoNaJanela) {
  Definir(destino() + "\\n" + impossivel());
  const auto s = Velbrak(estado(), job(), "/auto", true);
  EXPECT_EQ(s.codigo, 2) << s.texto;
  const auto registros = UltimosRegistros(CaminhoDoHistorico(), 10);
  ASSERT_EQ(registros.size(), 1u);
  EXPECT_EQ(registros[0].Resultado, TResultado::ComFalhas);
  EXPECT_TRUE(registros[0].Automatico);
  EXPECT_EQ(Velbrak(estado(), job(), "--verificar-ultimo").codigo, 1);
}

// A bad line for the monitoring check is its UNKNOWN answer (exit 3, one line on the standard
// output, nothing on the error output); the other commands keep the usage error (64).
TEST_F(ConsoleHistorico, LinhaDeComandoInvalida) {
  const char* daVerificacao[] = {"--verificar-ultimo --max-idade 0",
                                 "--verificar-ultimo --max-idade -5",
                                 "--verificar-ultimo --max-idade -1h",
                                 "--verificar-ultimo --max-idade 1.5h",
                                 "--verificar-ultimo --max-idade 26x",
                                 "--verificar-ultimo --max-idade ''",
                                 "--verificar-ultimo --max-idade 99999999999999999999d",
                                 "--verificar-ultimo --max-idade",
                                 "--max-idade 0 --verificar-ultimo",
                                 "--estado --verificar-ultimo"};
  for (const char* ruim : daVerificacao) {
    // The error output is dropped: what remains is the standard output alone.
    const auto s =
        teste::Rodar(std::string("(env -u DISPLAY XDG_STATE_HOME=") + Citar(estado().string()) + " " +
                     Citar(VELBRAK) + " " + Citar(job().string()) + " " + ruim + " </dev/null 2>/dev/null)");
    EXPECT_EQ(s.codigo, 3) << ruim << "\n" << s.texto;
    EXPECT_EQ(s.texto.rfind("UNKNOWN - linha de comando inválida: ", 0), 0u) << ruim << "\n" << s.texto;
    EXPECT_EQ(teste::Linhas(s.texto, "\n").size(), 2u) << ruim << "\n" << s.texto;
  }
  const char* outros[] = {"--estado --max-idade 26h", "--max-idade 26h", "--estado a b"};
  for (const char* ruim : outros) {
    const auto s = Velbrak(estado(), job(), ruim);
    EXPECT_EQ(s.codigo, 64) << ruim << "\n" << s.texto;
  }
  EXPECT_FALSE(fs::exists(estado())) << "a bad command line writes nothing";
}
