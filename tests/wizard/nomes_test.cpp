// The input kinds of the rebuild, the names derived from the database field, and the command
// lines of the steps.
#include <gtest/gtest.h>

#include "apoio.h"
#include "suporte/InteracaoRoteiro.h"

using namespace tornafix;
using teste::PastaTemp;

// Compares the wizard's naming rules and command lines with literal tables. The text of the
// database field is first classed as local, remote or absent; from it come the names of the
// backup, new and old files, and those names end up in the gfix and gbak lines. The command lines
// are only built and compared here, so a changed blank, option or extension shows up without a
// database.
TEST(TipoEntrada, LocalRemotoAusente) {
  PastaTemp pasta;
  teste::Gravar(pasta / "existe.fdb", "x");
  // An existing file is local. Otherwise the text before the colon is taken as a server, unless it
  // is a single letter: "C:\nada.fdb" gives "C" and is absent, and "x", with no colon, falls under
  // the same rule.
  struct Caso {
    std::string D;
    TTipoEntrada tipo;
  } casos[] = {
      {pasta / "existe.fdb", TTipoEntrada::Local},
      {"srv/3050:C:\\dados\\corvane.fdb", TTipoEntrada::Remoto},
      {"srv:C:\\dados\\corvane.fdb", TTipoEntrada::Remoto},
      {"127.0.0.1/3050:/dados/corvane.fdb", TTipoEntrada::Remoto},
      {"C:\\nada.fdb", TTipoEntrada::Ausente},      // a drive letter is no server name
      {pasta / "nada.fdb", TTipoEntrada::Ausente},  // an absolute path is local
      {"nada.fdb", TTipoEntrada::Remoto},           // no colon: the prefix is the whole name
      {"x", TTipoEntrada::Ausente},
  };
  for (const auto& c : casos) EXPECT_EQ(TipoEntrada(c.D), c.tipo) << c.D;
}

TEST(NomesRemotos, UltimoElementoEPastaDoPrograma) {
  // Windows and Unix paths, each with and without a port, must all end in the same file name.
  for (const char* D : {"srv/3050:C:\\dados\\corvane.fdb", "srv:C:\\dados\\corvane.fdb",
                        "srv/3050:/dados/corvane.fdb", "srv:/dados/corvane.fdb"}) {
    EXPECT_EQ(UltimoElementoRemoto(D), "corvane.fdb") << D;
    // The folder is given here without its final slash and on the next line with it; both must
    // yield exactly one slash.
    EXPECT_EQ(NomeBackupRemoto(D, "/opt/tornafix"), "/opt/tornafix/corvane.fbk") << D;
    EXPECT_EQ(NomeBancoRemoto(NomeBackupRemoto(D, "/opt/tornafix/")), "/opt/tornafix/corvane.fdb") << D;
  }
  // The extensions go in pairs, gdb with gbk and fdb with fbk, so turning a backup name back gives
  // the original extension.
  EXPECT_EQ(NomeBackupRemoto("srv:/d/velho.gdb", "/p/"), "/p/velho.gbk");
  EXPECT_EQ(NomeBancoRemoto("/p/velho.gbk"), "/p/velho.gdb");
  EXPECT_EQ(PrefixoServidor("srv/3050:/d/x.fdb"), "srv/3050");
}

TEST(Nomes, RecuperacaoEReconstrucao) {
  struct Caso {
    // The stem keeps its letter case while the extension is written in lower case. The two backup
    // names agree for fdb and gdb but not for other endings: outro.ib gives outro.gbk in the
    // recovery and outro.fbk in the rebuild, so one function cannot replace the other.
    std::string D, backupRecuperacao, novo, semIndices, backupReconstrucao, velho;
  } casos[] = {
      {"/d/corvane.fdb", "/d/corvane.fbk", "/d/corvaneNOVO.fdb", "/d/corvaneNOVOSemIndices_nao_utilizar.fdb",
       "/d/corvane.fbk", "/d/corvaneVELHO.fdb"},
      {"/d/corvane.gdb", "/d/corvane.gbk", "/d/corvaneNOVO.gdb", "/d/corvaneNOVOSemIndices_nao_utilizar.gdb",
       "/d/corvane.gbk", "/d/corvaneVELHO.gdb"},
      {"/d/CORVANE.FDB", "/d/CORVANE.fbk", "/d/CORVANENOVO.fdb", "/d/CORVANENOVOSemIndices_nao_utilizar.fdb",
       "/d/CORVANE.fbk", "/d/CORVANEVELHO.fdb"},
      {"/d/outro.ib", "/d/outro.gbk", "/d/outroNOVO.gdb", "/d/outroNOVOSemIndices_nao_utilizar.gdb",
       "/d/outro.fbk", "/d/outroVELHO.gdb"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(NomeBackupRecuperacao(c.D), c.backupRecuperacao) << c.D;
    EXPECT_EQ(NomeBancoNovo(c.D), c.novo) << c.D;
    // The name is built on the new database's, not the original's: corvaneNOVO.fdb becomes
    // corvaneNOVOSemIndices_nao_utilizar.fdb.
    EXPECT_EQ(NomeBancoSemIndices(NomeBancoNovo(c.D), c.D), c.semIndices) << c.D;
    EXPECT_EQ(NomeBackupReconstrucao(c.D), c.backupReconstrucao) << c.D;
    EXPECT_EQ(NomeBancoVelho(c.D), c.velho) << c.D;
  }
  EXPECT_EQ(NomeBancoDoBackup("/d/x.gbk"), "/d/x.gdb");
  EXPECT_EQ(NomeBancoDoBackup("/d/x.FBK"), "/d/x.fdb");
  EXPECT_TRUE(EhArquivoBackup("/d/x.FbK"));
  EXPECT_TRUE(EhArquivoBackup("x.gbk"));
  EXPECT_FALSE(EhArquivoBackup("/d/x.fdb"));
}

TEST(LinhasDeComando, ComoAsFerramentasAsRecebem) {
  nutil::TInteracaoRoteiro r;
  nutil::TConfig config;
  TAssistente a(r, config);
  a.Gfix = "/opt/fb/bin/gfix";
  a.Gbak = "/opt/fb/bin/gbak";
  // A value found nowhere else in the lines, so that a search for it can only hit a leaked
  // password.
  a.Senha = "s3gr3do";
  a.FBaseOrigem = "/d/corvane.fdb";
  a.FBackup = "/d/corvane.fbk";
  a.FBaseNova = "/d/corvaneNOVO.fdb";

  // Each command has two forms: exibicao is for showing, with the password as asterisks, and linha
  // is the one to run, which tells the tool to read the password from standard input.
  EXPECT_EQ(a.ComandoVerificar().exibicao,
            "/opt/fb/bin/gfix -v -full /d/corvane.fdb -user SYSDBA -password ********");
  EXPECT_EQ(a.ComandoArrumar().linha,
            "/opt/fb/bin/gfix -mend -full -ignore /d/corvane.fdb -user SYSDBA -fetch_password stdin");
  EXPECT_EQ(a.ComandoBackup("-ignore -garbage").exibicao,
            "/opt/fb/bin/gbak -backup -ignore -garbage /d/corvane.fdb /d/corvane.fbk -USER SYSDBA -PAS "
            "******** -v -y "
            "/d/corvane.fbk.log");
  // With no extra options there must be no second blank after -backup.
  EXPECT_EQ(a.ComandoBackup("").linha,
            "/opt/fb/bin/gbak -backup /d/corvane.fdb /d/corvane.fbk -USER SYSDBA -FETCH_PASSWORD stdin -v -y "
            "/d/corvane.fbk.log");

  // "8192" is the initial choice: two blanks before "-v".
  EXPECT_EQ(a.ComandoRestaurar(false).exibicao,
            "/opt/fb/bin/gbak -c /d/corvane.fbk /d/corvaneNOVO.fdb -USER SYSDBA -PAS ******** -PAGE_SIZE "
            "8192  -v -y "
            "/d/corvaneNOVO.fdb.log");
  a.TamanhoPagina = 0;  // "Manter o mesmo"
  EXPECT_EQ(a.OpcaoTamanhoPagina(), "");
  // True adds -I, which makes gbak restore with the indices inactive. With no page size only one
  // blank is left before -v.
  EXPECT_EQ(a.ComandoRestaurar(true).exibicao,
            "/opt/fb/bin/gbak -c -I /d/corvane.fbk /d/corvaneNOVO.fdb -USER SYSDBA -PAS ******** -v -y "
            "/d/corvaneNOVO.fdb.log");
  a.TamanhoPagina = 3;
  // The option brings its own blanks on both sides, which is where the double blank before -v
  // comes from.
  EXPECT_EQ(a.OpcaoTamanhoPagina(), " -PAGE_SIZE 16384 ");
  for (const auto& c :
       {a.ComandoVerificar(), a.ComandoArrumar(), a.ComandoBackup("-ignore"), a.ComandoRestaurar(false)}) {
    EXPECT_EQ(c.linha.find("s3gr3do"), std::string::npos) << c.linha;
    EXPECT_EQ(c.exibicao.find("s3gr3do"), std::string::npos) << c.exibicao;
    // Asserted before the dereference. The password travels only through this input, and the
    // newline ends the line that the tool reads.
    ASSERT_TRUE(c.entrada);
    EXPECT_EQ(*c.entrada, "s3gr3do\n");
  }

  // Values with blanks are quoted so that they reach the tool whole.
  a.Gfix = "/opt/fire bird/gfix";
  // Only the values with blanks get quotes; the options and the user stay bare.
  a.FBaseOrigem = "/dados/meu banco.fdb";
  EXPECT_EQ(a.ComandoVerificar().linha,
            "\"/opt/fire bird/gfix\" -v -full \"/dados/meu banco.fdb\" -user SYSDBA -fetch_password stdin");
}

TEST(Usuario, SempreEmMaiusculas) {
  nutil::TInteracaoRoteiro r;
  nutil::TConfig config;
  TAssistente a(r, config);
  a.DefinirUsuario("sysdba");
  EXPECT_EQ(a.Usuario, "SYSDBA");
  // "ã" takes two bytes in UTF-8, so upper-casing byte by byte with plain ASCII rules would leave
  // it small.
  a.DefinirUsuario("joão");
  EXPECT_EQ(a.Usuario, "JOÃO");
}
