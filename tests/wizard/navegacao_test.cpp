// Start-up, the buttons by file type, the page navigation with its guards and change work.
#include <gtest/gtest.h>

#include <optional>

#include "apoio.h"
#include "suporte/InteracaoRoteiro.h"

using namespace tornafix;
using teste::Cenario;
using teste::PastaTemp;

TEST(Iniciar, ValoresIniciaisETitulo) {
  PastaTemp pasta;
  nutil::TInteracaoRoteiro r;
  nutil::TConfig config;
  TAssistente a(r, config);  // the fields as the window starts with them
  a.DirPrograma = pasta.str();
  a.DirFerramentas = pasta / "firebird/bin/";
  a.Iniciar();
  EXPECT_EQ(a.Banco, "corvane.fdb");
  EXPECT_EQ(a.Gfix, "gfix");
  EXPECT_EQ(a.Gbak, "gbak");
  EXPECT_EQ(a.Usuario, "SYSDBA");
  EXPECT_EQ(a.Senha, CORVANE_ADMIN_PASSWORD);
  EXPECT_EQ(kItensTamanhoPagina[static_cast<size_t>(a.TamanhoPagina)], std::string("8192"));
  EXPECT_EQ(a.Pagina(), 0);
  EXPECT_EQ(a.Titulo(), "Recuperar [Arquivos]");
  EXPECT_EQ(a.TemErro, TTemErro::Nenhum);
}

TEST(Iniciar, CamposCompletadosPelaPastaDasFerramentasDepoisPelaDoPrograma) {
  PastaTemp pasta;
  nutil::TInteracaoRoteiro r;
  nutil::TConfig config;
  TAssistente a(r, config);
  const std::string bin = pasta / "firebird/bin/";
  const std::string prog = pasta / "programa/";
  a.DirFerramentas = bin;
  a.DirPrograma = prog;
  teste::Gravar(prog + "gfix", "x");  // only in the program's folder
  teste::Gravar(bin + "gbak", "x");   // in the tool folder, and in the program's
  teste::Gravar(prog + "gbak", "x");
  teste::Gravar(prog + "dados.fdb", "x");
  a.Iniciar("dados.fdb");
  EXPECT_EQ(a.Gfix, prog + "gfix");
  EXPECT_EQ(a.Gbak, bin + "gbak");
  EXPECT_EQ(a.Banco, prog + "dados.fdb");

  // A tool named as on Windows ("gbak.exe") is the same tool without the ending.
  TAssistente w(r, config);
  w.DirFerramentas = bin;
  w.DirPrograma = prog;
  w.Gfix = "gfix.exe";
  w.Gbak = "gbak.exe";
  w.Iniciar("dados.fdb");
  EXPECT_EQ(w.Gfix, prog + "gfix");
  EXPECT_EQ(w.Gbak, bin + "gbak");

  // A path that names no file beside either folder stays as given.
  TAssistente b(r, config);
  b.DirFerramentas = bin;
  b.DirPrograma = prog;
  b.Iniciar("/longe/outro.fdb");
  EXPECT_EQ(b.Banco, "/longe/outro.fdb");

  // Without a folder of its own the wizard takes the program's folder from the settings.
  config.DefinirDirPrograma(pasta / "programa");
  TAssistente c(r, config);
  c.DirFerramentas = bin;
  c.Iniciar("dados.fdb");
  EXPECT_EQ(c.DirPrograma, prog);
  EXPECT_EQ(c.Gfix, prog + "gfix");
  EXPECT_EQ(c.Banco, prog + "dados.fdb");
}

TEST(Botoes, DesabilitadosParaArquivoDeBackup) {
  nutil::TInteracaoRoteiro r;
  nutil::TConfig config;
  TAssistente a(r, config);
  struct Caso {
    const char* texto;
    bool habilitado;
  } casos[] = {
      {"/d/x.FBK", false}, {"/d/x.fdb", true}, {"x.gbk", false}, {"x.GDB", true}, {"srv:/d/x.fbk", false}};
  for (const auto& c : casos) {
    a.Banco = c.texto;
    a.AtualizarHabilitados();
    EXPECT_EQ(a.PodeArrumar(), c.habilitado) << c.texto;
    EXPECT_EQ(a.PodeAvancar(), c.habilitado) << c.texto;
    EXPECT_EQ(a.PodeCopiaSegura(), c.habilitado) << c.texto;
    EXPECT_TRUE(a.PodeReconstruir()) << c.texto;
  }
}

TEST(Navegacao, ArquivoAusenteNaoSaiDaPagina0) {
  Cenario c;
  c.a.Banco = c.pasta / "nao_existe.fdb";
  TCampo focado = TCampo::Senha;
  c.a.AoFocar = [&](TCampo f) { focado = f; };
  c.a.Avancar();
  EXPECT_EQ(c.a.Pagina(), 0);
  EXPECT_TRUE(c.Disse("Mensagem: Arquivo " + (c.pasta / "nao_existe.fdb") + " não existe."))
      << c.Transcricao();
  EXPECT_EQ(focado, TCampo::Banco);

  // The gfix field is checked next.
  teste::Gravar(c.pasta / "x.fdb", "x");
  c.a.Banco = c.pasta / "x.fdb";
  c.a.Gfix = c.pasta / "gfix.exe";
  c.a.Avancar();
  EXPECT_EQ(c.a.Pagina(), 0);
  EXPECT_EQ(focado, TCampo::Gfix);
}

TEST(Navegacao, TabelaDePaginasComAsFerramentasReais) {
  Cenario c;
  const std::string banco = c.pasta / "nav.fdb";
  teste::CriarBanco(banco);
  c.a.Banco = banco;
  int mudancas = 0;
  c.a.AoMudarEstado = [&] { ++mudancas; };

  // Page 0 -> 1: the guard passes and the verification runs.
  c.a.Avancar();
  ASSERT_EQ(c.a.Pagina(), 1) << c.Transcricao();
  EXPECT_EQ(c.a.Titulo(), "Recuperar [Verificar]");
  EXPECT_EQ(c.a.TemErro, TTemErro::Nao);
  EXPECT_GT(mudancas, 0);
  const size_t linhasDepoisDaVerificacao = c.a.Relatorio.Linhas.size();

  // Then, step by step: the answer chosen on page 1 (none: left as it is), the button, and
  // where the wizard is with what selected.
  const struct {
    const char* oQue;
    std::optional<TTemErro> escolha;
    bool proximo;  // "próximo >>", else "<< anterior"
    int pagina;
    TTemErro depois;
    const char* titulo;  // nullptr: the same as before
  } passos[] = {
      {"nothing selected: próximo stays", TTemErro::Nenhum, true, 1, TTemErro::Nenhum, nullptr},
      {"nothing selected: anterior stays", std::nullopt, false, 1, TTemErro::Nenhum, nullptr},
      {"\"Não\": straight back to page 0, the selection cleared", TTemErro::Nao, true, 0, TTemErro::Nenhum,
       "Recuperar [Arquivos]"},
      {"again to page 1: verified, an item selected", std::nullopt, true, 1, TTemErro::Nao, nullptr},
      {"back with anterior", std::nullopt, false, 0, TTemErro::Nenhum, nullptr},
      {"to page 1 once more", std::nullopt, true, 1, TTemErro::Nao, nullptr},
      {"\"Sim\": page 2, the recovery runs", TTemErro::Sim, true, 2, TTemErro::Nenhum,
       "Recuperar [Recuperar]"},
  };
  for (const auto& p : passos) {
    SCOPED_TRACE(p.oQue);
    if (p.escolha) c.a.TemErro = *p.escolha;
    if (p.proximo) c.a.Avancar();
    else c.a.Voltar();
    ASSERT_EQ(c.a.Pagina(), p.pagina) << c.Transcricao();
    EXPECT_EQ(c.a.TemErro, p.depois);
    if (p.titulo) {
      EXPECT_EQ(c.a.Titulo(), p.titulo);
    }
  }
  EXPECT_EQ(c.a.Relatorio.Linhas.front(), kLinhaInicialRelatorio);
  EXPECT_EQ(c.a.Desfecho(), TDesfecho::Restaurado) << c.Memo();

  // "<< anterior" on page 2 shows page 1 without verifying again.
  const auto memo = c.a.Relatorio.Linhas;
  const auto conversa = c.roteiro.transcricao.size();
  c.a.Voltar();
  EXPECT_EQ(c.a.Pagina(), 1);
  EXPECT_EQ(c.a.Relatorio.Linhas, memo);
  EXPECT_EQ(c.roteiro.transcricao.size(), conversa);

  // From page 2 "próximo" wraps around to page 0.
  c.a.TemErro = TTemErro::Sim;
  c.a.Avancar();
  ASSERT_EQ(c.a.Pagina(), 2);
  c.a.Avancar();
  EXPECT_EQ(c.a.Pagina(), 0);
  EXPECT_GT(linhasDepoisDaVerificacao, 0u);
}

TEST(Navegacao, ArrumarVaiDiretoParaAPagina2SemAsConferencias) {
  Cenario c;
  const std::string banco = c.pasta / "arrumar.fdb";
  teste::CriarBanco(banco);
  c.a.Banco = banco;
  c.a.Gfix = "gfix";  // no such file here, so the guard of page 0 would stop; PATH has it
  c.a.Arrumar();
  EXPECT_EQ(c.a.Pagina(), 2);
  EXPECT_EQ(c.a.TemErro, TTemErro::Sim);
  EXPECT_EQ(c.a.FBaseOrigem, banco);
  EXPECT_EQ(c.a.Titulo(), "Recuperar [Arquivos]");  // showing a page directly leaves the title
  EXPECT_EQ(c.a.Desfecho(), TDesfecho::Restaurado) << c.Memo();
}

TEST(Navegacao, RecursosDeBaseRecusamBackup) {
  Cenario c;
  c.a.Banco = c.pasta / "x.fbk";
  teste::Gravar(c.a.Banco, "x");
  c.a.Arrumar();
  EXPECT_TRUE(c.Disse("Erro: Este recurso só funciona para base de dados, não bakcups")) << c.Transcricao();
  EXPECT_EQ(c.a.Pagina(), 0);
  EXPECT_TRUE(c.a.Relatorio.Linhas.empty());
}
