// The tornafix program on the console: commands, options, the password sources, exit codes,
// against the real tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "apoio.h"

using teste::Existe;
using teste::PastaTemp;

namespace {

struct Resultado {
  int codigo = -1;
  std::string saida;  // standard output and error together
};

Resultado Tornafix(const std::vector<std::string>& args, const std::string& entrada = "",
                   const std::string& programa = TORNAFIX_EXE) {
  Resultado r;
  r.codigo = teste::Rodar(programa, args, &r.saida, entrada);
  return r;
}

bool Tem(const Resultado& r, const std::string& trecho) { return r.saida.find(trecho) != std::string::npos; }

}  // namespace

TEST(Console, AjudaEErrosDeUso) {
  Resultado r = Tornafix({"--help"});
  EXPECT_EQ(r.codigo, 0);
  for (const char* c : {"--verificar DB", "--recuperar DB", "--reconstruir DB", "--copia-segura DB", "--gfix",
                        "--gbak", "--usuario", "--page-size", "--tempo-limite"})
    EXPECT_TRUE(Tem(r, c)) << c;

  struct Caso {
    std::vector<std::string> args;
    const char* mensagem;
  } casos[] = {
      {{"--nada"}, "opção desconhecida: --nada"},
      {{"--verificar"}, "--verificar precisa de um valor"},
      {{"--verificar", "a.fdb", "--gfix"}, "--gfix precisa de um valor"},
      {{"--verificar", "a.fdb", "--page-size", "1234"}, "--page-size aceita"},
      {{"--verificar", "a.fdb", "--recuperar", "b.fdb"}, "só um comando por vez"},
      {{"--verificar", "a.fdb", "sobra"}, "argumento a mais: sobra"},
      {{"--gbak", "/usr/bin/gbak"}, "as opções precisam de um comando"},
      {{"--reconstruir", "a.fdb", "--tempo-limite", "dez"},
       "--tempo-limite aceita um número de segundos, não dez"},
  };
  for (const auto& c : casos) {
    Resultado e = Tornafix(c.args);
    EXPECT_EQ(e.codigo, 64) << c.mensagem;
    EXPECT_TRUE(Tem(e, c.mensagem)) << e.saida;
    EXPECT_TRUE(Tem(e, "tornafix --help")) << e.saida;
  }
}

// The tuning proposal refuses values outside their range with the range in the message.
TEST(Console, CalculoRecusaValoresForaDaFaixa) {
  const std::vector<std::string> base = {"--calcular-conf", "--usuarios", "10", "--page-size", "8192"};
  struct Caso {
    std::vector<std::string> mais;
    const char* mensagem;
  } casos[] = {
      {{"--perc", "500"}, "Valor fora da faixa para --perc: 500 (maior que 0 e até 100)"},
      {{"--cpus", "100000000"}, "Valor fora da faixa para --cpus: 100000000 (de 1 a 1024)"},
      {{"--memoria", "-1"}, "Valor fora da faixa para --memoria: -1 (de 1 a 16777216)"},
      {{"--usuarios", "-5"}, "Valor fora da faixa para --usuarios: -5 (de 0 a 100000)"},
      {{"--page-size", "-8192"}, "Valor inválido para --page-size"},
  };
  for (const auto& c : casos) {
    std::vector<std::string> args = base;
    args.insert(args.end(), c.mais.begin(), c.mais.end());
    Resultado e = Tornafix(args);
    EXPECT_EQ(e.codigo, 64) << c.mensagem << "\n" << e.saida;
    EXPECT_TRUE(Tem(e, c.mensagem)) << e.saida;
    EXPECT_FALSE(Tem(e, "DefaultDbCachePages")) << e.saida;
  }
  Resultado ajuda = Tornafix({"--calcular-conf", "--help"});
  EXPECT_EQ(ajuda.codigo, 0);
  EXPECT_TRUE(Tem(ajuda, "--perc maior que 0 e até 100")) << ajuda.saida;
}

TEST(Console, VerificarBaseSaudavel) {
  PastaTemp pasta;
  const std::string banco = pasta / "saudavel.fdb";
  teste::CriarBanco(banco);
  Resultado r = Tornafix({"--verificar", banco, "--gfix", teste::Gfix(), "--gbak", teste::Gbak()});
  EXPECT_EQ(r.codigo, 0) << r.saida;
  const std::string copia = pasta / "saudavel_verificacao.fdb";
  EXPECT_TRUE(Tem(r, teste::Gfix() + " -v -full " + copia + " -user SYSDBA -password ********")) << r.saida;
  EXPECT_FALSE(Existe(copia));
  EXPECT_TRUE(Tem(r, "Nenhum erro detectado na base.")) << r.saida;
  EXPECT_FALSE(Tem(r, CORVANE_ADMIN_PASSWORD));
  EXPECT_FALSE(Existe(pasta / "saudavel.fbk"));  // the end of input answered "Não"
}

TEST(Console, VerificarBaseDanificadaSemRespostaNaoMexeNela) {
  PastaTemp pasta;
  const std::string banco = pasta / "ruim.fdb";
  teste::CriarBanco(banco, 3000);
  teste::Danificar(banco);
  Resultado r = Tornafix({"--verificar", banco}, "");
  EXPECT_EQ(r.codigo, 1) << r.saida;
  EXPECT_TRUE(Tem(r, "Esta base está com problema. Prossiga a recuperação!")) << r.saida;
  EXPECT_FALSE(Existe(pasta / "ruim.fbk"));
}

TEST(Console, VerificarERecuperarComSenhaDaEntrada) {
  PastaTemp pasta;
  const std::string banco = pasta / "ruim.fdb";
  teste::CriarBanco(banco, 3000);
  teste::Danificar(banco);
  // First line: the password (embedded access ignores it); then the answer to "Tem erro??".
  Resultado r = Tornafix({"--verificar", banco, "--page-size", "manter"}, "uma senha qualquer\ns\n");
  // A data page was lost: a new database, made with losses.
  EXPECT_EQ(r.codigo, 2) << r.saida;
  EXPECT_TRUE(Tem(r, "Banco de dados recuperado com perdas em: " + (pasta / "ruimNOVO.fdb"))) << r.saida;
  EXPECT_FALSE(Tem(r, "-PAGE_SIZE")) << r.saida;
  EXPECT_FALSE(Tem(r, "uma senha qualquer")) << r.saida;
  EXPECT_GT(teste::LinhasDeT(pasta / "ruimNOVO.fdb"), 2000);
}

TEST(Console, RecuperarReconstruirECopiaSegura) {
  PastaTemp pasta;
  const std::string banco = pasta / "corvane.fdb";
  teste::CriarBanco(banco, 25);
  // ISC_PASSWORD for the programs this test starts, given back at the end.
  teste::AmbienteTemp senha("ISC_PASSWORD", "segredo-do-ambiente");

  Resultado r = Tornafix({"--recuperar", banco, "--page-size", "16384"});
  EXPECT_EQ(r.codigo, 0) << r.saida;
  EXPECT_TRUE(Tem(r, " -PAGE_SIZE 16384  -v -y ")) << r.saida;
  EXPECT_EQ(teste::LinhasDeT(pasta / "corvaneNOVO.fdb"), 25);

  r = Tornafix({"--reconstruir", banco});
  EXPECT_EQ(r.codigo, 0) << r.saida;
  EXPECT_TRUE(Tem(r, "Banco de dados reconstruido em: " + banco)) << r.saida;
  EXPECT_TRUE(Existe(pasta / "corvaneVELHO.fdb"));

  // The console shows the buttons' captions without their accelerator marks.
  EXPECT_TRUE(Tem(r, "\nReconstruir ou restaurar ")) << r.saida;
  EXPECT_FALSE(Tem(r, "&")) << r.saida;

  r = Tornafix({"--copia-segura", banco});
  EXPECT_EQ(r.codigo, 0) << r.saida;
  EXPECT_EQ(teste::LinhasDeT(pasta / "corvane_1.fdb"), 25);
  EXPECT_TRUE(Tem(r, "\nCopia segura ")) << r.saida;
  EXPECT_FALSE(Tem(r, "&Copia segura")) << r.saida;

  // A backup file restores into its database name; the database there is moved aside.
  r = Tornafix({"--copia-segura", pasta / "corvane.fbk"});
  EXPECT_EQ(r.codigo, 0) << r.saida;
  EXPECT_TRUE(Existe(pasta / "corvane_2.fdb"));  // the one that was there (corvane_1 is taken)
  EXPECT_EQ(teste::LinhasDeT(banco), 25);
  EXPECT_FALSE(Tem(r, "segredo-do-ambiente"));
}

TEST(Console, EntradaAusenteFalha) {
  PastaTemp pasta;
  Resultado r = Tornafix({"--reconstruir", pasta / "nada.fdb"});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_TRUE(Tem(r, "Arquivo não existe: " + (pasta / "nada.fdb"))) << r.saida;
  r = Tornafix({"--verificar", pasta / "nada.fdb"});
  EXPECT_EQ(r.codigo, 1);
  EXPECT_TRUE(Tem(r, "Arquivo " + (pasta / "nada.fdb") + " não existe.")) << r.saida;
}

// A database on a server is rebuilt into the working folder: --pasta, else the current folder;
// never the program's own folder (here a copy of the program, in a folder of its own).
TEST(Console, SenhaDaEntradaChegaAoServidorEAObraFicaNaPastaDeTrabalho) {
  auto srv = teste::ServidorDeTeste();
  if (!srv) GTEST_SKIP() << "no test server (tests/run starts one)";
  const std::string caminho = srv->pasta + "/console_" + std::to_string(::getpid()) + ".fdb";
  teste::CriarBanco(srv->Nome(caminho), 5, "", srv->usuario, srv->senha);
  PastaTemp programaPasta, obra, atual;
  const std::string programa = programaPasta / "tornafix";
  std::filesystem::copy_file(TORNAFIX_EXE, programa);
  Resultado errada =
      Tornafix({"--reconstruir", srv->Nome(caminho), "--usuario", "sysdba", "--pasta", obra.str()},
               "errada\n", programa);
  EXPECT_EQ(errada.codigo, 1) << errada.saida;
  EXPECT_TRUE(Tem(errada, "Impossível fazer backup:")) << errada.saida;
  Resultado certa =
      Tornafix({"--reconstruir", srv->Nome(caminho), "--usuario", "sysdba", "--pasta", obra.str()},
               srv->senha + "\n", programa);
  EXPECT_EQ(certa.codigo, 0) << certa.saida;
  const std::string nome = nutil::ExtrairNome(caminho);
  EXPECT_EQ(teste::LinhasDeT(obra / nome), 5);
  EXPECT_TRUE(Existe(obra / nutil::TrocarExtensao(nome, ".fbk")));
  EXPECT_FALSE(Tem(certa, srv->senha)) << certa.saida;
  // Without --pasta: the current folder.
  plataforma::TOpcoesProcesso op;
  op.pastaTrabalho = atual.str();
  op.entrada = srv->senha + "\n";
  plataforma::TProcesso p;
  ASSERT_TRUE(p.Iniciar(programa, {"--recuperar", srv->Nome(caminho), "--usuario", "sysdba"}, op));
  std::string saida;
  char buf[4096];
  for (long n; (n = p.Ler(buf, sizeof buf)) > 0;) saida.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(p.Aguardar(), 0) << saida;
  EXPECT_EQ(teste::LinhasDeT(atual / nutil::TrocarExtensao(nome, "NOVO.fdb")), 5) << saida;
  // Nothing of the work in the program's folder.
  std::vector<std::string> nomes;
  for (const auto& e : std::filesystem::directory_iterator(programaPasta.str()))
    nomes.push_back(e.path().filename());
  EXPECT_EQ(nomes, std::vector<std::string>{"tornafix"});
  std::filesystem::remove(caminho);
}

namespace {
std::string CitarSh(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}
}  // namespace

// Long steps on the console say how far they are: gbak's table and records and the size it
// wrote during a rebuild, gfix what it checks and for how long, the copy before it its bytes.
// One line rewritten on a terminal, a line every few seconds on a pipe and the line where each
// step ended; the report stays whole.
TEST(Console, PassosDemoradosMostramOAndamento) {
  PastaTemp pasta;
  const std::string banco = pasta / "lento.fdb";
  teste::CriarBanco(banco, 300);
  teste::AmbienteTemp senha("ISC_PASSWORD", "segredo-do-ambiente");
  std::filesystem::create_directories(pasta / "falso");
  // Tools that take six seconds more after the real one did its work.
  const std::string gbak = teste::Substituto(pasta / "falso", teste::Gbak(), "-backup",
                                             "\"$REAL\" \"$@\"; s=$?; sleep 6; exit $s");
  const std::string gfix =
      teste::Substituto(pasta / "falso", teste::Gfix(), "-v", "\"$REAL\" \"$@\"; s=$?; sleep 6; exit $s");
  const struct {
    const char* nome;
    std::vector<std::string> args;
    bool terminal;
    std::vector<std::string> diz;  // lines of progress it must show
  } casos[] = {
      {"reconstrução, pipe",
       {"--reconstruir", banco, "--gbak", gbak},
       false,
       {"\nGBAK: lento.fdb — tabela T, 300 registros — "}},
      {"reconstrução, terminal",
       {"--reconstruir", banco, "--gbak", gbak},
       true,
       {"\r\x1b[KGBAK: lento.fdb — tabela T, 300 registros — ", "\r\x1b[KGBAK restauração: lento.fdb"}},
      {"verificação, pipe",
       {"--verificar", banco, "--gfix", gfix},
       false,
       {"\nGFIX: verificando lento.fdb — 00:", "Copiando lento.fdb para " + pasta.str() + ": "}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    Resultado r;
    const auto inicio = std::chrono::steady_clock::now();
    if (c.terminal) {
      std::string linha = CitarSh(TORNAFIX_EXE);
      for (const auto& a : c.args) linha += " " + CitarSh(a);
      r.codigo = teste::Rodar("script", {"-qfec", linha + " </dev/null", "/dev/null"}, &r.saida, "");
    } else {
      r = Tornafix(c.args);
    }
    const auto segundos =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - inicio).count();
    EXPECT_EQ(r.codigo, 0) << r.saida;
    for (const auto& d : c.diz) EXPECT_TRUE(Tem(r, d)) << d << "\n" << r.saida;
    if (!c.terminal) {
      EXPECT_FALSE(Tem(r, "\r")) << r.saida;
      // A line every five seconds at most, and the line each of the two steps ended with:
      // however long the run took, never one a second.
      size_t n = 0;
      for (size_t i = 0; i < r.saida.size();) {
        const size_t f = std::min(r.saida.find('\n', i), r.saida.size());
        if (r.saida.substr(i, f - i).find(" — ") != std::string::npos) ++n;
        i = f + 1;
      }
      EXPECT_LE(n, 2u + static_cast<size_t>(segundos) / 5 + 1) << segundos << " s\n" << r.saida;
    }
    // The report's lines are whole lines of their own, never glued to a progress line.
    EXPECT_TRUE(Tem(r, c.args[0] == "--verificar" ? "\nNenhum erro detectado na base."
                                                  : "\nBanco de dados reconstruido em: " + banco))
        << r.saida;
  }
}
