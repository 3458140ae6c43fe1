// A child ended with calm (a tool that runs the Firebird engine in itself): an order to end
// gives it SIGTERM and the time to end by itself, and SIGKILL only when it does not. The stand-in
// is a real shell script that says when it is ready and then waits.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/Processo.h"
#include "common/platform/plataforma.h"

namespace fs = std::filesystem;

namespace {

class Encerramento : public ::testing::Test {
 protected:
  void SetUp() override {
    pasta_ = fs::temp_directory_path() / ("encerramento-" + std::to_string(::getpid()));
    fs::create_directories(pasta_);
  }
  void TearDown() override {
    plataforma::RetomarFilhos();
    fs::remove_all(pasta_);
  }

  // Writes the stand-in: on SIGTERM it notes it and exits with 3 (ouveSigterm), or it ignores
  // SIGTERM, as its children do.
  std::string Substituto(bool ouveSigterm) {
    std::string script = (pasta_ / "substituto.sh").string();
    std::ofstream(script) << (ouveSigterm ? "trap 'echo sigterm > \"" + Marca() + "\"; exit 3' TERM\n"
                                          : std::string("trap '' TERM\n"))
                          << "echo pronto\n"
                          << "while :; do sleep 1; done\n";
    return script;
  }
  std::string Marca() const { return (pasta_ / "marca").string(); }

  // Runs the stand-in; once it is ready, the order comes: the program's order to end every
  // child (what a signal handler gives), or the runner's own stop (parar).
  int32_t Rodar(const std::string& script, bool calma, bool pelaOrdem) {
    nutil::TOpcoesExecucao op;
    op.encerrarComCalma = calma;
    op.aoEsperar = [] {};
    return nutil::ExecutarProcesso(
        "/bin/sh", nutil::CitarArgumento(script),
        [&](const std::string& linha, bool& parar) {
          if (linha != "pronto") return;
          if (pelaOrdem) plataforma::EncerrarTodosOsFilhos();
          else parar = true;
        },
        op);
  }

  fs::path pasta_;
};

}  // namespace

TEST_F(Encerramento, SigtermPrimeiroESigkillSoDepoisDaGraca) {
  struct Caso {
    const char* nome;
    bool calma;
    bool ouveSigterm;
    bool pelaOrdem;
    int32_t codigo;
    bool notouSigterm;
  } casos[] = {
      // It ends by itself on SIGTERM, with its own code; the runner's stop keeps the stop's code.
      {"com calma, pela ordem", true, true, true, 3, true},
      {"com calma, pelo executor", true, true, false, nutil::kResultadoParado, true},
      // It does not end on SIGTERM: SIGKILL ends it after the grace all the same.
      {"com calma, surdo ao SIGTERM", true, false, true, 128 + SIGKILL, false},
      {"com calma, surdo, pelo executor", true, false, false, nutil::kResultadoParado, false},
      // Any other child is killed at once, with no chance to note anything.
      {"sem calma", false, true, true, 128 + SIGKILL, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove(Marca());
    EXPECT_EQ(Rodar(Substituto(c.ouveSigterm), c.calma, c.pelaOrdem), c.codigo);
    plataforma::RetomarFilhos();
    EXPECT_EQ(fs::exists(Marca()), c.notouSigterm);
  }
}

// A child with calm started after the order (it may run before it is registered) gets it too.
TEST_F(Encerramento, FilhoIniciadoDepoisDaOrdemTambemRecebeSigterm) {
  plataforma::EncerrarTodosOsFilhos();
  nutil::TOpcoesExecucao op;
  op.encerrarComCalma = true;
  op.aoEsperar = [] {};
  const int32_t codigo = nutil::ExecutarProcesso(
      "/bin/sh", nutil::CitarArgumento(Substituto(true)), [](const std::string&, bool&) {}, op);
  plataforma::RetomarFilhos();
  // The shell may get SIGTERM before its trap is set: then it ends by the signal itself.
  EXPECT_TRUE(codigo == 3 || codigo == 128 + SIGTERM) << codigo;
}
