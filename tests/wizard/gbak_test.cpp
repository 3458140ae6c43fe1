// Verification, recovery and rebuild against the real gfix and gbak: embedded access for local
// paths, the test server for server/port:path names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "apoio.h"
#include "common/firebird/FbCliente.h"
#include "comuns_teste/servidor.h"

using namespace tornafix;
using teste::Cenario;
using teste::Existe;

TEST(Verificacao, BaseSaudavelNaoTemErroENaoVemMarcado) {
  Cenario c;
  const std::string banco = c.pasta / "saudavel.fdb";
  teste::CriarBanco(banco);
  c.a.Banco = banco;
  c.a.Avancar();
  ASSERT_EQ(c.a.Pagina(), 1) << c.Transcricao();
  EXPECT_EQ(c.a.Desfecho(), TDesfecho::SemErro);
  EXPECT_EQ(c.a.TemErro, TTemErro::Nao);
  EXPECT_EQ(
      c.roteiro.transcricao.back(),
      "Mensagem: Nenhum erro detectado na base. Caso responda que há erro, o sistema realizará um backup e "
      "restauração.");
  // gfix validated a byte copy, named in the memo and gone afterwards; the memo shows the
  // command with the password masked.
  const std::string copia = c.pasta / "saudavel_verificacao.fdb";
  EXPECT_TRUE(c.MemoTem("Verificação numa cópia do banco (o original não é alterado): " + copia)) << c.Memo();
  EXPECT_TRUE(c.MemoTem(c.a.Gfix + " -v -full " + copia + " -user SYSDBA -password " + kSenhaMascarada))
      << c.Memo();
  // Then gbak reads every record and blob of the same copy, into nowhere.
  ASSERT_FALSE(c.a.Relatorio.Linhas.empty());
  // Into a named pipe that is read and thrown away (never /dev/null: a gbak that fails removes
  // what it wrote to).
  const std::string& ultima = c.a.Relatorio.Linhas.back();
  EXPECT_TRUE(ultima.starts_with(c.a.Gbak + " -b -g " + copia + " ")) << ultima;
  EXPECT_NE(ultima.find("/.tornafix-leitura-"), std::string::npos) << ultima;
  EXPECT_TRUE(ultima.ends_with(".cano -USER SYSDBA -PAS " + std::string(kSenhaMascarada))) << ultima;
  // The header as gstat read it, without opening the database.
  EXPECT_TRUE(c.MemoTem("Cabeçalho de " + banco +
                        ": ODS 12.0, página de 4096 bytes, online, leitura e gravação, "
                        "nbackup: normal"))
      << c.Memo();
  EXPECT_FALSE(Existe(copia));
  EXPECT_EQ(c.Memo().find(CORVANE_ADMIN_PASSWORD), std::string::npos);
}

TEST(Verificacao, BaseDanificadaEhRecuperadaNumaNovaQueVerificaLimpa) {
  Cenario c;
  const std::string banco = c.pasta / "danificada.fdb";
  teste::CriarBanco(banco, 3000);
  teste::Danificar(banco);
  c.a.Banco = banco;
  const std::string danificada = teste::Ler(banco);

  c.a.Avancar();
  ASSERT_EQ(c.a.Pagina(), 1) << c.Transcricao();
  EXPECT_TRUE(teste::Ler(banco) == danificada) << "the verification changed the database";
  EXPECT_EQ(c.a.Desfecho(), TDesfecho::ComErro);
  EXPECT_EQ(c.a.TemErro, TTemErro::Sim);
  EXPECT_TRUE(c.Disse("Mensagem: Esta base está com problema. Prossiga a recuperação!\r\n\r\n"))
      << c.Transcricao();
  EXPECT_TRUE(c.Disse("data page errors")) << c.Transcricao();

  c.a.Avancar();  // "Sim" is selected: the recovery
  ASSERT_EQ(c.a.Pagina(), 2);
  // A data page was lost: the new database is made, with losses.
  ASSERT_EQ(c.a.Desfecho(), TDesfecho::RestauradoComPerdas) << c.Memo();
  const std::string novo = c.pasta / "danificadaNOVO.fdb";
  EXPECT_EQ(c.a.FBaseNova, novo);
  EXPECT_TRUE(Existe(novo));
  EXPECT_TRUE(Existe(c.pasta / "danificada.fbk"));  // the backup file stays
  // gfix -mend wrote into the database only after a byte copy of it was made beside it.
  const std::string copia = c.pasta / "danificada_copia_antes_do_gfix.fdb";
  EXPECT_TRUE(c.MemoTem("Cópia do banco antes do gfix -mend: " + copia)) << c.Memo();
  EXPECT_TRUE(teste::Ler(copia) == danificada);
  // What was lost shows table by table.
  EXPECT_TRUE(c.MemoTem("Linhas por tabela (antes do gfix -> depois):")) << c.Memo();
  EXPECT_TRUE(c.MemoTem("  T: ")) << c.Memo();
  EXPECT_TRUE(c.MemoTem("  Number of data page errors : 1")) << c.Memo();
  const auto& l = c.a.Relatorio.Linhas;
  EXPECT_EQ(l.front(), "Aguarde... tentanto recuperar.");
  EXPECT_TRUE(c.MemoTem("Gfix. Aguarde...")) << c.Memo();
  EXPECT_TRUE(c.MemoTem("Gbak backup tentativa(1). Aguarde...")) << c.Memo();
  EXPECT_TRUE(c.MemoTem("Gbak restaurar tentativa(1). Aguarde...")) << c.Memo();
  ASSERT_GE(l.size(), 2u);
  EXPECT_EQ(l[l.size() - 2], "Banco de dados recuperado com perdas em: " + novo);
  EXPECT_TRUE(l.back().starts_with("Perdas: ")) << l.back();
  EXPECT_TRUE(
      c.roteiro.transcricao.back().starts_with("Mensagem: Banco de dados recuperado com perdas em: " + novo))
      << c.Transcricao();
  EXPECT_EQ(c.Memo().find(CORVANE_ADMIN_PASSWORD), std::string::npos);

  // The new database verifies clean and holds most of the rows.
  Cenario v;
  v.a.Banco = novo;
  v.a.Avancar();
  EXPECT_EQ(v.a.Desfecho(), TDesfecho::SemErro) << v.Transcricao();
  const long linhas = teste::LinhasDeT(novo);
  EXPECT_GT(linhas, 2000);
  EXPECT_LE(linhas, 3000);
}

TEST(Recuperacao, ArquivosDeTentativaAnteriorFicamGuardadosEANumeracaoComecaEm1) {
  Cenario c;
  const std::string banco = c.pasta / "antigo.fdb";
  teste::CriarBanco(banco);
  // Plain text takes the names of the backup and of the new database. If either file were reused
  // instead of moved aside, gbak or the row count below would fail on it.
  teste::Gravar(c.pasta / "antigo.fbk", "um backup antigo");
  teste::Gravar(c.pasta / "antigoNOVO.fdb", "um banco novo antigo");
  c.a.Banco = banco;
  // Arrumar is called directly, without the verification page, so this test covers the recovery
  // alone.
  c.a.Arrumar();
  ASSERT_EQ(c.a.Desfecho(), TDesfecho::Restaurado) << c.Memo();
  EXPECT_TRUE(c.MemoTem("Gbak backup tentativa(1). Aguarde..."));
  // The attempt number counts tries within this run; files found on disk from earlier runs do not
  // raise it.
  EXPECT_FALSE(c.MemoTem("tentativa(2)"));
  EXPECT_GT(teste::LinhasDeT(c.pasta / "antigoNOVO.fdb"), 0);
  // Both old files keep their content under the next free number, in the same way as NomeLivre
  // chooses it.
  EXPECT_EQ(teste::Ler(c.pasta / "antigo_1.fbk"), "um backup antigo");
  EXPECT_EQ(teste::Ler(c.pasta / "antigoNOVO_1.fdb"), "um banco novo antigo");
  EXPECT_TRUE(c.MemoTem("Backup anterior " + (c.pasta / "antigo.fbk") +
                        " guardado em: " + (c.pasta / "antigo_1.fbk")))
      << c.Memo();
  EXPECT_TRUE(c.MemoTem("guardado em: " + (c.pasta / "antigoNOVO_1.fdb"))) << c.Memo();
  // The backup is the owner's only.
  EXPECT_EQ(plataforma::LerDono(c.pasta / "antigo.fbk")->modo, 0600u);
}

namespace {
// A database whose index on an expression can no longer be built: the function it calls was
// changed afterwards to divide by zero for one of the rows.
void CriarBancoComIndiceQuebrado(const std::string& banco) {
  teste::CriarBanco(banco, 10,
                    "set term ^;\n"
                    "create function f(x integer) returns integer as begin return x; end^\n"
                    "set term ;^\n"
                    "create table u (id integer, x integer);\n"
                    "insert into u values (1, 1);\n"
                    "insert into u values (2, 0);\n"
                    "commit;\n"
                    "create index ix_u on u computed by (f(x));\n"
                    "commit;\n"
                    "set term ^;\n"
                    "alter function f(x integer) returns integer as begin return 1/x; end^\n"
                    "set term ;^\n"
                    "commit;\n");
}
// A database of 30 rows that belongs to user 4321 and group 8765, mode 0640 (root only).
bool CriarBancoDeOutroDono(const std::string& banco) {
  teste::CriarBanco(banco, 30);
  return ::chown(banco.c_str(), 4321, 8765) == 0 && ::chmod(banco.c_str(), 0640) == 0;
}

// The file has that owner, group and mode.
bool DoOutroDono(const std::string& arquivo) {
  const auto d = plataforma::LerDono(arquivo);
  return d && d->usuario == 4321u && d->grupo == 8765u && d->modo == 0640u;
}

}  // namespace

TEST(Recuperacao, RestauracaoQueSoFalhaPorUmIndiceTentaSemIndices) {
  Cenario c;
  const std::string banco = c.pasta / "indice.fdb";
  CriarBancoComIndiceQuebrado(banco);
  c.a.Banco = banco;
  c.a.Arrumar();
  // The restore without indexes succeeds because f(0) is never computed, yet this has its own
  // outcome: it shows that the data is readable, not that a usable database was made.
  EXPECT_EQ(c.a.Desfecho(), TDesfecho::SomenteSemIndices) << c.Memo();
  EXPECT_TRUE(c.MemoTem("gbak: ERROR:")) << c.Memo();  // the first restore's errors
  EXPECT_TRUE(c.MemoTem(
      "Gbak restaurar tentativa(2) (Índices desativados) não deverá ser utilizada em produção. Aguarde..."));
  // The switch -I makes gbak restore with the indexes inactive, which is the only difference that
  // lets this attempt get through.
  EXPECT_TRUE(c.MemoTem(" -c -I "));
  EXPECT_EQ(c.a.Relatorio.Linhas.back(), "Banco de dados poderá ser restaurado manualmente pelo suporte.");
  EXPECT_EQ(c.roteiro.transcricao.back(),
            "Mensagem: Banco de dados poderá ser restaurado manualmente pelo suporte.");
  // Neither the failed restore nor the one without indexes stays on disk, so nobody can put an
  // incomplete database to work. The backup and the original remain for a manual restore.
  EXPECT_FALSE(Existe(c.pasta / "indiceNOVO.fdb"));
  EXPECT_FALSE(Existe(c.pasta / "indiceNOVOSemIndices_nao_utilizar.fdb"));
  EXPECT_TRUE(Existe(c.pasta / "indice.fbk"));
  EXPECT_TRUE(Existe(banco));
}

TEST(Reconstrucao, ArquivoDeBackupRestauradoNoNomeDoBancoComOAntigoDeLado) {
  Cenario c;
  const std::string banco = c.pasta / "x.fdb";
  teste::CriarBanco(banco, 50);
  std::string saida;
  // The backup is made with the real gbak while x.fdb is still a database; the next step
  // overwrites that file with plain text.
  ASSERT_EQ(teste::Rodar(teste::Gbak(), {"-b", banco, c.pasta / "x.fbk", "-user", "SYSDBA"}, &saida), 0)
      << saida;
  teste::Gravar(c.pasta / "x.fdb", "o banco que estava aqui");
  // The field names a backup file this time. The target is the same path with the database
  // extension, so x.fbk is restored to x.fdb.
  c.a.Banco = c.pasta / "x.fbk";
  c.a.AtualizarHabilitados();
  c.a.Reconstruir(TModoReconstrucao::Reconstruir);
  ASSERT_EQ(c.a.Desfecho(), TDesfecho::Reconstruido) << c.Memo() << c.Transcricao();
  EXPECT_EQ(teste::Ler(c.pasta / "x_1.fdb"), "o banco que estava aqui");
  EXPECT_TRUE(c.MemoTem("Banco de dados existente guardado em: " + (c.pasta / "x_1.fdb"))) << c.Memo();
  // The file at this path was plain text, so 50 rows can only have come from the backup.
  EXPECT_EQ(teste::LinhasDeT(banco), 50);
  EXPECT_TRUE(Existe(c.pasta / "x.fbk"));
  EXPECT_FALSE(c.MemoTem("Gbak backup"));  // no backup step for a backup file
  EXPECT_EQ(c.roteiro.transcricao.back(), "Mensagem: Banco de dados reconstruido em: " + banco);
}

TEST(Reconstrucao, NoLugarDuasVezesNumeraOsAntigos) {
  Cenario c;
  const std::string banco = c.pasta / "corvane.fdb";
  teste::CriarBanco(banco, 100);
  c.a.Banco = banco;
  c.a.Reconstruir(TModoReconstrucao::Reconstruir);
  ASSERT_EQ(c.a.Desfecho(), TDesfecho::Reconstruido) << c.Memo() << c.Transcricao();
  EXPECT_EQ(c.a.Pagina(), 2);
  EXPECT_EQ(c.a.Titulo(), "Recuperar [Arquivos]");
  EXPECT_TRUE(Existe(c.pasta / "corvane.fbk"));
  EXPECT_TRUE(Existe(c.pasta / "corvane.fbk.log"));
  EXPECT_TRUE(Existe(c.pasta / "corvaneVELHO.fdb"));
  EXPECT_TRUE(Existe(c.pasta / "corvane.fdb.log"));
  EXPECT_EQ(teste::LinhasDeT(banco), 100);
  EXPECT_TRUE(c.MemoTem("Arquivo original em:" + (c.pasta / "corvaneVELHO.fdb")));
  EXPECT_TRUE(c.MemoTem("Backup em " + (c.pasta / "corvane.fbk")));
  EXPECT_TRUE(c.MemoTem("&Reconstruir ou restaurar "));
  EXPECT_TRUE(c.MemoTem(" fim "));

  c.a.Reconstruir(TModoReconstrucao::BackupRestore);
  ASSERT_EQ(c.a.Desfecho(), TDesfecho::Reconstruido) << c.Memo() << c.Transcricao();
  // Each earlier file with its log under one number: corvane_1.fbk and corvane_1.fbk.log.
  EXPECT_TRUE(Existe(c.pasta / "corvane_1.fbk"));
  EXPECT_TRUE(Existe(c.pasta / "corvane_1.fbk.log"));
  EXPECT_TRUE(Existe(c.pasta / "corvaneVELHO_1.fdb"));
  EXPECT_TRUE(Existe(c.pasta / "corvane_1.fdb.log"));
  EXPECT_FALSE(Existe(c.pasta / "corvane.fbk_1.log"));
  EXPECT_EQ(teste::LinhasDeT(banco), 100);
  EXPECT_TRUE(c.MemoTem("Backup/Restore "));
}

TEST(Reconstrucao, CopiaSeguraDeixaOBancoNoLugar) {
  Cenario c;
  const std::string banco = c.pasta / "corvane.fdb";
  teste::CriarBanco(banco, 20);
  // With _1 taken the copy must go to corvane_2.fdb, and the occupying file must keep its content.
  teste::Gravar(c.pasta / "corvane_1.fdb", "ocupado");
  c.a.Banco = banco;
  c.a.Reconstruir(TModoReconstrucao::CopiaSegura);
  ASSERT_EQ(c.a.Desfecho(), TDesfecho::Reconstruido) << c.Memo() << c.Transcricao();
  EXPECT_EQ(c.a.FBaseNova, c.pasta / "corvane_2.fdb");
  EXPECT_EQ(teste::LinhasDeT(c.pasta / "corvane_2.fdb"), 20);
  EXPECT_EQ(teste::LinhasDeT(banco), 20);  // the database stays where it was
  EXPECT_EQ(teste::Ler(c.pasta / "corvane_1.fdb"), "ocupado");
  EXPECT_FALSE(Existe(c.pasta / "corvaneVELHO.fdb"));
  // rfind with position 0 can match only at the start, so this asks whether the memo's second line
  // begins with the caption.
  EXPECT_TRUE(c.a.Relatorio.Linhas[1].rfind("&Copia segura ", 0) == 0) << c.Memo();
}

TEST(Reconstrucao, RestauracaoFalhaNoLugarDeixaOOriginalNoSeuNome) {
  Cenario c;
  const std::string banco = c.pasta / "quebra.fdb";
  CriarBancoComIndiceQuebrado(banco);
  struct stat antes {};
  ASSERT_EQ(::stat(banco.c_str(), &antes), 0);
  c.a.Banco = banco;
  c.a.Reconstruir(TModoReconstrucao::Reconstruir);
  EXPECT_EQ(c.a.Desfecho(), TDesfecho::Falha);
  // The very file that was there, never moved, with its rows.
  struct stat depois {};
  ASSERT_EQ(::stat(banco.c_str(), &depois), 0);
  EXPECT_EQ(depois.st_ino, antes.st_ino) << "the original did not stay under its own name";
  EXPECT_EQ(teste::LinhasDeT(banco), 10);
  EXPECT_FALSE(Existe(c.pasta / "quebraVELHO.fdb"));
  EXPECT_FALSE(Existe(c.pasta / "quebra_restaurando.fdb"));
  EXPECT_TRUE(c.MemoTem("Restauração incompleta apagada: " + (c.pasta / "quebra_restaurando.fdb")))
      << c.Memo();
  EXPECT_TRUE(
      c.MemoTem("O banco de dados original continua em " + banco + " e não foi alterado por esta operação."))
      << c.Memo();
  EXPECT_TRUE(c.Disse("Erro: Impossível recuperar:\r\n\r\n")) << c.Transcricao();
  EXPECT_TRUE(Existe(c.pasta / "quebra.fbk"));
}

TEST(Reconstrucao, EntradaAusente) {
  Cenario c;
  c.a.Banco = c.pasta / "nada.fdb";
  c.a.Reconstruir(TModoReconstrucao::Reconstruir);
  // The memo and the dialog give the same text; only the dialog has the "Erro: " prefix.
  EXPECT_EQ(c.a.Relatorio.Linhas.back(), "Arquivo não existe: " + (c.pasta / "nada.fdb"));
  EXPECT_EQ(c.roteiro.transcricao.back(), "Erro: Arquivo não existe: " + (c.pasta / "nada.fdb"));
  // No gbak line in the memo means that the missing file was noticed before the backup step began.
  EXPECT_FALSE(c.MemoTem("Gbak"));
}

TEST(Reconstrucao, BackupRemotoRecusadoAntesDeQualquerPasso) {
  Cenario c;
  // A name in the form server/port:path with a backup extension. It is refused by its form alone,
  // so no server needs to be listening for this test.
  c.a.Banco = "127.0.0.1/3050:/dados/corvane.fbk";
  c.a.Reconstruir(TModoReconstrucao::Reconstruir);
  EXPECT_EQ(c.roteiro.transcricao.back(), "Erro: não é possível restaurar um backup remoto");
  EXPECT_FALSE(c.MemoTem("Gbak"));
  EXPECT_EQ(c.a.Desfecho(), TDesfecho::Falha);
}

TEST(Reconstrucao, CaminhosComBrancos) {
  Cenario c;
  // This path ends with a slash, so the names below are joined with a plain +.
  const std::string pasta = c.pasta / "pasta com brancos/";
  std::filesystem::create_directories(pasta);
  // The tools too, from a folder whose name has a blank.
  std::filesystem::create_directories(c.pasta / "fire bird");
  std::filesystem::copy_file(teste::Gbak(), c.pasta / "fire bird/gbak");
  std::filesystem::copy_file(teste::Gfix(), c.pasta / "fire bird/gfix");
  c.a.Gbak = c.pasta / "fire bird/gbak";
  c.a.Gfix = c.pasta / "fire bird/gfix";
  const std::string banco = pasta + "meu banco.fdb";
  teste::CriarBanco(banco, 30);
  c.a.Banco = banco;
  // Avancar exercises gfix and Reconstruir then exercises gbak, so both copied tools run from the
  // folder with a blank and on a file with blanks.
  c.a.Avancar();
  ASSERT_EQ(c.a.Pagina(), 1) << c.Transcricao();
  EXPECT_EQ(c.a.Desfecho(), TDesfecho::SemErro) << c.Transcricao();
  c.a.Reconstruir(TModoReconstrucao::Reconstruir);
  ASSERT_EQ(c.a.Desfecho(), TDesfecho::Reconstruido) << c.Memo() << c.Transcricao();
  EXPECT_TRUE(Existe(pasta + "meu bancoVELHO.fdb"));
  EXPECT_TRUE(Existe(pasta + "meu banco.fbk"));
  EXPECT_EQ(teste::LinhasDeT(banco), 30);
  // The memo shows the path in quotes, so the displayed command still reads as a single argument.
  EXPECT_TRUE(c.MemoTem("\"" + banco + "\"")) << c.Memo();
}

// ---- the test server ----------------------------------------------------------------------------
class Remoto : public teste::TesteNoServidor {
 protected:
  // A new database of `linhas` rows on the test server, named in the wizard's fields with the
  // server's account; its path on the server.
  std::string CriarNoServidor(Cenario& c, const std::string& prefixo, int linhas) {
    // The process id keeps test runs that share the server's folder from using the same file. The
    // tests remove this path through the local file system, so the folder must be visible here
    // under the same name.
    std::string caminho = srv.pasta + "/" + prefixo + std::to_string(::getpid()) + ".fdb";
    teste::CriarBanco(srv.Nome(caminho), linhas, "", srv.usuario, srv.senha);
    c.a.Banco = srv.Nome(caminho);
    c.a.Usuario = srv.usuario;
    c.a.Senha = srv.senha;
    return caminho;
  }
};

// The window asks where the work on a database on a server goes: its backup and new database
// go there, nothing into the program's folder; no folder picked, nothing is done.
TEST_F(Remoto, BancoRemotoReconstruidoNaPastaDeTrabalhoEscolhida) {
  Cenario c;
  teste::PastaTemp obra;
  const std::string caminho = CriarNoServidor(c, "remoto_", 40);
  const std::string nome = nutil::ExtrairNome(caminho);
  teste::Gravar(obra / nutil::TrocarExtensao(nome, ".fdb"), "um banco local mais antigo");
  c.a.PerguntarPastaTrabalho = true;
  c.roteiro.respostasArquivo = {""};  // cancelled
  c.a.Reconstruir(TModoReconstrucao::Reconstruir);
  EXPECT_EQ(c.a.Desfecho(), TDesfecho::Nenhum);
  EXPECT_TRUE(c.MemoTem("Nada foi feito: nenhuma pasta de trabalho foi escolhida para o banco remoto."))
      << c.Memo();
  c.roteiro.respostasArquivo = {obra.str()};
  c.a.Reconstruir(TModoReconstrucao::Reconstruir);
  ASSERT_EQ(c.a.Desfecho(), TDesfecho::Reconstruido) << c.Memo() << c.Transcricao();
  EXPECT_TRUE(
      c.Disse("Pasta: Pasta de trabalho: onde ficam o backup, o banco novo e os logs de " + c.a.Banco))
      << c.Transcricao();
  const std::string fbk = obra / nutil::TrocarExtensao(nome, ".fbk");
  const std::string fdb = obra / nutil::TrocarExtensao(nome, ".fdb");
  EXPECT_EQ(c.a.FBackup, fbk);
  EXPECT_EQ(c.a.FBaseNova, fdb);
  EXPECT_TRUE(Existe(fbk));
  EXPECT_EQ(teste::LinhasDeT(fdb), 40);
  EXPECT_EQ(teste::Ler(obra / nutil::TrocarExtensao(nome, "_1.fdb")), "um banco local mais antigo");
  EXPECT_TRUE(c.MemoTem("Espaço necessário em " + obra.str()))
      << c.Memo();               // the server's size, checked there
  EXPECT_TRUE(Existe(caminho));  // on the server, only read
  EXPECT_EQ(c.Memo().find(srv.senha), std::string::npos) << c.Memo();
  for (const auto& e : std::filesystem::directory_iterator(c.pasta.str()))
    ADD_FAILURE() << "written into the program's folder: " << e.path();
  std::filesystem::remove(caminho);
}

// A database on a server is counted through the server (with the account of the fields), and
// the recovery that loses nothing says so.
TEST_F(Remoto, RecuperacaoContaAsLinhasPeloServidor) {
  Cenario c;
  const std::string caminho = CriarNoServidor(c, "conta_", 25);
  c.a.Arrumar();
  EXPECT_EQ(c.a.Desfecho(), TDesfecho::Restaurado) << c.Memo() << c.Transcricao();
  EXPECT_TRUE(c.MemoTem("  T: 25 -> 25")) << c.Memo();
  EXPECT_FALSE(c.MemoTem("O gfix -mend")) << c.Memo();  // a database on a server is not mended
  EXPECT_EQ(c.Memo().find(srv.senha), std::string::npos) << c.Memo();
  std::filesystem::remove(caminho);
}

TEST_F(Remoto, ASenhaChegaAoServidorPeloCanalPrivado) {
  // The server checks the password: a wrong one is refused, so the right one reached gbak.
  Cenario c;
  const std::string caminho = CriarNoServidor(c, "senha_", 5);
  c.a.Senha = "errada";
  c.a.Reconstruir(TModoReconstrucao::Reconstruir);
  EXPECT_EQ(c.a.Desfecho(), TDesfecho::Falha);
  // The refusal comes at the backup step, the first one that contacts the server, and the server's
  // own words follow the heading.
  EXPECT_TRUE(c.Disse("Erro: Impossível fazer backup:\r\n\r\n")) << c.Transcricao();
  EXPECT_TRUE(c.Disse("password")) << c.Transcricao();

  // The same wizard tries again after the refusal, so a failed run must leave nothing behind that
  // blocks the next one.
  c.a.Senha = srv.senha;
  c.a.Reconstruir(TModoReconstrucao::Reconstruir);
  EXPECT_EQ(c.a.Desfecho(), TDesfecho::Reconstruido) << c.Memo() << c.Transcricao();
  std::filesystem::remove(caminho);
}

TEST_F(Remoto, BancoAbertoPeloServidorNaoEhRenomeadoPorBaixoDele) {
  Cenario c;
  const std::string pasta = srv.pasta + "/aberto_" + std::to_string(::getpid()) + "/";
  std::filesystem::create_directories(pasta);
  const std::string banco = pasta + "x.fdb";
  // The database is created by its local path but inside the server's folder, so that the server
  // can open the same file.
  teste::CriarBanco(banco, 10);
  std::string saida;
  ASSERT_EQ(teste::Rodar(teste::Gbak(), {"-b", banco, pasta + "x.fbk", "-user", "SYSDBA"}, &saida), 0)
      << saida;

  // The server holds x.fdb open while this attachment lives.
  nutil::TFbConexao conexao(teste::ParametrosNoServidor(srv, banco));
  // Reading the page size proves that the attachment is alive before the wizard starts; without it
  // the refusals below would show nothing.
  ASSERT_GT(conexao.TamanhoPagina(), 0);

  c.a.Banco = pasta + "x.fbk";
  c.a.Reconstruir(TModoReconstrucao::Reconstruir);
  EXPECT_EQ(c.a.Desfecho(), TDesfecho::Falha);
  // The check comes before anything is renamed or restored. On Linux a rename succeeds even on an
  // open file, and the server would go on writing to the file under its new name.
  EXPECT_TRUE(c.Disse("Erro: O banco de dados " + banco + " está aberto pelo Firebird")) << c.Transcricao();
  EXPECT_TRUE(Existe(banco));
  EXPECT_FALSE(Existe(pasta + "x_1.fdb"));
  EXPECT_FALSE(c.MemoTem("Gbak restaurar"));

  // The same database named for a rebuild in place: nothing is renamed either.
  c.a.Banco = banco;
  c.a.Reconstruir(TModoReconstrucao::Reconstruir);
  EXPECT_EQ(c.a.Desfecho(), TDesfecho::Falha);
  EXPECT_TRUE(Existe(banco));
  EXPECT_FALSE(Existe(pasta + "xVELHO.fdb"));
  // The attachment still answers after both refusals, so the wizard did not disturb it.
  EXPECT_EQ(conexao.TamanhoPagina(), 4096);  // the server still works on it
  std::filesystem::remove_all(pasta);
}

// ---- a tool that stops making progress ---------------------------------------------------------------
// The watchdog's clock is the test's own (teste::RelogioAteTravar): time passes only once the
// stand-in hangs, so the real steps before it are never given up on, however busy the machine.
TEST(Vigia, FerramentaSemProgressoPerguntaEEhEncerradaComOGrupo) {
  Cenario c;
  const std::string banco = c.pasta / "x.fdb";
  teste::CriarBanco(banco, 20);
  std::filesystem::create_directories(c.pasta / "falso");
  // The hung tool ignores SIGTERM and has a child of its own: both must go.
  const std::string marca = c.pasta / "travou";
  c.a.Gbak = teste::Substituto(
      c.pasta / "falso", teste::Gbak(), "-backup",
      ("trap '' TERM; sleep 300 & echo $! > \"$3.filho\"; echo $$ > '" + marca + "'; wait").c_str());
  c.a.Banco = banco;
  c.a.SegundosSemProgresso = 3;
  c.a.Relogio = teste::RelogioAteTravar(marca);
  c.roteiro.respostasSimNao = {true, false};  // wait once more, then stop
  c.a.Reconstruir(TModoReconstrucao::Reconstruir);
  EXPECT_EQ(c.a.Desfecho(), TDesfecho::Falha);
  EXPECT_EQ(c.roteiro.Contar("SimNao: "), 2) << c.Transcricao();
  EXPECT_TRUE(c.Disse("gbak não mostra progresso há 3 segundos")) << c.Transcricao();
  EXPECT_TRUE(c.Disse("continuar esperando?")) << c.Transcricao();
  EXPECT_TRUE(c.Disse("Erro: Impossível fazer backup:\r\n\r\ngbak foi interrompido")) << c.Transcricao();
  const std::string filho = teste::Ler(c.pasta / "x.fbk.parcial.filho");  // $3: the backup being written
  ASSERT_FALSE(filho.empty()) << c.Memo();
  // Gone, or a zombie waiting for its new parent to reap it. SIGKILL takes effect when the
  // kernel next schedules the child, which on a loaded machine may be a while later.
  std::string estado;
  bool acabou = false;
  for (int i = 0; i < 1200 && !acabou; ++i) {
    estado = teste::Ler("/proc/" + std::to_string(std::stol(filho)) + "/stat");
    const size_t fim = estado.rfind(')');
    acabou = estado.empty() || (fim != std::string::npos && estado.substr(fim + 2, 1) == "Z");
    if (!acabou) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(acabou) << "the tool's child still runs: " << estado;
  EXPECT_EQ(teste::LinhasDeT(banco), 20);
  EXPECT_FALSE(Existe(c.pasta / "xVELHO.fdb"));
}

// A step that hangs after the real ones before it did their work: it alone is ended, the
// operation fails and the original stays where it was.
TEST(Vigia, PassoTravadoEhFalhaEOOriginalFica) {
  struct Caso {
    const char* nome;
    const char* opcao;  // the gbak switch the stand-in hangs on
    bool recuperar;     // the recovery (gfix -mend first), else the rebuild
  } casos[] = {
      {"backup da reconstrução", "-backup", false},
      {"restauração da reconstrução", "-c", false},
      {"restauração da recuperação", "-c", true},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nome);
    Cenario c;
    const std::string banco = c.pasta / "x.fdb";
    teste::CriarBanco(banco, 300);
    const std::string original = teste::Ler(banco);
    std::filesystem::create_directories(c.pasta / "falso");
    const std::string marca = c.pasta / "travou";
    // It writes the start of its file, then hangs.
    c.a.Gbak = teste::Substituto(c.pasta / "falso", teste::Gbak(), caso.opcao,
                                 ("printf parcial > \"$3\"; " + teste::Travar(marca)).c_str());
    c.a.Banco = banco;
    c.a.SegundosSemProgresso = 2;
    c.a.Relogio = teste::RelogioAteTravar(marca);
    if (caso.recuperar) c.a.Arrumar();
    else c.a.Reconstruir(TModoReconstrucao::Reconstruir);
    EXPECT_EQ(c.a.Desfecho(), TDesfecho::Falha) << c.Memo();
    EXPECT_TRUE(Existe(marca));
    EXPECT_TRUE(c.MemoTem("gbak foi interrompido") || c.Disse("gbak foi interrompido")) << c.Memo();
    EXPECT_FALSE(c.MemoTem("reconstruido em")) << c.Memo();
    EXPECT_FALSE(c.MemoTem("restaurado em")) << c.Memo();
    if (caso.recuperar) {
      EXPECT_TRUE(teste::Ler(c.pasta / "x_copia_antes_do_gfix.fdb") == original);
    }
    EXPECT_EQ(teste::LinhasDeT(banco), 300);
    EXPECT_FALSE(Existe(c.pasta / "xVELHO.fdb"));
    // What the ended step was writing is gone, under no name at all.
    EXPECT_FALSE(Existe(c.pasta / "x_restaurando.fdb"));
    EXPECT_FALSE(Existe(c.pasta / "xNOVO_restaurando.fdb"));
    EXPECT_FALSE(Existe(c.pasta / "xNOVOSemIndices_nao_utilizar_restaurando.fdb"));
    EXPECT_FALSE(Existe(c.pasta / "xNOVO.fdb"));
    EXPECT_FALSE(Existe(c.pasta / "x.fbk.parcial"));
    EXPECT_FALSE(Existe(c.pasta / "x_1.fdb"));
    EXPECT_TRUE(c.MemoTem(caso.opcao == std::string("-c") ? "Restauração incompleta apagada: "
                                                          : "Backup incompleto apagado: "))
        << c.Memo();
    EXPECT_TRUE(c.MemoTem(caso.recuperar
                              ? "O banco de dados original continua em " + banco +
                                    ", alterado pelo gfix -mend; a cópia de antes do gfix está em: "
                              : "O banco de dados original continua em " + banco))
        << c.Memo();
  }
}

// The helper that counts the rows hangs on one table (a damaged page can stop the engine): it is
// ended, that table is not countable, the next helper counts the tables after it, and the
// recovery cannot be called whole.
TEST(Recuperacao, ContagemQueTravaNumaTabelaSegueNasOutras) {
  Cenario c;
  const std::string banco = c.pasta / "x.fdb";
  teste::CriarBanco(banco, 40,
                    "create table u (id integer);\ncreate table v (id integer);\ncommit;\n"
                    "insert into v values (1);\ninsert into v values (2);\ncommit;\n");
  const std::string marca = c.pasta / "travou";
  const std::string substituto = c.pasta / "contagem";
  // The first helper counts T, announces U and hangs there; the others are the real one.
  teste::Gravar(substituto,
                "#!/bin/sh\n"
                "case \"$*\" in *'--desde 0'*)\n"
                "  printf 'TABELA\\t0\\tT\\nLINHAS\\t0\\t40\\nPRONTA\\t0\\nTABELA\\t1\\tU\\n'\n"
                "  " +
                    teste::Travar(marca) +
                    ";;\n"
                    "esac\n"
                    "exec '" TORNAFIX_EXE "' \"$@\"\n");
  ::chmod(substituto.c_str(), 0755);
  c.a.ProgramaContagem = substituto;
  c.a.SegundosSemProgresso = 5;
  c.a.Relogio = teste::RelogioAteTravar(marca);
  c.a.Banco = banco;
  c.a.Arrumar();
  EXPECT_EQ(c.a.Desfecho(), TDesfecho::RestauradoComPerdas) << c.Memo();
  EXPECT_TRUE(c.Disse("A contagem das linhas não mostra progresso há 5 segundos")) << c.Transcricao();
  EXPECT_TRUE(c.MemoTem("  T: 40 -> 40")) << c.Memo();
  EXPECT_TRUE(c.MemoTem("  U: não contável -> 0 (a contagem parou de avançar e foi interrompida)"))
      << c.Memo();
  EXPECT_TRUE(c.MemoTem("  V: 2 -> 2")) << c.Memo();
  EXPECT_TRUE(c.MemoTem("Perdas: as linhas de U não puderam ser contadas.")) << c.Memo();
}

// The copy before the mend is the original as it was: its owner, group and mode too; the new
// database gets them as well, and the restore's log is the owner's only.
TEST(Recuperacao, CopiaAntesDoMendComDonoEGrupoDoOriginal) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  Cenario c;
  const std::string banco = c.pasta / "dono.fdb";
  ASSERT_TRUE(CriarBancoDeOutroDono(banco));
  c.a.Banco = banco;
  c.a.Arrumar();
  ASSERT_EQ(c.a.Desfecho(), TDesfecho::Restaurado) << c.Memo();
  for (const std::string& f : {c.pasta / "dono_copia_antes_do_gfix.fdb", c.pasta / "donoNOVO.fdb"}) {
    EXPECT_TRUE(DoOutroDono(f)) << f;
  }
  EXPECT_EQ(plataforma::LerDono(c.pasta / "donoNOVO.fdb.log")->modo, 0600u);
  EXPECT_EQ(plataforma::LerDono(c.pasta / "dono.fbk.log")->modo, 0600u);
}

TEST(Reconstrucao, BancoReconstruidoFicaComDonoGrupoEModoDoOriginal) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  Cenario c;
  const std::string banco = c.pasta / "dono.fdb";
  ASSERT_TRUE(CriarBancoDeOutroDono(banco));
  for (TModoReconstrucao b : {TModoReconstrucao::Reconstruir, TModoReconstrucao::CopiaSegura}) {
    c.a.Banco = banco;
    c.a.Reconstruir(b);
    ASSERT_EQ(c.a.Desfecho(), TDesfecho::Reconstruido) << c.Memo();
    EXPECT_TRUE(DoOutroDono(c.a.FBaseNova));
    EXPECT_EQ(plataforma::LerDono(c.a.FBackup)->modo, 0600u);  // the backup is the owner's only
    // Its log and the restore's log, as the backup.
    EXPECT_EQ(plataforma::LerDono(c.a.FBackup + ".log")->modo, 0600u);
    EXPECT_EQ(plataforma::LerDono(c.a.FBaseNova + ".log")->modo, 0600u);
    EXPECT_TRUE(c.MemoTem("  T: 30 -> 30")) << c.Memo();
  }
}
