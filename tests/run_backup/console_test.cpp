// The velbrak program run unattended from the console: what a scheduler sees.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

#include "Ambiente.h"
#include "backup/run/Execucao.h"
#include "common/Andamento.h"

using namespace teste;

namespace {

// A fresh folder of the test (raiz) and the job file velbrak is run on.
class ConsoleAutomatico : public ::testing::Test {
 protected:
  const PastaTemp pasta{"run-console"};
  const fs::path raiz = pasta.caminho();
  const fs::path job = raiz / "job.vqx";
  // The job of fontes/ into destino/ with these command lines ("\\n" between them): the
  // status of velbrak --definir.
  int DefinirComLinhas(const std::string& linhas) {
    return Definir(job, {"MemoBackup=" + (raiz / "fontes").string() + "/",
                         "EditDestino=" + (raiz / "destino").string() + "/", "MemoLinhaComando=" + linhas});
  }
};

}  // namespace

TEST_F(ConsoleAutomatico, CodigosDeSaidaParaOAgendador) {
  const fs::path produto = raiz / "dados" / "produto.fdb";
  CriarBase(produto);
  ASSERT_TRUE(JobDeUmaBase(job, raiz, produto));

  // Everything succeeded.
  auto ok = Rodar(Velbrak(job, "/auto </dev/null"));
  EXPECT_EQ(ok.codigo, 0) << ok.texto;
  EXPECT_NE(ok.texto.find("Backup Finalizado! Com "), std::string::npos) << ok.texto;

  // A second entry that fails: the run goes to its end, its notice is written, exit 2.
  ASSERT_EQ(AdicionarBase(job, raiz / "falta.fdb"), 0);
  auto falhas = Rodar(Velbrak(job, "/auto </dev/null"));
  EXPECT_EQ(falhas.codigo, 2) << falhas.texto;

  // The first entry's database cannot take notices: the run goes on, says so, exit 2.
  ASSERT_EQ(Rodar(Velbrak(job, "--remover-base 0")).codigo, 0);
  auto semAviso = Rodar(Velbrak(job, "/auto </dev/null"));
  EXPECT_EQ(semAviso.codigo, 2) << semAviso.texto;
  EXPECT_NE(semAviso.texto.find("Aviso não gravado em "), std::string::npos) << semAviso.texto;
  {
    nutil::TFbConexao c(Local(produto));
    auto n = c.ValorUnico("select count(*) from KRDAVISO");
    EXPECT_EQ(std::get<int64_t>(n), 3);  // one success, then a success and a failure
  }
}

// A site whose first database is not the product's: with "Gravar avisos" off the unattended
// run writes no notice and exits 0; on (the default), a database without the notice tables is
// a failure of the run as before.
TEST_F(ConsoleAutomatico, SemAvisosQuandoAPrimeiraBaseNaoEhADoSistema) {
  const fs::path outra = raiz / "dados" / "outra.fdb";
  CriarBase(outra, false);
  ASSERT_TRUE(JobDeUmaBase(job, raiz, outra));
  EXPECT_NE(Ler(job).find("CheckBoxGravarAvisos=1\r\n"), std::string::npos);
  auto com = Rodar(Velbrak(job, "/auto </dev/null"));
  EXPECT_EQ(com.codigo, 2) << com.texto;
  EXPECT_NE(com.texto.find("Aviso não gravado em "), std::string::npos) << com.texto;

  ASSERT_EQ(Definir(job, {"CheckBoxGravarAvisos=0"}), 0);
  auto sem = Rodar(Velbrak(job, "/auto </dev/null"));
  EXPECT_EQ(sem.codigo, 0) << sem.texto;
  EXPECT_EQ(sem.texto.find("Aviso"), std::string::npos) << sem.texto;
  EXPECT_NE(sem.texto.find("Código de saída 0"), std::string::npos) << sem.texto;
}

// The test restore asked for from the console: the job key set by --definir, the run's lines
// name the tables and rows, and the scratch database is gone.
TEST_F(ConsoleAutomatico, TesteDeRestauroPeloConsole) {
  const fs::path base = raiz / "dados" / "b.fdb";
  CriarBase(base);
  ASSERT_EQ(Definir(job, {"MemoBackup=", "EditDestino=" + (raiz / "destino").string() + "/",
                          "CheckBoxTestarBackup=1"}),
            0);
  EXPECT_NE(Ler(job).find("CheckBoxTestarBackup=1\r\n"), std::string::npos);
  ASSERT_EQ(AdicionarBase(job, base), 0);
  auto s = Rodar(Velbrak(job, "/auto </dev/null"));
  EXPECT_EQ(s.codigo, 0) << s.texto;
  EXPECT_NE(s.texto.find(base.string() + ": testado: "), std::string::npos) << s.texto;
  for (const auto& f : fs::directory_iterator(raiz / "destino" / "Firebird"))
    EXPECT_EQ(f.path().filename().string().rfind(".teste-", 0), std::string::npos) << f.path();
}

namespace {

size_t Contar(const std::string& texto, const std::string& parte) {
  size_t n = 0;
  for (size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
  return n;
}

}  // namespace

// What a sysadmin reads of an unattended run: progress that never floods a log, in place on a
// terminal, priorities for the journal, file lines only when asked, and a summary at the end
// that says what became of every entry, archive and destination.
TEST_F(ConsoleAutomatico, ProgressoEResumoComoOSysadminLe) {
  const fs::path produto = raiz / "dados" / "produto.fdb";
  CriarBase(produto);
  {
    fs::create_directories(raiz / "fontes");
    std::ofstream f(raiz / "fontes" / "grande.bin", std::ios::binary);
    std::mt19937_64 g(7);
    std::vector<uint64_t> bloco(1 << 17);
    for (int k = 0; k < 50; ++k) {  // 50 MB that do not compress
      for (auto& v : bloco) v = g();
      f.write(reinterpret_cast<const char*>(bloco.data()), static_cast<std::streamsize>(bloco.size() * 8));
    }
  }
  Escrever(raiz / "naopasta", "um arquivo onde a pasta devia estar");
  const std::string recusado = (raiz / "naopasta" / "sub").string() + "/";
  ASSERT_EQ(Definir(job, {"MemoBackup=" + (raiz / "fontes").string() + "/",
                          "EditDestino=" + (raiz / "d1").string() + "/\\n" + (raiz / "d2").string() + "/\\n" +
                              recusado}),
            0);
  ASSERT_EQ(AdicionarBase(job, produto), 0);

  const fs::path erroArquivo = raiz / "journal.txt";
  struct {
    const char* nome;
    std::string comando;
  } modos[] = {
      {"pipe", Velbrak(job, "/auto </dev/null")},
      {"verboso", Velbrak(job, "/auto -v </dev/null")},
      // systemd names the journal's stream by device and inode of the service's stderr.
      {"journal", "sh -c " +
                      Citar("exec 2>" + Citar(erroArquivo.string()) + "; JOURNAL_STREAM=$(stat -L -c %d:%i " +
                            Citar(erroArquivo.string()) + ") exec " + Velbrak(job, "/auto </dev/null")) +
                      "; s=$?; cat " + Citar(erroArquivo.string()) + "; exit $s"},
      {"terminal", "script -qfec " + Citar(Velbrak(job, "/auto")) + " /dev/null </dev/null"},
  };
  for (const auto& m : modos) {
    SCOPED_TRACE(m.nome);
    const auto s = Rodar(m.comando);
    const std::string& t = s.texto;
    EXPECT_EQ(s.codigo, 2) << t;  // the refused copy
    const std::string modo = m.nome;
    // The summary stands on its own.
    EXPECT_NE(t.find("Resumo da execução:"), std::string::npos) << t;
    EXPECT_NE(t.find("  Base " + produto.string() + " -USER SYSDBA: backup feito"), std::string::npos) << t;
    EXPECT_NE(t.find(" MB em " + (raiz / "d1").string() + "/, " + (raiz / "d2").string() + "/"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("Não Copiado: [2]" + recusado), std::string::npos) << t;
    EXPECT_NE(t.find("Avisos gravados em " + produto.string()), std::string::npos) << t;
    EXPECT_NE(t.find("Backup Finalizado! Com "), std::string::npos) << t;
    EXPECT_NE(t.find("Código de saída 2: executou até o fim, mas com falhas"), std::string::npos) << t;
    EXPECT_EQ(t.find("Arquivo: ") != std::string::npos, modo == "verboso") << t;
    // The copy of 50 MB: its progress on a terminal rewrites one line; elsewhere a few lines.
    if (modo == "terminal") {
      EXPECT_NE(t.find("\r\x1b[KCopiando "), std::string::npos) << t;
    } else {
      EXPECT_EQ(t.find('\r'), std::string::npos) << t;
      const size_t copias = Contar(t, "Copiando ");
      EXPECT_GE(copias, 1u) << t;
      EXPECT_LE(copias, 4u) << t;
      EXPECT_NE(t.find(" para " + (raiz / "d2").string() + "/: 52 de 52 MB"), std::string::npos) << t;
      // The archive says its bytes too, under the name it gets.
      const size_t zip = t.find(".zip: 52 de 52 MB");
      ASSERT_NE(zip, std::string::npos) << t;
      EXPECT_EQ(t.rfind("\nCompactando 2", zip), t.rfind('\n', zip)) << t;
    }
    // Only the journal gets priorities: the failure as an error, the exit status as a warning.
    EXPECT_EQ(t.find("<3>  Não Copiado: [2]") != std::string::npos, modo == "journal") << t;
    EXPECT_EQ(t.find("<4>Código de saída 2") != std::string::npos, modo == "journal") << t;
    EXPECT_EQ(t.find("<3>Backup Finalizado"), std::string::npos) << t;
  }
}

// A gbak that takes its time: while it works, the console says the table and the records so
// far, one line rewritten on a terminal, a line every few seconds on a pipe.
TEST_F(ConsoleAutomatico, GbakDemoradoMostraTabelaERegistros) {
  const fs::path produto = raiz / "dados" / "produto.fdb";
  CriarBase(produto);
  {
    nutil::TFbConexao c(Local(produto));
    c.Executar(
        "execute block as declare i integer = 100; begin while (i < 30100) do begin "
        "insert into dados values (:i, 'linha ' || :i); i = i + 1; end end");
  }
  // The real gbak, its output held back two seconds after each ten thousand records.
  const fs::path ferramentas = raiz / "ferramentas";
  Escrever(ferramentas / "gbak", "#!/bin/sh\n{ " + Citar(plataforma::LocalizarPrograma("gbak")) +
                                     " \"$@\"; echo $? > \"$0.codigo\"; } | while IFS= read -r l; do\n"
                                     "  printf '%s\\n' \"$l\"\n"
                                     "  case \"$l\" in *0000\" records written\"*) sleep 2 ;; esac\n"
                                     "done\n"
                                     "exit \"$(cat \"$0.codigo\")\"\n");
  fs::permissions(ferramentas / "gbak", fs::perms::owner_all);
  ASSERT_EQ(
      Rodar(Velbrak(job, "--definir MemoBackup= " + Citar("EditDestino=" + (raiz / "d").string() + "/")))
          .codigo,
      0);
  ASSERT_EQ(Rodar("printf 'x\\n' | " +
                  Velbrak(job, "--adicionar-base '' '' " + Citar(produto.string()) + " SYSDBA"))
                .codigo,
            0);
  const std::string path = "PATH=" + Citar(ferramentas.string()) + ":\"$PATH\" ";
  const struct {
    const char* nome;
    std::string comando;
  } modos[] = {
      {"pipe", path + Velbrak(job, "/auto </dev/null")},
      {"terminal", path + "script -qfec " + Citar(Velbrak(job, "/auto")) + " /dev/null </dev/null"},
  };
  for (const auto& m : modos) {
    SCOPED_TRACE(m.nome);
    const auto s = Rodar(m.comando);
    const std::string& t = s.texto;
    EXPECT_EQ(s.codigo, 0) << t;
    EXPECT_NE(t.find("  Base " + produto.string() + " -USER SYSDBA: backup feito"), std::string::npos) << t;
    if (std::string(m.nome) == "terminal") {
      for (const char* n : {"10.000", "20.000", "30.000"})
        EXPECT_NE(t.find("\r\x1b[KGBAK: produto.fdb — tabela DADOS, " + std::string(n) + " registros"),
                  std::string::npos)
            << n << "\n"
            << t;
    } else {
      // Six seconds of gbak: a line or two, never one for each of its report's lines.
      EXPECT_EQ(t.find('\r'), std::string::npos) << t;
      EXPECT_NE(t.find("\nGBAK: produto.fdb — tabela DADOS, "), std::string::npos) << t;
      EXPECT_LE(Contar(t, "GBAK: produto.fdb — "), 3u) << t;
    }
  }
}

// The job's command lines: each one shown with its outcome, which never changes the run's; a
// line that cannot start says so; a password on the line is not shown.
TEST_F(ConsoleAutomatico, LinhasDeComandoComSeuResultado) {
  Escrever(raiz / "fontes" / "a.txt", "alfa");
  const std::string linhas = "/bin/true\\n/bin/sh -c \"exit 3\"\\n/nao/existe x\\n/bin/echo -pas segredo";
  ASSERT_EQ(DefinirComLinhas(linhas), 0);
  const auto s = Rodar(Velbrak(job, "/auto </dev/null"));
  EXPECT_EQ(s.codigo, 0) << s.texto;
  for (const char* esperada : {"Linha de comando: /bin/true: terminou com o código 0\n",
                               "Linha de comando: /bin/sh -c \"exit 3\": terminou com o código 3\n",
                               "Linha de comando: /nao/existe x: não iniciou (",
                               "Linha de comando: /bin/echo -pas *******: terminou com o código 0\n"})
    EXPECT_NE(s.texto.find(esperada), std::string::npos) << esperada << "\n" << s.texto;
  EXPECT_EQ(s.texto.find("segredo"), std::string::npos) << s.texto;
  EXPECT_NE(s.texto.find("Código de saída 0: tudo concluído"), std::string::npos) << s.texto;
}

// A command line's program is found as a shell finds it: a bare name on PATH; one that is not
// there says so by its name.
TEST_F(ConsoleAutomatico, LinhaDeComandoAchaOProgramaNoPath) {
  Escrever(raiz / "fontes" / "a.txt", "alfa");
  const std::string linhas = "true\\nsh -c \"exit 4\"\\nprograma-que-nao-existe --parar app";
  ASSERT_EQ(DefinirComLinhas(linhas), 0);
  const auto s = Rodar(Velbrak(job, "/auto </dev/null"));
  EXPECT_EQ(s.codigo, 0) << s.texto;
  for (const char* esperada : {"Linha de comando: true: terminou com o código 0\n",
                               "Linha de comando: sh -c \"exit 4\": terminou com o código 4\n",
                               "Linha de comando: programa-que-nao-existe --parar app: não iniciou (programa "
                               "\"programa-que-nao-existe\" não "
                               "encontrado no PATH)\n"})
    EXPECT_NE(s.texto.find(esperada), std::string::npos) << esperada << "\n" << s.texto;
  EXPECT_EQ(velbrak::ProgramaDaLinha("sh"), plataforma::LocalizarPrograma("sh"));
  EXPECT_EQ(velbrak::ProgramaDaLinha("/nao/existe"), "");
}

// On a pipe: the archive written while gbak works counts the whole archive, the database's
// backup included, and gbak's work ends with its closing line (the last table and its records).
TEST_F(ConsoleAutomatico, ArquivoEmFluxoContaOArquivoInteiroEGbakFechaSuaLinha) {
  const fs::path produto = raiz / "dados" / "produto.fdb";
  CriarBase(produto, true, 3000);
  Escrever(raiz / "fontes" / "dados.bin", Bytes(300000, 5));
  ASSERT_TRUE(JobDeUmaBase(job, raiz, produto));
  const auto s = Rodar(Velbrak(job, "/auto </dev/null"));
  ASSERT_EQ(s.codigo, 0) << s.texto;
  EXPECT_NE(s.texto.find("\nGBAK: produto.fdb — tabela DADOS, 3.000 registros\n"), std::string::npos)
      << s.texto;
  // The archive's total: every entry's bytes, as the independent reader lists them.
  fs::path zip;
  for (const auto& e : fs::directory_iterator(raiz / "destino"))
    if (e.path().extension() == ".zip") zip = e.path();
  ASSERT_FALSE(zip.empty());
  int64_t total = 0;
  {
    std::stringstream ss(Rodar("unzip -Zl " + Citar(zip.string())).texto);
    std::string l;
    while (std::getline(ss, l)) {
      std::stringstream campos(l);
      std::string permissoes, versao, so;
      int64_t tamanho = 0;
      if (campos >> permissoes >> versao >> so >> tamanho && (permissoes[0] == '-' || permissoes[0] == '?'))
        total += tamanho;
    }
  }
  ASSERT_GT(total, 300000);
  const std::string esperado =
      nutil::TextoAndamento("Compactando " + zip.filename().string(), total, total, 0);
  EXPECT_NE(s.texto.find("\n" + esperado), std::string::npos) << esperado << "\n" << s.texto;
}
