// The wizard's tool machinery: terminal rules, the capture-all runner against a real child,
// the log check, the patient removal, free names and the command lines.
#include <gtest/gtest.h>
#include <map>

#include "apoio.h"
#include "common/Processo.h"
#include "repair/wizard/Conferencia.h"
#include "repair/wizard/Ferramentas.h"

using namespace tornafix;
using teste::PastaTemp;

namespace {
// The helper program that plays the tool in these tests. Its first argument picks what it does,
// such as print, sleep, stdin, args or lock, so each test shapes the child's behaviour from the
// command line.
const std::string kFerramenta = ECO_TESTE;
// Only the program path is quoted; params goes in as written, so a caller must do its own quoting.
// Without entrada the runner is handed no input text for the child.
std::string Rodar(const std::string& params, const std::optional<std::string>& entrada = std::nullopt) {
  return ExecutarCapturando(CitarPrograma(kFerramenta) + " " + params, entrada);
}
}  // namespace

// Pure text cases, with no process involved. Overwriting works by whole lines, not by columns:
// "abcdef\rxy\n" gives "xy", where a real screen would still show "xycdef".
TEST(RegrasTerminal, LinhasComoUmTerminalMostra) {
  struct Caso {
    std::string bytes, esperado;
  } casos[] = {
      {"a\r\nb\r\n", "a\r\nb\r\n"},                  // CR LF comes through unchanged
      {"a\nb\n", "a\r\nb\r\n"},                      // a lone LF gets CR LF
      {"10%\r20%\r30%\r\nfim\n", "30%\r\nfim\r\n"},  // a progress line shows its last state
      {"abcdef\rxy\n", "xy\r\n"},                    // the line ends after the last character written
      {"linha\r\nultima\r", "linha\r\n"},            // a last line ended by a lone CR is dropped
      {"sem fim", "sem fim"},
      {"", ""},
      {"\n\n", "\r\n\r\n"},
  };
  for (const auto& c : casos) EXPECT_EQ(AplicarRegrasTerminal(c.bytes), c.esperado) << c.bytes;
}

TEST(ExecutarCapturando, JuntaSaidaEErroComAsRegrasDoTerminal) {
  // The doubled backslashes put the two characters \n on the command line instead of a real line
  // break. The output of both streams comes back as one text in the order written, and
  // "10%\r99%\rtres\n" shrinks to "tres" because each lone CR discards what stood on the line.
  EXPECT_EQ(Rodar("print \"um\\n\" eprint \"dois\\r\\n\" print \"10%\\r99%\\rtres\\n\""),
            "um\r\ndois\r\ntres\r\n");
}

TEST(ExecutarCapturando, SemSaidaDaTextoVazio) { EXPECT_EQ(Rodar("sleep 1"), ""); }

TEST(ExecutarCapturando, AcentosDasMensagensFicamLegiveis) {
  // The tool writes in the locale's encoding (UTF-8): the text stays readable.
  EXPECT_EQ(Rodar("print \"n\\xC3\\xA3o h\\xC3\\xA1 \\xC3\\xADndice\\n\""), "não há índice\r\n");
}

TEST(ExecutarCapturando, BlocoCortadoNoPrimeiroZero) {
  // Everything from the zero byte on is lost, so "antes\0depois" yields five characters. The
  // single short print does not show what happens to output that arrives later.
  EXPECT_EQ(Rodar("print \"antes\\0depois\""), "antes");
}

TEST(ExecutarCapturando, EntradaChegaAoFilho) {
  // The helper echoes its standard input, so the text makes the whole trip. The final LF comes
  // back as CR LF because the terminal rules apply here too.
  EXPECT_EQ(Rodar("stdin", std::string("segredo\n")), "segredo\r\n");
}

TEST(ExecutarCapturando, ProgramaInexistenteEhErroNaoTextoVazio) {
  // Empty text is the normal result of a silent tool, as the sleep case shows, so a program that
  // cannot start has to be told apart by an exception.
  EXPECT_THROW(ExecutarCapturando("/nao/existe/gfix -v -full x.fdb"), TErroTornafix);
}

TEST(ExecutarCapturando, CaminhosComBrancosChegamInteiros) {
  PastaTemp pasta;
  // The program's own path has a blank as well, so both the program and its arguments depend on
  // correct quoting.
  const std::string prog = pasta / "pasta com branco/ferramenta";
  std::filesystem::create_directories(pasta / "pasta com branco");
  std::filesystem::copy_file(kFerramenta, prog);
  // Texto is appended as it stands, blanks included, while Valor quotes what needs it. The
  // helper's args mode prints each argument in brackets on its own line, so a value split at a
  // blank or a lost inner quote shows up at once.
  const std::string linha = TMontadorComando(prog)
                                .Texto(" args ")
                                .Valor("/dados/meu banco.fdb")
                                .Texto(" ")
                                .Valor("sem_branco.fbk")
                                .Texto(" ")
                                .Valor("com \"aspas\"")
                                .Pronto()
                                .linha;
  EXPECT_EQ(ExecutarCapturando(linha), "[/dados/meu banco.fdb]\r\n[sem_branco.fbk]\r\n[com \"aspas\"]\r\n");
}

// Whatever a tool writes, what is kept for the memo and the messages is a few KiB: its first and
// last lines with the count of those left out, each line cut at 2 KiB and marked.
TEST(ExecutarCapturando, SaidaEnormeFicaNoInicioENoFim) {
  struct Caso {
    const char* nome;
    std::string params;
    std::string comeca, termina;
  } casos[] = {
      {"200000 linhas", "flood 200000", "linha 0\r\nlinha 1\r\n", "linha 199998\r\nlinha 199999\r\n"},
      {"20 MB sem fim de linha", "repeat 20000000 x", std::string(kMaximoLinhaGuardada, 'x'),
       nutil::MarcaLinhaCortada(20000000)},
      {"progresso reescrito com CR sem fim", "repeat 3000000 abc\\r print ok\\n", "ok\r\n", "ok\r\n"},
      {"linha longa e depois outras", "repeat 100000 y print \\nfim\\n",
       std::string(kMaximoLinhaGuardada, 'y') + nutil::MarcaLinhaCortada(100000) + "\r\n", "\r\nfim\r\n"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string r = Rodar(c.params);
    EXPECT_LE(r.size(), kInicioGuardado + kFimGuardado + 2 * kMaximoLinhaGuardada);
    EXPECT_TRUE(r.starts_with(c.comeca)) << r.substr(0, 200);
    EXPECT_TRUE(r.ends_with(c.termina)) << r.substr(r.size() > 200 ? r.size() - 200 : 0);
  }
  const std::string r = Rodar("flood 200000");
  EXPECT_NE(r.find(" linhas omitidas ...]\r\n"), std::string::npos);
}

TEST(MontadorComando, SenhaSoPelaEntradaENuncaNaLinhaNemNaExibicao) {
  // Senha takes two switches: the first appears only in the text for display, followed by the
  // mask, and the second goes on the real line with "stdin". Other users can usually read a
  // process's arguments, so the password travels through entrada.
  TComando c = TMontadorComando("gfix")
                   .Texto(" -v -full ")
                   .Valor("x.fdb")
                   .Texto(" -user ")
                   .Valor("SYSDBA")
                   .Senha("-password", "-fetch_password", "minha senha")
                   .Pronto();
  EXPECT_EQ(c.linha, "gfix -v -full x.fdb -user SYSDBA -fetch_password stdin");
  EXPECT_EQ(c.exibicao, "gfix -v -full x.fdb -user SYSDBA -password ********");
  ASSERT_TRUE(c.entrada);
  // The line break ends the password for a tool that reads a line from its input.
  EXPECT_EQ(*c.entrada, "minha senha\n");

  // With an empty password Senha adds nothing, not even a blank, and entrada holds no value, so
  // code must test entrada before reading it.
  TComando vazio = TMontadorComando("gfix")
                       .Texto(" -user ")
                       .Valor("SYSDBA")
                       .Senha("-password", "-fetch_password", "")
                       .Pronto();
  EXPECT_EQ(vazio.linha, "gfix -user SYSDBA");
  EXPECT_FALSE(vazio.entrada);
}

TEST(ErrosDoLog, SoAsLinhasComErroUnidasPorCrLf) {
  PastaTemp pasta;
  // The log mixes CR LF, LF and a lone CR, and each ends a line. That differs from the terminal
  // rules, where a lone CR overwrites: here it separates the lowercase "error:" line, which is
  // skipped, from the "segundo" line, which is kept.
  teste::Gravar(pasta / "a.log",
                "gbak:opened file x\r\ngbak: ERROR:primeiro\ngbak: error: minusculas nao\rgbak: ERROR:    "
                "segundo\r\nfim");
  EXPECT_EQ(ErrosDoLog(pasta / "a.log"), "gbak: ERROR:primeiro\r\ngbak: ERROR:    segundo");
  teste::Gravar(pasta / "limpo.log", "gbak:finishing, closing, and going home\n");
  EXPECT_EQ(ErrosDoLog(pasta / "limpo.log"), "");
  // A byte-order mark selects the encoding.
  std::string u16 = "\xFF\xFE" + plataforma::Utf8ParaUtf16("ok\r\nERROR: índice\r\n", false);
  // FF FE is the mark of little-endian UTF-16. The expected text is UTF-8 without the mark, so the
  // search for "ERROR:" works on converted text.
  teste::Gravar(pasta / "u16.log", u16);
  EXPECT_EQ(ErrosDoLog(pasta / "u16.log"), "ERROR: índice");
}

// A log of any size is read in blocks: of a flood of errors the first and last are kept, and a
// UTF-16 character split by a block's end arrives whole.
TEST(ErrosDoLog, LogGrandeLidoEmBlocos) {
  PastaTemp pasta;
  std::string muitos;
  for (int i = 0; i < 200000; ++i) muitos += "gbak: ERROR:erro " + std::to_string(i) + "\n";
  teste::Gravar(pasta / "muitos.log", muitos);
  const std::string r = ErrosDoLog(pasta / "muitos.log");
  EXPECT_LE(r.size(), kInicioGuardado + kFimGuardado + kMaximoLinhaGuardada);
  EXPECT_TRUE(r.starts_with("gbak: ERROR:erro 0\r\ngbak: ERROR:erro 1\r\n")) << r.substr(0, 100);
  EXPECT_TRUE(r.ends_with("\r\ngbak: ERROR:erro 199999")) << r.substr(r.size() - 100);
  EXPECT_NE(r.find(" linhas omitidas ...]"), std::string::npos);

  // UTF-16 with its mark: the blocks are of 1 MiB, and the emoji's two halves fall on either side
  // of the first block's end (the mark's two bytes, then 524286 code units before it).
  std::string texto;
  for (int i = 0; i < 5242; ++i) texto += std::string(99, 'x') + "\n";
  texto += std::string(73, 'x') + "\n";
  texto += "gbak: ERROR:\xF0\x9F\x98\x80 fim\r\n";
  teste::Gravar(pasta / "u16.log", "\xFF\xFE" + plataforma::Utf8ParaUtf16(texto, false));
  EXPECT_EQ(ErrosDoLog(pasta / "u16.log"), "gbak: ERROR:\xF0\x9F\x98\x80 fim");
}

TEST(ErrosDoLog, LogIlegivelEhErro) {
  PastaTemp pasta;
  try {
    ErrosDoLog(pasta / "nao_existe.log");
    // FAIL returns from the test instead of throwing by default, so the catch below cannot swallow
    // it. An unreadable log must not give "", which is the answer for a log without errors.
    FAIL();
  } catch (const TErroTornafix& e) {
    EXPECT_NE(std::string(e.what()).find("nao_existe.log"), std::string::npos);
  }
}

TEST(ApagarComEspera, ArquivoAusenteNadaAcontece) {
  PastaTemp pasta;
  EXPECT_NO_THROW(ApagarComEspera(pasta / "nada"));
}

namespace {
// Starts the helper holding a lock on arquivo for ms milliseconds; returns once it holds it.
plataforma::TProcesso Travar(const std::string& arquivo, int ms) {
  plataforma::TProcesso p;
  EXPECT_TRUE(p.Iniciar(kFerramenta, {"lock", arquivo, std::to_string(ms)}));
  char buf[8];
  // This read is the handshake. Without it the removal could run before the lock exists, and the
  // tests would pass without any waiting.
  EXPECT_EQ(p.Ler(buf, 3), 3);  // "ok\n": the lock is held
  return p;
}
}  // namespace

// The waits between the attempts are the test's own: the lock goes after the third, or never.
TEST(ApagarComEspera, EsperaATravaSoltarEApaga) {
  PastaTemp pasta;
  const std::string arq = pasta / "velho.fbk";
  teste::Gravar(arq, "backup antigo");
  plataforma::TProcesso dono = Travar(arq, 3600000);
  int esperas = 0;
  EXPECT_NO_THROW(ApagarComEspera(arq, [&](uint32_t ms) {
    EXPECT_EQ(ms, 100u);
    if (++esperas == 3) {
      dono.Encerrar(0);
      dono.Aguardar();
    }
  }));
  EXPECT_FALSE(teste::Existe(arq));
  EXPECT_EQ(esperas, 3);
}

TEST(ApagarComEspera, TravadoEmTodasAsTentativasFalhaComOErroDoSistema) {
  PastaTemp pasta;
  const std::string arq = pasta / "preso.fbk";
  teste::Gravar(arq, "backup antigo");
  plataforma::TProcesso dono = Travar(arq, 3600000);
  int esperas = 0;
  try {
    ApagarComEspera(arq, [&](uint32_t) { ++esperas; });
    ADD_FAILURE() << "removed a locked file";
  } catch (const TErroTornafix& e) {
    EXPECT_NE(std::string(e.what()).find("preso.fbk"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Erro "), std::string::npos) << e.what();
  }
  EXPECT_EQ(esperas, 31);  // 31 attempts of 100 ms: about three seconds
  EXPECT_TRUE(teste::Existe(arq));
  dono.Encerrar(0);
  dono.Aguardar();
}

TEST(NomeLivre, PrimeiroNumeroLivre) {
  PastaTemp pasta;
  EXPECT_EQ(NomeLivre(pasta / "corvane.fdb"), pasta / "corvane.fdb");
  teste::Gravar(pasta / "corvane.fdb", "");
  EXPECT_EQ(NomeLivre(pasta / "corvane.fdb"), pasta / "corvane_1.fdb");
  teste::Gravar(pasta / "corvane_1.fdb", "");
  teste::Gravar(pasta / "corvane_3.fdb", "");
  // Numbers are tried upwards from 1 and the first gap wins: with _1 and _3 taken the answer is
  // _2, not _4.
  EXPECT_EQ(NomeLivre(pasta / "corvane.fdb"), pasta / "corvane_2.fdb");
  // A log keeps its ".log" ending.
  teste::Gravar(pasta / "corvane.fbk.log", "");
  // The number goes before the last extension only, which is why the rebuild tests look for names
  // such as "corvane.fbk_1.log".
  EXPECT_EQ(NomeLivre(pasta / "corvane.fbk.log"), pasta / "corvane.fbk_1.log");
  // A name without an extension gets no trailing dot.
  teste::Gravar(pasta / "semext", "");
  EXPECT_EQ(NomeLivre(pasta / "semext"), pasta / "semext_1");
}

TEST(MoverDeLado, RenomeiaParaONomeLivre) {
  PastaTemp pasta;
  teste::Gravar(pasta / "a.fbk", "1");
  teste::Gravar(pasta / "a_1.fbk", "0");
  std::string novo;
  // The name a_1.fbk is taken, so the file moves to a_2.fbk, and novo receives the name really
  // used.
  ASSERT_TRUE(MoverDeLado(pasta / "a.fbk", &novo));
  EXPECT_EQ(novo, pasta / "a_2.fbk");
  EXPECT_EQ(teste::Ler(pasta / "a_2.fbk"), "1");
  EXPECT_FALSE(teste::Existe(pasta / "a.fbk"));
  // A missing file counts as success, since its name is free already, and the second argument may
  // be left out.
  EXPECT_TRUE(MoverDeLado(pasta / "ausente.fbk"));
}

TEST(TabelasDoLog, LogsGravadosDoGbak) {
  // Lines as gbak 3 -v writes them, with its counts every 10000 rows.
  const std::string backup =
      "gbak:readied database x.fdb for backup\n"
      "gbak:writing tables\n"
      "gbak:    writing table T\n"
      "gbak:    writing table U\n"
      "gbak:    writing table \"Com Espaço\"\n"
      "gbak:    writing data for table U\n"
      "gbak:0 records written\n"
      "gbak:    writing data for table T\n"
      "gbak:10000 records written\n"
      "gbak:20000 records written\n"
      "gbak:25000 records written\n"
      "gbak:writing index RDB$PRIMARY1\n"
      "gbak:closing file, committing, and finishing. 1536 bytes written\n";
  // tabelas counts the tables the log declares, while linhas holds only those whose data was
  // started: the quoted table is one of the 3 but has no entry in linhas. Counts are running
  // totals, so the last one wins: T is 25000, not the sum 55000.
  struct Caso {
    const char* nome;
    std::string texto;
    bool restauracao;
    size_t tabelas;
    std::map<std::string, int64_t> linhas;
    // Cutting the closing line leaves tables and counts as they were but turns terminou false,
    // which separates a broken run from a complete one.
    bool terminou;
    // The value -1 means that the log gave no size. A finished restore has it too, because its
    // last line names no byte count.
    int64_t bytes;
  } casos[] = {
      {"backup", backup, false, 3, {{"T", 25000}, {"U", 0}}, true, 1536},
      {"backup sem a linha final",
       backup.substr(0, backup.rfind("gbak:closing")),
       false,
       3,
       {{"T", 25000}, {"U", 0}},
       false,
       -1},
      {"restauração",
       "gbak:restoring table T\r\ngbak:restoring table U\r\ngbak:restoring data for table T\r\n"
       "gbak:   10000 records restored\r\ngbak:   12345 records restored\r\ngbak:restoring data for table "
       "U\r\n"
       "gbak:   0 records restored\r\ngbak:activating and creating deferred index X\r\n"
       "gbak:finishing, closing, and going home\r\n",
       true,
       2,
       {{"T", 12345}, {"U", 0}},
       true,
       -1},
      {"log vazio", "", false, 0, {}, false, -1},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const TTabelasDoLog t = TabelasDoTextoDoLog(c.texto, c.restauracao);
    EXPECT_EQ(t.tabelas.size(), c.tabelas);
    EXPECT_EQ(t.linhas, c.linhas);
    EXPECT_EQ(t.terminou, c.terminou);
    EXPECT_EQ(t.bytesEscritos, c.bytes);
  }
  // 25000 - 24990 gives "(10 a menos)"; equal counts get no remark.
  EXPECT_EQ(LinhasContagem({{"T", 25000}, {"U", 0}}, {{"T", 24990}, {"U", 0}}),
            (std::vector<std::string>{
                "Linhas por tabela (antes -> depois):", "  T: 25000 -> 24990 (10 a menos)", "  U: 0 -> 0"}));
  // A table without an earlier count shows "?" rather than 0, so an unknown count is not read as
  // an empty table.
  EXPECT_EQ(LinhasContagem({}, {{"T", 3}}),
            (std::vector<std::string>{"Linhas por tabela (antes -> depois):", "  T: ? -> 3"}));
}
