// The UDF copier: what it copies, what it leaves, and one message per failed copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "common/Interacao.h"
#include "common/Marcadores.h"
#include "common/platform/plataforma.h"
#include "comuns_teste/pastas.h"
#include "repair/udf/CopiadorUdf.h"
#include "serverconf/auxiliar.h"
#include "suporte/InteracaoRoteiro.h"

namespace tornafix {
namespace {

using namespace confteste;

// Two real folders under one temporary folder, filled from two lists of names. The temporary
// folder is declared first because the initialisers of origem and destino build their paths from
// it, and members are initialised in the order of declaration.
struct Cenario {
  Pasta p;
  std::string origem = p / "udf_linux64";
  std::string destino = p / "fb/UDF";
  // Both folders are created even when a list is empty, so an empty destination and a missing one
  // stay different cases.
  Cenario(std::initializer_list<const char*> naOrigem, std::initializer_list<const char*> noDestino) {
    fs::create_directories(origem);
    fs::create_directories(destino);
    // The text tells afterwards which side a file came from: rfunc.so from the source holds "novo
    // rfunc.so", while a file already in the destination begins with "antigo".
    for (const char* n : naOrigem) Gravar(origem + "/" + n, std::string("novo ") + n);
    for (const char* n : noDestino) Gravar(destino + "/" + n, std::string("antigo ") + n);
  }
};

TEST(CopiarUDFs, FiltrarRegras) {
  const struct {
    const char* nome;
    nutil::TListaTextos origem, destino, resta;
  } casos[] = {
      {"nada_no_destino", {"a.dll", "b.dll"}, {}, {"a.dll", "b.dll"}},
      {"caixa_ignorada", {"dorudf.dll", "x.dll"}, {"DORUDF.DLL"}, {"x.dll"}},
      {"freeadhoc_exclui_dorudf", {"dorudf.dll", "FreeAdHocUDF.dll"}, {"FreeAdHocUDF.dll"}, {}},
      {"freeadhoc_em_outra_caixa", {"DorUdf.dll", "z.dll"}, {"freeadhocudf.DLL"}, {"z.dll"}},
      {"dorudf_sem_freeadhoc", {"dorudf.dll", "FreeAdHocUDF.dll"}, {}, {"dorudf.dll", "FreeAdHocUDF.dll"}},
      {"freeadhoc_so_na_origem_nao_conta",
       {"dorudf.dll", "FreeAdHocUDF.dll"},
       {"outra.dll"},
       {"dorudf.dll", "FreeAdHocUDF.dll"}},
      // The libraries as they are named here.
      {"freeadhoc_so_exclui_dorudf_so", {"dorudf.so", "x.so"}, {"FreeAdHocUDF.so"}, {"x.so"}},
      {"nomes_com_lib_e_versao",
       {"libdorudf.so.1", "libdorudf.so", "libx.so"},
       {"libFreeAdHocUDF.so.2.0"},
       {"libx.so"}},
      {"freeadhoc_dll_exclui_dorudf_so", {"libdorudf.so"}, {"FreeAdHocUDF.dll"}, {}},
      {"semelhantes_nao_contam",
       {"dorudf2.so", "dorudf.sox", "meudorudf.so"},
       {"FreeAdHocUDF.so"},
       {"dorudf2.so", "dorudf.sox", "meudorudf.so"}},
      {"freeadhoc_parecido_nao_conta",
       {"libdorudf.so"},
       {"FreeAdHocUDF2.so", "FreeAdHocUDF.sox"},
       {"libdorudf.so"}},
  };
  // Each case gets its own copier, so the lists of one case cannot reach the next. The lists are
  // assigned directly and no folder is filled for "o" and "d".
  for (const auto& c : casos) {
    nutil::TInteracaoRoteiro io;
    TCopiadorUdf u("o", "d", io);
    u.Arquivos = c.origem;
    u.ArquivosDestino = c.destino;
    // Filtrar shortens Arquivos in place. With DorUdf.dll and z.dll to copy and freeadhocudf.DLL
    // in the destination, z.dll is what remains.
    u.Filtrar();
    EXPECT_EQ(u.Arquivos, c.resta) << c.nome;
  }
}

TEST(CopiarUDFs, CopiaOQueFaltaSemSubstituir) {
  Cenario c({"dorudf.dll", "rfunc.so", "Nova.so"}, {"DORUDF.DLL", "outra.so"});
  fs::create_directories(c.origem + "/subpasta");  // folders are not copied
  nutil::TInteracaoRoteiro io;
  TCopiadorUdf u(c.origem, c.destino, io);
  // The result counts the copies that failed, so 0 also covers files skipped because the
  // destination has them.
  EXPECT_EQ(u.Executar(), 0);
  // A comparison that minded case would leave dorudf.dll beside DORUDF.DLL on a case-sensitive
  // file system, and the list would have five names.
  EXPECT_EQ(teste::NomesNaPasta(c.destino),
            (std::vector<std::string>{"DORUDF.DLL", "Nova.so", "outra.so", "rfunc.so"}));
  EXPECT_EQ(Ler(c.destino + "/DORUDF.DLL"), "antigo DORUDF.DLL");
  EXPECT_EQ(Ler(c.destino + "/rfunc.so"), "novo rfunc.so");
  EXPECT_TRUE(io.transcricao.empty());  // no message when everything went well
}

// The two source names drop out for different reasons: dorudf.dll because FreeAdHocUDF is in the
// destination, and FreeAdHocUDF.dll because it is there already.
TEST(CopiarUDFs, FreeAdHocNoDestinoNadaECopiado) {
  Cenario c({"dorudf.dll", "FreeAdHocUDF.dll"}, {"FreeAdHocUDF.dll"});
  nutil::TInteracaoRoteiro io;
  TCopiadorUdf u(c.origem, c.destino, io);
  EXPECT_EQ(u.Executar(), 0);
  EXPECT_EQ(teste::NomesNaPasta(c.destino), (std::vector<std::string>{"FreeAdHocUDF.dll"}));
  EXPECT_TRUE(u.Arquivos.empty());
  EXPECT_TRUE(io.transcricao.empty());
}

TEST(CopiarUDFs, UmaMensagemPorCopiaQueFalha) {
  Cenario c({"a.so", "b.so"}, {});
  // Removed after Cenario has created it, so the source can still be listed and each of the two
  // copies fails by itself.
  fs::remove_all(c.destino);  // the server's UDF folder is missing
  nutil::TInteracaoRoteiro io;
  TCopiadorUdf u(c.origem, c.destino, io);
  // Two failures are counted, which shows that the first one does not end the loop over the files.
  EXPECT_EQ(u.Executar(), 2);
  ASSERT_EQ(io.transcricao.size(), 2u);
  ASSERT_EQ(io.Contar("Mensagem: TnCopiarUDFs: "), 2);
  // The order in which a folder is listed is not defined, so the messages are sorted on a copy
  // before a.so and b.so are expected at fixed positions.
  std::vector<std::string> t = io.transcricao;
  std::sort(t.begin(), t.end());
  EXPECT_NE(t[0].find("\nDe: " + c.origem + "/a.so\nPara: " + c.destino + "/a.so"), std::string::npos)
      << t[0];
  EXPECT_NE(t[1].find("\nDe: " + c.origem + "/b.so\nPara: " + c.destino + "/b.so"), std::string::npos)
      << t[1];
  // The system's text for the error sits between the prefix and the folders.
  EXPECT_GT(t[0].find("\nDe: "), std::string("Mensagem: TnCopiarUDFs: ").size());
}

TEST(CopiarUDFs, SemOrigemOuSemFirebirdNadaAcontece) {
  Pasta p;
  fs::create_directories(p / "UDF");
  nutil::TInteracaoRoteiro io;
  // The source folder does not exist here, which counts as nothing to copy and not as a failure.
  TCopiadorUdf semOrigem(p / "nao-existe", p / "UDF", io);
  EXPECT_EQ(semOrigem.Executar(), 0);
  Gravar(p / "udf_linux64/a.so", "x");
  // An empty destination path means that no UDF folder was found. The source holds a.so this time,
  // so the 0 comes from the destination alone.
  TCopiadorUdf semDestino(p / "udf_linux64", "", io);
  EXPECT_EQ(semDestino.Executar(), 0);
  EXPECT_TRUE(teste::NomesNaPasta(p / "UDF").empty());
  EXPECT_TRUE(io.transcricao.empty());
}

TEST(CopiarUDFs, PastasDestaMaquina) {
  Pasta p;
  fs::create_directories(p / "fb/UDF");
  Gravar(p / "fb/firebird.conf", "");
  Ambiente fb("FIREBIRD", (p / "fb").c_str());
  nutil::TConfig config;
  config.DefinirDirPrograma(p / "programa/");
  nutil::TInteracaoRoteiro io;
  TCopiadorUdf u(config, io);
  // The source lies under the program's folder and its name ends with the platform's name. Both
  // paths carry a trailing slash.
  EXPECT_EQ(u.DiretorioOrigem, p / "programa/udf_" + plataforma::NomePlataforma() + "/");
  EXPECT_EQ(u.DiretorioDestino, p / "fb/UDF/");

  // The older layout spells the folder in lower case.
  Pasta q;
  fs::create_directories(q / "fb/udf");
  Ambiente fb2("FIREBIRD", (q / "fb").c_str());
  EXPECT_EQ(DiretorioDestinoUDFs(), q / "fb/udf/");

  // No installation at all: no destination, so Executar does nothing.
  Ambiente semFb("FIREBIRD", nullptr);
  // The folder q does hold fb/udf, yet passing it gives an empty path.
  EXPECT_EQ(DiretorioDestinoUDFs(q.str()), "");
}

}  // namespace
}  // namespace tornafix
