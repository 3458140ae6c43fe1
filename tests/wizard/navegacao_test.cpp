// Start-up, the buttons by file type, the page navigation with its guards and change work.
#include <gtest/gtest.h>

#include "apoio.h"
#include "suporte/InteracaoRoteiro.h"

using namespace tornafix;
using teste::Cenario;
using teste::PastaTemp;

TEST(FormCreate, ValoresIniciaisETitulo) {
  PastaTemp pasta;
  nutil::InteracaoRoteiro r;
  TnAssistente a(r);  // the fields as the window starts with them
  a.DirPrograma = pasta.str();
  a.DirFerramentas = pasta / "firebird/bin/";
  a.FormCreate();
  EXPECT_EQ(a.nEditGDB, "corvane.fdb");
  EXPECT_EQ(a.nEditgfix, "gfix.exe");
  EXPECT_EQ(a.nEditgbak, "gbak.exe");
  EXPECT_EQ(a.EditUsuario, "SYSDBA");
  EXPECT_EQ(a.EditSenha, CORVANE_ADMIN_PASSWORD);
  EXPECT_EQ(kItensPageSize[static_cast<size_t>(a.cBoxPageSize)], std::string("8192"));
  EXPECT_EQ(a.Pagina(), 0);
  EXPECT_EQ(a.Titulo(), "Recuperar [Arquivos]");
  EXPECT_EQ(a.RadioGroupTemErro, TTemErro::Nenhum);
}

TEST(FormCreate, CamposCompletadosPelaPastaDasFerramentasDepoisPelaDoPrograma) {
  PastaTemp pasta;
  nutil::InteracaoRoteiro r;
  TnAssistente a(r);
  const std::string bin = pasta / "firebird/bin/";
  const std::string prog = pasta / "programa/";
  a.DirFerramentas = bin;
  a.DirPrograma = prog;
  teste::Gravar(prog + "gfix.exe", "x");       // only in the program's folder
  teste::Gravar(bin + "gbak", "x");            // in the tool folder, named as on Linux
  teste::Gravar(prog + "gbak.exe", "x");
  teste::Gravar(prog + "dados.fdb", "x");
  a.FormCreate("dados.fdb");
  EXPECT_EQ(a.nEditgfix, prog + "gfix.exe");
  EXPECT_EQ(a.nEditgbak, bin + "gbak");
  EXPECT_EQ(a.nEditGDB, prog + "dados.fdb");

  // A path that names no file beside either folder stays as given.
  TnAssistente b(r);
  b.DirFerramentas = bin;
  b.DirPrograma = prog;
  b.FormCreate("/longe/outro.fdb");
  EXPECT_EQ(b.nEditGDB, "/longe/outro.fdb");
}

TEST(Botoes, DesabilitadosParaArquivoDeBackup) {
  nutil::InteracaoRoteiro r;
  TnAssistente a(r);
  struct Caso {
    const char* texto;
    bool habilitado;
  } casos[] = {{"/d/x.FBK", false}, {"/d/x.fdb", true}, {"x.gbk", false}, {"x.GDB", true}, {"srv:/d/x.fbk", false}};
  for (const auto& c : casos) {
    a.nEditGDB = c.texto;
    a.nEditGDBChange();
    EXPECT_EQ(a.HabArrumar(), c.habilitado) << c.texto;
    EXPECT_EQ(a.HabProximo(), c.habilitado) << c.texto;
    EXPECT_EQ(a.HabCopiaSegura(), c.habilitado) << c.texto;
    EXPECT_TRUE(a.HabReconstruir()) << c.texto;
  }
}

TEST(Navegacao, ArquivoAusenteNaoSaiDaPagina0) {
  Cenario c;
  c.a.nEditGDB = c.pasta / "nao_existe.fdb";
  TCampo focado = TCampo::EditSenha;
  c.a.AoFocar = [&](TCampo f) { focado = f; };
  c.a.nButtonProximoClick();
  EXPECT_EQ(c.a.Pagina(), 0);
  EXPECT_TRUE(c.Disse("Mensagem: Arquivo " + (c.pasta / "nao_existe.fdb") + " não existe.")) << c.Transcricao();
  EXPECT_EQ(focado, TCampo::nEditGDB);

  // The gfix field is checked next.
  teste::Gravar(c.pasta / "x.fdb", "x");
  c.a.nEditGDB = c.pasta / "x.fdb";
  c.a.nEditgfix = c.pasta / "gfix.exe";
  c.a.nButtonProximoClick();
  EXPECT_EQ(c.a.Pagina(), 0);
  EXPECT_EQ(focado, TCampo::nEditgfix);
}

TEST(Navegacao, TabelaDePaginasComAsFerramentasReais) {
  Cenario c;
  const std::string banco = c.pasta / "nav.fdb";
  teste::CriarBanco(banco);
  c.a.nEditGDB = banco;
  int mudancas = 0;
  c.a.AoMudarEstado = [&] { ++mudancas; };

  // Page 0 -> 1: the guard passes and the verification runs.
  c.a.nButtonProximoClick();
  ASSERT_EQ(c.a.Pagina(), 1) << c.Transcricao();
  EXPECT_EQ(c.a.Titulo(), "Recuperar [Verificar]");
  EXPECT_EQ(c.a.RadioGroupTemErro, TTemErro::Nao);
  EXPECT_GT(mudancas, 0);
  const size_t linhasDepoisDaVerificacao = c.a.MemoResultado.Linhas.size();

  // Nothing selected: both buttons leave the page as it is.
  c.a.RadioGroupTemErro = TTemErro::Nenhum;
  c.a.nButtonProximoClick();
  EXPECT_EQ(c.a.Pagina(), 1);
  c.a.nButtonAnteriorClick();
  EXPECT_EQ(c.a.Pagina(), 1);

  // "Não": straight back to page 0, and the selection is cleared.
  c.a.RadioGroupTemErro = TTemErro::Nao;
  c.a.nButtonProximoClick();
  EXPECT_EQ(c.a.Pagina(), 0);
  EXPECT_EQ(c.a.Titulo(), "Recuperar [Arquivos]");
  EXPECT_EQ(c.a.RadioGroupTemErro, TTemErro::Nenhum);

  // Again to page 1, then back with "<< anterior" (an item is selected after the verification).
  c.a.nButtonProximoClick();
  ASSERT_EQ(c.a.Pagina(), 1);
  c.a.nButtonAnteriorClick();
  EXPECT_EQ(c.a.Pagina(), 0);
  EXPECT_EQ(c.a.RadioGroupTemErro, TTemErro::Nenhum);

  // To page 1 and with "Sim" to page 2: the recovery runs.
  c.a.nButtonProximoClick();
  ASSERT_EQ(c.a.Pagina(), 1);
  c.a.RadioGroupTemErro = TTemErro::Sim;
  c.a.nButtonProximoClick();
  ASSERT_EQ(c.a.Pagina(), 2);
  EXPECT_EQ(c.a.Titulo(), "Recuperar [Recuperar]");
  EXPECT_EQ(c.a.RadioGroupTemErro, TTemErro::Nenhum);
  EXPECT_EQ(c.a.MemoResultado.Linhas.front(), kLinhaInicialMemo);
  EXPECT_EQ(c.a.Desfecho(), TDesfecho::Restaurado) << c.Memo();

  // "<< anterior" on page 2 shows page 1 without verifying again.
  const auto memo = c.a.MemoResultado.Linhas;
  const auto conversa = c.roteiro.transcricao.size();
  c.a.nButtonAnteriorClick();
  EXPECT_EQ(c.a.Pagina(), 1);
  EXPECT_EQ(c.a.MemoResultado.Linhas, memo);
  EXPECT_EQ(c.roteiro.transcricao.size(), conversa);

  // From page 2 "próximo" wraps around to page 0.
  c.a.RadioGroupTemErro = TTemErro::Sim;
  c.a.nButtonProximoClick();
  ASSERT_EQ(c.a.Pagina(), 2);
  c.a.nButtonProximoClick();
  EXPECT_EQ(c.a.Pagina(), 0);
  EXPECT_GT(linhasDepoisDaVerificacao, 0u);
}

TEST(Navegacao, ArrumarVaiDiretoParaAPagina2SemAsConferencias) {
  Cenario c;
  const std::string banco = c.pasta / "arrumar.fdb";
  teste::CriarBanco(banco);
  c.a.nEditGDB = banco;
  c.a.nEditgfix = "gfix";  // no such file here, so the guard of page 0 would stop; PATH has it
  c.a.ButtonArrumarClick();
  EXPECT_EQ(c.a.Pagina(), 2);
  EXPECT_EQ(c.a.RadioGroupTemErro, TTemErro::Sim);
  EXPECT_EQ(c.a.FGDBcp, banco);
  EXPECT_EQ(c.a.Titulo(), "Recuperar [Arquivos]");  // showing a page directly leaves the title
  EXPECT_EQ(c.a.Desfecho(), TDesfecho::Restaurado) << c.Memo();
}

TEST(Navegacao, RecursosDeBaseRecusamBackup) {
  Cenario c;
  c.a.nEditGDB = c.pasta / "x.fbk";
  teste::Gravar(c.a.nEditGDB, "x");
  c.a.ButtonArrumarClick();
  EXPECT_TRUE(c.Disse("Erro: Este recurso só funciona para base de dados, não bakcups")) << c.Transcricao();
  EXPECT_EQ(c.a.Pagina(), 0);
  EXPECT_TRUE(c.a.MemoResultado.Linhas.empty());
}
