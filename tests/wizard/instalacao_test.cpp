// The tornafix program and the Firebird installation it is told to use: a FIREBIRD that names
// no folder stops every command with the reason, and the UDF copier writes only into the
// installation that was named.
#include <gtest/gtest.h>

#include <filesystem>

#include "apoio.h"
#include "comuns_teste/pastas.h"

namespace fs = std::filesystem;
using teste::PastaTemp;

namespace {

struct Resultado {
  int codigo = -1;
  std::string saida;  // standard output and error together
};

Resultado Rodar(const std::string& programa, const std::vector<std::string>& args) {
  Resultado r;
  r.codigo = teste::Rodar(programa, args, &r.saida, std::string());
  return r;
}

// The program copied into a folder of its own, with a UDF library beside it to hand out.
struct ProgramaComUdf {
  PastaTemp p;
  std::string exe = p / "programa/tornafix";
  std::string udf = "corvane_teste_" + std::to_string(::getpid()) + ".so";
  ProgramaComUdf() {
    fs::create_directories(p / "programa");
    fs::copy_file(TORNAFIX_EXE, exe);
    teste::Gravar(p / "programa/udf_" + plataforma::NomePlataforma() + "/" + udf, "biblioteca");
  }
};

}  // namespace

TEST(InstalacaoFirebird, VariavelSemPastaParaTodoComando) {
  ProgramaComUdf prog;
  teste::Gravar(prog.p / "um_arquivo", "x");
  teste::Gravar(prog.p / "base.fdb", "nao e um banco");
  const std::string sistemaUdf = teste::Firebird().pastaUdf;
  const auto antes = teste::NomesNaPasta(sistemaUdf);
  const struct {
    std::string firebird;
    const char* motivo;
  } variaveis[] = {
      {"/nope", "A pasta da instalação do Firebird indicada em FIREBIRD não existe: /nope"},
      {prog.p / "um_arquivo", "A instalação do Firebird indicada em FIREBIRD não é uma pasta: "},
  };
  const std::vector<std::vector<std::string>> comandos = {
      {"--verificar", prog.p / "base.fdb"},
      {"--recuperar", prog.p / "base.fdb"},
      {"--copiar-udfs"},
      {"--calcular-conf"},
      {"--calcular-conf", "--arquivo-conf", prog.p / "firebird.conf"},
      {}};
  for (const auto& v : variaveis) {
    teste::AmbienteTemp fb("FIREBIRD", v.firebird.c_str());
    teste::AmbienteTemp semTela("QT_QPA_PLATFORM", "offscreen");
    for (const auto& args : comandos) {
      const std::string nome = v.firebird + " " + (args.empty() ? "(janela)" : args[0]);
      Resultado r = Rodar(prog.exe, args);
      EXPECT_EQ(r.codigo, 1) << nome << "\n" << r.saida;
      EXPECT_NE(r.saida.find(v.motivo), std::string::npos) << nome << "\n" << r.saida;
    }
  }
  // Nothing was written anywhere: not into the system's UDF folder, not beside the database.
  EXPECT_EQ(teste::NomesNaPasta(sistemaUdf), antes);
  EXPECT_EQ(teste::NomesNaPasta(prog.p.str()),
            (std::vector<std::string>{"base.fdb", "programa", "um_arquivo"}));
  EXPECT_EQ(teste::Ler(prog.p / "base.fdb"), "nao e um banco");
}

TEST(InstalacaoFirebird, UdfsVaoSoParaAInstalacaoIndicada) {
  ProgramaComUdf prog;
  fs::create_directories(prog.p / "fb/UDF");
  const std::string sistemaUdf = teste::Firebird().pastaUdf;
  const auto antes = teste::NomesNaPasta(sistemaUdf);
  teste::AmbienteTemp fb("FIREBIRD", (prog.p / "fb").c_str());
  Resultado r = Rodar(prog.exe, {"--copiar-udfs"});
  EXPECT_EQ(r.codigo, 0) << r.saida;
  EXPECT_EQ(teste::Ler(prog.p / "fb/UDF/" + prog.udf), "biblioteca");
  EXPECT_EQ(teste::NomesNaPasta(sistemaUdf), antes);

  // The named installation has no UDF folder: the copy fails and says where it meant to go;
  // the system's folder is not taken instead.
  fs::remove_all(prog.p / "fb/UDF");
  r = Rodar(prog.exe, {"--copiar-udfs"});
  EXPECT_EQ(r.codigo, 1) << r.saida;
  EXPECT_NE(r.saida.find("Para: " + (prog.p / "fb/UDF/") + prog.udf), std::string::npos) << r.saida;
  EXPECT_EQ(teste::NomesNaPasta(sistemaUdf), antes);
}
