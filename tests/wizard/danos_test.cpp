// What a repair guarantees, tried with the tornafix program on the console: databases damaged
// in several ways, and gbak or gfix failing in every way a stand-in can make them fail (exit
// code, death by a signal, half a file), a full disk and a read-only folder. A tool that hangs
// is the wizard's test with its own clock (gbak_test.cpp). For each:
// what the console says, the exit status, and that the original is whole and where it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "apoio.h"
#include "comuns_teste/montagem.h"
#include "repair/wizard/Conferencia.h"

using teste::Existe;
using teste::Montagem;
using teste::PastaTemp;

namespace {

struct Resultado {
  int codigo = -1;
  std::string saida;
};

Resultado Tornafix(const std::vector<std::string>& args) {
  Resultado r;
  r.codigo = teste::Rodar(TORNAFIX_EXE, args, &r.saida, std::string(""));
  return r;
}

bool Tem(const Resultado& r, const std::string& t) { return r.saida.find(t) != std::string::npos; }

// The isql session that builds a database leaves the old version of its RDB$DATABASE row on
// that row's page. Whatever engine reads the database next may remove it (a gbak backup does
// when its background collector gets there before it detaches, which depends on the load), and
// that rewrites the page's contents though nothing visible changed. A sweep removes it now, so
// that a later change of a page's contents is the work of the program under test.
void Varrer(const std::string& banco) {
  std::string saida;
  if (teste::Rodar(teste::Gfix(), {"-sweep", banco, "-user", "SYSDBA"}, &saida) != 0 || !saida.empty())
    throw std::runtime_error("gfix -sweep: " + saida);
}

// A database with rows in T, an index, and blobs long enough to need blob pages of their own.
void CriarBancoDeTeste(const std::string& banco) {
  teste::CriarBanco(
      banco, 2000,
      "create table b (id integer, dados blob sub_type text);\n"
      "create index ix_t_nome on t (nome);\n"
      "commit;\n"
      "set term ^;\n"
      "execute block as declare i integer = 0; begin while (i < 8) do begin "
      "insert into b values (:i, cast(lpad('', 30000, 'BLOBMARCA-' || :i || '-0123456789abcdef ') "
      "as blob sub_type text)); i = i + 1; end end^\n"
      "set term ;^\n"
      "commit;\n");
  Varrer(banco);
}

// d.fdb of those rows in pasta, spoilt by estragar.
template <class F>
std::string BancoEstragado(const PastaTemp& pasta, const F& estragar) {
  const std::string banco = pasta / "d.fdb";
  CriarBancoDeTeste(banco);
  estragar(banco);
  return banco;
}

// Overwrites 64 bytes at offset dentro of the middle page of the given type (page size 4096).
void EstragarPagina(const std::string& banco, int tipo, size_t dentro) {
  const std::string b = teste::Ler(banco);
  std::vector<size_t> paginas;
  for (size_t p = 0; (p + 1) * 4096 <= b.size(); ++p)
    if (static_cast<unsigned char>(b[p * 4096]) == tipo) paginas.push_back(p);
  if (paginas.empty()) throw std::runtime_error("no page of type " + std::to_string(tipo));
  std::fstream f(banco, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(paginas[paginas.size() / 2] * 4096 + dentro));
  const std::string lixo(64, '\xA5');
  f.write(lixo.data(), 64);
}

void CortarAoMeio(const std::string& banco) {
  std::filesystem::resize_file(banco, std::filesystem::file_size(banco) / 2);
}

// The database as the engine leaves it after only reading it: every attachment rewrites the
// header page and the transaction inventory, and a read may stamp a page's header (its flags,
// generation and SCN); the contents of every other page must stay byte for byte.
std::string Paginas(const std::string& bytes) {
  std::string r = bytes;
  for (size_t p = 0; (p + 1) * 4096 <= r.size(); ++p) {
    char* pagina = r.data() + p * 4096;
    if (pagina[0] == 1 || pagina[0] == 3) std::fill_n(pagina, 4096, '\0');
    else std::fill_n(pagina, 16, '\0');  // the header: flags, generation, SCN
  }
  return r;
}

// Which pages differ, with their types, how many bytes and the first and last offset in the
// page that differ, for the failure message.
std::string PaginasDiferentes(const std::string& a, const std::string& b) {
  std::string r = " sizes " + std::to_string(a.size()) + " " + std::to_string(b.size());
  for (size_t p = 0; (p + 1) * 4096 <= std::min(a.size(), b.size()); ++p)
    if (a.compare(p * 4096, 4096, b, p * 4096, 4096) != 0) {
      size_t n = 0, f = 4096, u = 0;
      for (size_t i = 0; i < 4096; ++i)
        if (a[p * 4096 + i] != b[p * 4096 + i]) {
          ++n;
          u = i;
          if (f == 4096) f = i;
        }
      r += " page " + std::to_string(p) + " type " + std::to_string(int(a[p * 4096])) + "/" +
           std::to_string(int(b[p * 4096])) + " n=" + std::to_string(n) + " first=" + std::to_string(f) +
           " last=" + std::to_string(u);
    }
  return r;
}

bool Abre(const std::string& banco) { return tornafix::ConferirBanco(banco, "SYSDBA", "").abriu; }

}  // namespace

// ---- damaged databases --------------------------------------------------------------------------
TEST(Danos, NenhumaReparacaoPerdeOOriginal) {
  struct Caso {
    const char* nome;
    std::function<void(const std::string&)> estragar;
    int codigoReconstruir;  // 0: the rebuild got everything back; 1: it refused, nothing changed
    int codigoRecuperar;    // 0: whole; 2: made with losses; 1: not made
  } casos[] = {
      {"página de dados com lixo", [](const std::string& b) { teste::Danificar(b); }, 1, 2},
      {"página de índice com lixo", [](const std::string& b) { EstragarPagina(b, 7, 40); }, 0, 0},
      {"página de blob com lixo", [](const std::string& b) { EstragarPagina(b, 8, 16); }, 1, 2},
      {"página de cabeçalho com lixo", [](const std::string& b) { EstragarPagina(b, 1, 16); }, 1, 1},
      {"arquivo cortado ao meio", CortarAoMeio, 1, 1},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    PastaTemp pasta;
    const std::string banco = BancoEstragado(pasta, c.estragar);
    const std::string original = teste::Ler(banco);
    const std::string velho = pasta / "dVELHO.fdb";

    // The watchdog only as a backstop: none of these cases hangs the engine.
    Resultado r = Tornafix({"--reconstruir", banco, "--tempo-limite", "300"});
    EXPECT_EQ(r.codigo, c.codigoReconstruir) << r.saida;
    if (r.codigo == 0) {
      EXPECT_TRUE(Tem(r, "Banco de dados reconstruido em: " + banco)) << r.saida;
      EXPECT_TRUE(Tem(r, "Arquivo original em:" + velho)) << r.saida;
      EXPECT_TRUE(Paginas(teste::Ler(velho)) == Paginas(original));
      EXPECT_TRUE(Tem(r, "  T: 2000 -> 2000")) << r.saida;
      EXPECT_EQ(teste::LinhasDeT(banco), 2000);
    } else {
      EXPECT_TRUE(Tem(r, "Impossível")) << r.saida;
      EXPECT_FALSE(Tem(r, "Banco de dados reconstruido")) << r.saida;
      const std::string agora = teste::Ler(banco);
      EXPECT_TRUE(Paginas(agora) == Paginas(original))
          << "the original is not whole under its own name" << PaginasDiferentes(agora, original);
      EXPECT_FALSE(Existe(velho));
    }

    // The recovery mends the database only after a byte copy of it sits beside it.
    PastaTemp outra;
    const std::string banco2 = outra / "d.fdb";
    teste::Gravar(banco2, original);
    r = Tornafix({"--recuperar", banco2, "--tempo-limite", "300"});
    const std::string copia = outra / "d_copia_antes_do_gfix.fdb";
    EXPECT_TRUE(Tem(r, "Cópia do banco antes do gfix -mend: " + copia)) << r.saida;
    EXPECT_TRUE(teste::Ler(copia) == original);
    // A database that lost nothing is restored (0), one that lost rows, blobs or pages is
    // recovered with losses (2), and one that gives no backup is not recovered (1).
    EXPECT_EQ(r.codigo, c.codigoRecuperar) << r.saida;
    if (r.codigo == 0 || r.codigo == 2) {
      EXPECT_TRUE(Tem(r, (r.codigo == 0 ? "Banco de dados restaurado em: "
                                        : "Banco de dados recuperado com perdas em: ") +
                             (outra / "dNOVO.fdb")))
          << r.saida;
      EXPECT_TRUE(Abre(outra / "dNOVO.fdb"));
      EXPECT_TRUE(Tem(r, "Linhas por tabela (antes do gfix -> depois):")) << r.saida;
    } else {
      EXPECT_EQ(r.codigo, 1);
      EXPECT_TRUE(Tem(r, "Impossível")) << r.saida;
      EXPECT_FALSE(Existe(outra / "dNOVO.fdb"));
    }
  }
}

// Writes a wrong sequence number into n data pages of table T in the middle of the file (page
// size 4096): the engine still reads their rows, but gfix -mend removes the pages.
void DanificarPaginasDeT(const std::string& banco, size_t n) {
  const std::string b = teste::Ler(banco);
  std::vector<size_t> paginas;
  for (size_t p = 0; (p + 1) * 4096 <= b.size(); ++p)
    if (b[p * 4096] == 5 && b.substr(p * 4096, 4096).find("MARCADOR") != std::string::npos)
      paginas.push_back(p);
  if (paginas.size() < n + 2) throw std::runtime_error("too few data pages of T");
  std::fstream f(banco, std::ios::in | std::ios::out | std::ios::binary);
  for (size_t i = 0; i < n; ++i) {
    f.seekp(static_cast<std::streamoff>(paginas[paginas.size() / 2 + i] * 4096 + 16));
    f.write("\x77\x77\x77\x00", 4);
  }
}

// What a recovery lost is said table by table (the rows counted before gfix -mend, on the
// database the mend then changes, against those restored), with what gfix removed, and the
// console ends with exit 2; a recovery that lost nothing ends with 0.
TEST(Recuperacao, PerdasSaoDitasTabelaATabelaESaida2) {
  struct Caso {
    const char* nome;
    std::function<void(const std::string&)> estragar;
    int codigo;
    std::vector<std::string> diz;
  } casos[] = {
      {"quatro páginas de dados destruídas",
       [](const std::string& b) { DanificarPaginasDeT(b, 4); },
       2,
       {"Number of data page errors : 4",
        "Banco de dados recuperado com perdas em: ", " linhas de T; o que o gfix -mend removeu."}},
      {"uma página de blob destruída",
       [](const std::string& b) { EstragarPagina(b, 8, 16); },
       2,
       {"  B: 8 -> 8; blobs ilegíveis antes: 1 de 8", "Number of Blob page errors : 1",
        "Perdas: 1 blob ilegível de B; o que o gfix -mend removeu."}},
      {"banco inteiro",
       [](const std::string&) {},
       0,
       {"  T: 2000 -> 2000", "  B: 8 -> 8", "O gfix -mend não relatou erros.",
        "Banco de dados restaurado em: "}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    PastaTemp pasta;
    const std::string banco = BancoEstragado(pasta, c.estragar);
    const Resultado r = Tornafix({"--recuperar", banco});
    EXPECT_EQ(r.codigo, c.codigo) << r.saida;
    EXPECT_TRUE(Tem(r, "Linhas por tabela (antes do gfix -> depois):")) << r.saida;
    for (const auto& d : c.diz) EXPECT_TRUE(Tem(r, d)) << d << "\n" << r.saida;
    const std::string novo = pasta / "dNOVO.fdb";
    ASSERT_TRUE(Existe(novo)) << r.saida;
    const long depois = teste::LinhasDeT(novo);
    if (c.codigo == 2 && depois < 2000) {
      EXPECT_TRUE(Tem(
          r, "  T: 2000 -> " + std::to_string(depois) + " (" + std::to_string(2000 - depois) + " a menos)"))
          << r.saida;
    } else {
      EXPECT_EQ(depois, 2000);
    }
    EXPECT_EQ(Tem(r, "recuperado com perdas"), c.codigo == 2) << r.saida;
  }
}

// ---- tools that fail --------------------------------------------------------------------------------
TEST(Falhas, PassoQueNaoTerminaBemEhFalhaEOOriginalFica) {
  ASSERT_FALSE(teste::VersaoReal().empty());
  struct Caso {
    const char* nome;
    bool gfix;          // the stand-in replaces gfix (else gbak)
    const char* opcao;  // the switch it misbehaves on
    const char* acao;
    const char* comando;
    const char* diz;  // what the console must say
  } casos[] = {
      {"backup sai com erro", false, "-backup", "\"$REAL\" \"$@\"; exit 3", "--reconstruir",
       "gbak terminou com o código de saída 3."},
      {"backup morto", false, "-backup", "\"$REAL\" \"$@\"; kill -9 $$", "--reconstruir",
       "gbak terminou pelo sinal 9"},
      {"backup pela metade", false, "-backup", "\"$REAL\" \"$@\"; truncate -s 4000 \"$3\"", "--reconstruir",
       "está incompleto: tem 4000 bytes"},
      {"backup sem a linha final do log", false, "-backup", "\"$REAL\" \"$@\"; sed -i '$d' \"$ULTIMO\"",
       "--reconstruir", "não tem a linha final do gbak"},
      {"backup que não grava o log", false, "-backup",
       "\"$REAL\" -b \"$2\" \"$3\" -user SYSDBA -v -y /nao/existe/x.log", "--reconstruir",
       "cannot open status and error output file"},
      {"restauração sai com erro", false, "-c", "\"$REAL\" \"$@\"; exit 4", "--reconstruir",
       "gbak terminou com o código de saída 4."},
      {"restauração morta", false, "-c", "\"$REAL\" \"$@\"; kill -9 $$", "--reconstruir",
       "gbak terminou pelo sinal 9"},
      {"restauração pela metade", false, "-c", "\"$REAL\" \"$@\"; truncate -s 8192 \"$3\"", "--reconstruir",
       "não abre"},
      {"restauração sem uma tabela", false, "-c",
       "\"$REAL\" \"$@\" && printf 'drop table t;\\ncommit;\\n' | \"$ISQL\" -q -b -user SYSDBA \"$3\"",
       "--reconstruir", "tem 0 tabelas; o backup tinha 1."},
      {"restauração fora do ar", false, "-c",
       "\"$REAL\" \"$@\" && \"$GFIX\" -shut single -force 0 -user SYSDBA \"$3\"", "--reconstruir",
       "não está online."},
      {"restauração de backup morta", false, "-c", "\"$REAL\" \"$@\"; kill -9 $$", "backup",
       "gbak terminou pelo sinal 9"},
      {"verificação morta", true, "-v", "kill -9 $$", "--verificar",
       "A verificação não terminou: gfix terminou pelo sinal 9"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    PastaTemp pasta;
    const std::string banco = pasta / "x.fdb";
    teste::CriarBanco(banco, 300);
    Varrer(banco);
    std::string saida;
    const bool deBackup = std::string(c.comando) == "backup";
    if (deBackup) {
      // Restoring a backup file over an existing database: that database must stay.
      ASSERT_EQ(teste::Rodar(teste::Gbak(), {"-b", banco, pasta / "x.fbk", "-user", "SYSDBA"}, &saida), 0)
          << saida;
    }
    const std::string original = teste::Ler(banco);
    std::filesystem::create_directories(pasta / "falso");
    const std::string gbak =
        c.gfix ? teste::Gbak() : teste::Substituto(pasta / "falso", teste::Gbak(), c.opcao, c.acao);
    const std::string gfix =
        c.gfix ? teste::Substituto(pasta / "falso", teste::Gfix(), c.opcao, c.acao) : teste::Gfix();
    const std::string alvo = deBackup ? pasta / "x.fbk" : banco;
    // The watchdog's own limit: none of these tools hangs (that case drives its own clock, in
    // the wizard's tests), so however slow the machine, nothing is given up on.
    Resultado r = Tornafix({deBackup ? "--reconstruir" : c.comando, alvo, "--gbak", gbak, "--gfix", gfix});
    EXPECT_EQ(r.codigo, 1) << r.saida;
    EXPECT_TRUE(Tem(r, c.diz)) << r.saida;
    EXPECT_FALSE(Tem(r, "reconstruido em")) << r.saida;
    EXPECT_FALSE(Tem(r, "restaurado em")) << r.saida;
    EXPECT_FALSE(Tem(r, "Erro 2 ")) << r.saida;
    EXPECT_FALSE(Tem(r, "Esta base está com problema")) << r.saida;
    const std::string agora = teste::Ler(banco);
    if (std::string(c.comando) != "--recuperar")  // the mend writes into it, after its copy
      EXPECT_TRUE(Paginas(agora) == Paginas(original))
          << "the original is not whole under its own name" << PaginasDiferentes(agora, original);
    else EXPECT_TRUE(teste::Ler(pasta / "x_copia_antes_do_gfix.fdb") == original);
    EXPECT_FALSE(Existe(pasta / "xVELHO.fdb"));
    EXPECT_FALSE(Existe(pasta / "x_restaurando.fdb"));
    EXPECT_FALSE(Existe(pasta / "x_1.fdb"));
  }
}

// ---- the folder the work writes into ---------------------------------------------------------------

TEST(Pastas, DiscoCheioEPastaSomenteLeituraRecusamAntesDeMudarAlgo) {
  PastaTemp fora;
  const std::string modelo = fora / "m.fdb";
  teste::CriarBanco(modelo, 300);
  const auto tamanho = std::filesystem::file_size(modelo);
  struct Caso {
    const char* nome;
    std::string tamanhoTmpfs;
    bool somenteLeitura;
    const char* comando;
    const char* diz;
  } casos[] = {
      {"disco cheio, reconstrução", std::to_string(tamanho + tamanho / 2), false, "--reconstruir",
       "Espaço insuficiente em "},
      {"disco cheio, recuperação", std::to_string(tamanho * 2 + tamanho / 2), false, "--recuperar",
       "Espaço insuficiente em "},
      {"somente leitura, reconstrução", "8m", true, "--reconstruir", "Não é possível gravar na pasta "},
      {"somente leitura, recuperação", "8m", true, "--recuperar", "Não é possível gravar na pasta "},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    PastaTemp pasta;
    Montagem m(pasta / "disco", c.tamanhoTmpfs);
    if (!m.Ok()) GTEST_SKIP() << "no tmpfs mount (needs root)";
    const std::string banco = pasta / "disco/x.fdb";
    std::filesystem::copy_file(modelo, banco);
    if (c.somenteLeitura) {
      ASSERT_TRUE(m.SomenteLeitura());
    }
    const std::string original = teste::Ler(banco);
    Resultado r = Tornafix({c.comando, banco});
    EXPECT_EQ(r.codigo, 1) << r.saida;
    EXPECT_TRUE(Tem(r, c.diz)) << r.saida;
    EXPECT_TRUE(Tem(r, "Nada foi alterado.")) << r.saida;
    EXPECT_FALSE(Tem(r, "Gbak")) << r.saida;
    EXPECT_TRUE(teste::Ler(banco) == original);
    std::vector<std::string> nomes;
    for (const auto& e : std::filesystem::directory_iterator(pasta / "disco"))
      nomes.push_back(e.path().filename());
    EXPECT_EQ(nomes, std::vector<std::string>{"x.fdb"});
  }
}

// The disk fills up while gbak restores: the partial database goes, the console says the disk is
// full (gbak could not even write its log) and the original is where it was.
TEST(Pastas, DiscoQueEncheDuranteARestauracao) {
  PastaTemp fora;
  const std::string modelo = fora / "m.fdb";
  teste::CriarBanco(modelo, 300);
  const auto tamanho = std::filesystem::file_size(modelo);
  PastaTemp pasta;
  // Room for the check (twice the database), not for the restore once the stand-in fills it.
  Montagem m(pasta / "disco", std::to_string(tamanho * 3 + tamanho / 2));
  if (!m.Ok()) GTEST_SKIP() << "no tmpfs mount (needs root)";
  const std::string banco = pasta / "disco/x.fdb";
  std::filesystem::copy_file(modelo, banco);
  std::filesystem::create_directories(pasta / "falso");
  const std::string gbak = teste::Substituto(pasta / "falso", teste::Gbak(), "-c",
                                             ("head -c " + std::to_string(tamanho) + " /dev/zero > '" +
                                              (pasta / "disco/enche") + "'; \"$REAL\" \"$@\"")
                                                 .c_str());
  const std::string original = teste::Ler(banco);
  const Resultado r = Tornafix({"--reconstruir", banco, "--gbak", gbak, "--page-size", "16384"});
  EXPECT_EQ(r.codigo, 1) << r.saida;
  EXPECT_TRUE(Tem(r, "está sem espaço (")) << r.saida;
  EXPECT_TRUE(Tem(r, "o disco encheu.")) << r.saida;
  EXPECT_TRUE(Tem(r, "Restauração incompleta apagada: " + (pasta / "disco/x_restaurando.fdb"))) << r.saida;
  EXPECT_FALSE(Existe(pasta / "disco/x_restaurando.fdb"));
  EXPECT_FALSE(Existe(pasta / "disco/xVELHO.fdb"));
  EXPECT_TRUE(Paginas(teste::Ler(banco)) == Paginas(original));
}

// ---- databases that are not damaged ------------------------------------------------------------------
namespace {
void Rodou(const std::string& programa, const std::vector<std::string>& args) {
  std::string saida;
  if (teste::Rodar(programa, args, &saida) != 0) throw std::runtime_error(programa + ": " + saida);
}
std::string Nbackup() { return plataforma::LocalizarPrograma("nbackup"); }
// The Attributes line of the header, as gstat reads it.
std::string Atributos(const std::string& banco) {
  std::string gstat = plataforma::LocalizarPrograma("fbstat");
  if (gstat.empty()) gstat = plataforma::LocalizarPrograma("gstat");
  std::string saida;
  teste::Rodar(gstat, {"-h", banco}, &saida);
  const size_t p = saida.find("Attributes");
  return p == std::string::npos ? "" : saida.substr(p, saida.find('\n', p) - p);
}
}  // namespace

// A database shut down with gfix -shut is named as such and never mended: the offer is to bring
// it online, on the console too (--online).
TEST(Estado, BancoDesligadoNaoEhChamadoDeDanificadoNemArrumado) {
  struct Caso {
    const char* nome;
    std::vector<std::string> args;
    std::string entrada;  // the password line, then the answers
    int codigo;
    bool online;  // online afterwards
    std::vector<std::string> diz;
  } casos[] = {
      {"verificar, sem responder",
       {"--verificar"},
       "",
       1,
       false,
       {"Nada foi feito: o banco continua desligado (shutdown full)."}},
      {"verificar, pondo online", {"--verificar"}, "\ns\n", 0, true, {"Nenhum erro detectado na base."}},
      {"recuperar, pondo online",
       {"--recuperar"},
       "\ns\n",
       1,
       true,
       {"Ele não foi arrumado: verifique-o antes"}},
      {"reconstruir, sem responder", {"--reconstruir"}, "", 1, false, {"o banco continua desligado"}},
      {"--online", {"--online"}, "", 0, true, {"está online."}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    PastaTemp pasta;
    const std::string banco = pasta / "d.fdb";
    teste::CriarBanco(banco, 300);
    Rodou(teste::Gfix(), {"-shut", "full", "-force", "0", banco, "-user", "SYSDBA"});
    const std::string antes = teste::Ler(banco);
    std::vector<std::string> args = c.args;
    args.push_back(banco);
    Resultado r;
    r.codigo = teste::Rodar(TORNAFIX_EXE, args, &r.saida, c.entrada);
    EXPECT_EQ(r.codigo, c.codigo) << r.saida;
    if (c.args[0] != "--online") {
      EXPECT_TRUE(Tem(r, "O banco de dados " + banco +
                             " está desligado (shutdown full) (gfix -shut): não está "
                             "danificado por isso, e nada é arrumado."))
          << r.saida;
    }
    for (const auto& d : c.diz) EXPECT_TRUE(Tem(r, d)) << d << "\n" << r.saida;
    EXPECT_FALSE(Tem(r, "Esta base está com problema")) << r.saida;
    EXPECT_FALSE(Tem(r, "-mend")) << r.saida;
    EXPECT_FALSE(Existe(pasta / "d_copia_antes_do_gfix.fdb"));
    EXPECT_FALSE(Existe(pasta / "dNOVO.fdb"));
    EXPECT_FALSE(Existe(pasta / "dVELHO.fdb"));
    if (c.online) {
      EXPECT_EQ(Atributos(banco).find("shutdown"), std::string::npos) << Atributos(banco);
      EXPECT_EQ(teste::LinhasDeT(banco), 300);
    } else {
      EXPECT_TRUE(teste::Ler(banco) == antes) << "a database left shut down was changed";
    }
  }
}

// A database locked by nbackup -L (its changes in the .delta beside it) is neither mended nor
// rebuilt until the .delta is merged; merged on request, its rows and the changes come through.
TEST(Estado, BancoTravadoPeloNbackupSoDepoisDeMesclar) {
  if (Nbackup().empty()) GTEST_SKIP() << "no nbackup";
  struct Caso {
    const char* nome;
    const char* comando;
    std::string entrada;
    int codigo;
  } casos[] = {
      {"reconstruir, sem mesclar", "--reconstruir", "", 1},
      {"recuperar, sem mesclar", "--recuperar", "", 1},
      {"verificar, sem mesclar", "--verificar", "", 1},
      {"reconstruir, mesclando", "--reconstruir", "\ns\n", 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    PastaTemp pasta;
    const std::string banco = pasta / "d.fdb";
    teste::CriarBanco(banco, 300);
    Rodou(Nbackup(), {"-L", banco, "-U", "SYSDBA"});
    // Rows written after the lock live in the .delta only.
    teste::RodarIsql("connect '" + banco +
                     "' user 'SYSDBA';\ninsert into t values (9001, 'depois');\ncommit;\n");
    ASSERT_TRUE(Existe(banco + ".delta"));
    Resultado r;
    r.codigo = teste::Rodar(TORNAFIX_EXE, {c.comando, banco}, &r.saida, c.entrada);
    EXPECT_EQ(r.codigo, c.codigo) << r.saida;
    EXPECT_TRUE(Tem(
        r, "está travado pelo nbackup (nbackup -L): as mudanças desde então estão em " + banco + ".delta"))
        << r.saida;
    EXPECT_FALSE(Tem(r, "-mend")) << r.saida;
    if (c.codigo == 1) {
      EXPECT_TRUE(Existe(banco + ".delta"));
      EXPECT_FALSE(Existe(pasta / "dVELHO.fdb"));
      EXPECT_FALSE(Existe(pasta / "dNOVO.fdb"));
      EXPECT_FALSE(Existe(pasta / "d_copia_antes_do_gfix.fdb"));
      EXPECT_NE(Atributos(banco).find("backup lock"), std::string::npos);
    } else {
      EXPECT_TRUE(Tem(r, "O .delta foi mesclado")) << r.saida;
      EXPECT_FALSE(Existe(banco + ".delta"));
      EXPECT_FALSE(Existe(pasta / "dVELHO.fdb.delta"));
      EXPECT_EQ(teste::LinhasDeT(banco), 301);
      EXPECT_EQ(teste::LinhasDeT(pasta / "dVELHO.fdb"), 301);
    }
  }
}

// A database set aside keeps its .delta: an earlier VELHO that is still locked by nbackup is
// numbered with it, and opens with its changes.
TEST(Estado, DeltaVaiJuntoComOBancoPostoDeLado) {
  if (Nbackup().empty()) GTEST_SKIP() << "no nbackup";
  PastaTemp pasta;
  const std::string banco = pasta / "d.fdb";
  const std::string velho = pasta / "dVELHO.fdb";
  teste::CriarBanco(banco, 50);
  teste::CriarBanco(velho, 70);
  Rodou(Nbackup(), {"-L", velho, "-U", "SYSDBA"});
  teste::RodarIsql("connect '" + velho +
                   "' user 'SYSDBA';\ninsert into t values (9001, 'depois');\ncommit;\n");
  teste::Gravar(pasta / "dVELHO_1.fdb.delta", "um delta sem banco");  // its number is taken
  const Resultado r = Tornafix({"--reconstruir", banco});
  EXPECT_EQ(r.codigo, 0) << r.saida;
  const std::string guardado = pasta / "dVELHO_2.fdb";
  EXPECT_TRUE(Existe(guardado + ".delta")) << r.saida;
  EXPECT_FALSE(Existe(pasta / "dVELHO_1.fdb"));
  EXPECT_EQ(teste::Ler(pasta / "dVELHO_1.fdb.delta"), "um delta sem banco");
  EXPECT_EQ(teste::LinhasDeT(guardado), 71);
  EXPECT_EQ(teste::LinhasDeT(velho), 50);
  EXPECT_FALSE(Existe(velho + ".delta"));
}

// A blob page whose segment lengths are garbled passes gfix's validation (gfix reads no blob
// contents) and fails every backup: the verification reads every record and blob with gbak too.
TEST(Estado, BlobIlegivelQueOGfixNaoVeFazAVerificacaoFalhar) {
  PastaTemp pasta;
  const std::string banco = pasta / "d.fdb";
  CriarBancoDeTeste(banco);
  // The first page of a blob (its sequence, at offset 20, is 0): the length of its first segment
  // opens the data, at offset 28.
  {
    const std::string b = teste::Ler(banco);
    std::vector<size_t> primeiras;
    for (size_t p = 0; (p + 1) * 4096 <= b.size(); ++p)
      if (b[p * 4096] == 8 && b.compare(p * 4096 + 20, 4, std::string(4, '\0')) == 0) primeiras.push_back(p);
    ASSERT_FALSE(primeiras.empty());
    std::fstream f(banco, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(primeiras[primeiras.size() / 2] * 4096 + 28));
    f.write(std::string(64, '\xA5').data(), 64);
  }
  std::string saida;
  teste::Gravar(pasta / "v.fdb", teste::Ler(banco));
  ASSERT_EQ(teste::Rodar(teste::Gfix(), {"-v", "-full", pasta / "v.fdb", "-user", "SYSDBA"}, &saida), 0);
  ASSERT_EQ(saida, "") << "gfix sees this damage: the case does not show what it should";
  const Resultado r = Tornafix({"--verificar", banco});
  EXPECT_EQ(r.codigo, 1) << r.saida;
  EXPECT_TRUE(Tem(r, "Esta base está com problema. Prossiga a recuperação!")) << r.saida;
  EXPECT_TRUE(Tem(r, "O gfix não achou erros, mas o gbak não consegue ler a base inteira:")) << r.saida;
  EXPECT_TRUE(Tem(r, "segment buffer length shorter than expected")) << r.saida;
  EXPECT_FALSE(Tem(r, "Nenhum erro detectado")) << r.saida;
  // The gbak that failed removed what it wrote to: that was this program's pipe, gone now.
  struct stat nulo {};
  EXPECT_TRUE(::stat("/dev/null", &nulo) == 0 && S_ISCHR(nulo.st_mode)) << "/dev/null was removed";
  const size_t p = r.saida.find("/.tornafix-leitura-");
  ASSERT_NE(p, std::string::npos) << r.saida;
  const size_t ini = r.saida.rfind(' ', p) + 1;
  EXPECT_FALSE(Existe(r.saida.substr(ini, r.saida.find(' ', p) - ini)));
  // A whole database still passes.
  PastaTemp outra;
  CriarBancoDeTeste(outra / "d.fdb");
  const Resultado bom = Tornafix({"--verificar", outra / "d.fdb"});
  EXPECT_EQ(bom.codigo, 0) << bom.saida;
  EXPECT_TRUE(Tem(bom, "Nenhum erro detectado na base.")) << bom.saida;
}

// ---- a stop leaves nothing behind ------------------------------------------------------------------
namespace {
// tornafix started on its own, its output read once it ends; sinal goes to it once marca exists.
Resultado TornafixComSinal(const std::vector<std::string>& args, const std::string& marca, int sinal) {
  plataforma::TProcesso p;
  Resultado r;
  if (!p.Iniciar(TORNAFIX_EXE, args, {})) return r;
  while (!Existe(marca)) {
    if (p.EsperarSaida(50)) {
      char buf[4096];
      const long n = p.Ler(buf, sizeof buf);
      if (n <= 0) break;  // it ended before the stand-in hung
      r.saida.append(buf, static_cast<size_t>(n));
    }
  }
  ::kill(p.Pid(), sinal);
  char buf[4096];
  for (long n; (n = p.Ler(buf, sizeof buf)) > 0;) r.saida.append(buf, static_cast<size_t>(n));
  r.codigo = p.Aguardar();
  return r;
}
}  // namespace

// Ctrl+C, SIGTERM or SIGHUP on the console while gbak restores the recovery's new database: the
// partial database goes, the console says so, that gfix -mend changed the original and where the
// copy before it is, and the program ends with 128 + the signal.
TEST(Parada, SinalNoConsoleApagaOParcialEDizOndeEstaoOsArquivos) {
  for (const int sinal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sinal);
    PastaTemp pasta;
    const std::string banco = pasta / "d.fdb";
    teste::CriarBanco(banco, 300);
    std::filesystem::create_directories(pasta / "falso");
    const std::string marca = pasta / "travou";
    const std::string gbak =
        teste::Substituto(pasta / "falso", teste::Gbak(), "-c",
                          ("printf 'o comeco de um banco' > \"$3\"; " + teste::Travar(marca)).c_str());
    const Resultado r = TornafixComSinal({"--recuperar", banco, "--gbak", gbak}, marca, sinal);
    EXPECT_EQ(r.codigo, 128 + sinal) << r.saida;
    const std::string restaurando = pasta / "dNOVO_restaurando.fdb";
    EXPECT_TRUE(Tem(r, "Passo interrompido pelo sinal " + std::to_string(sinal) + " (")) << r.saida;
    EXPECT_TRUE(Tem(r, "Restauração incompleta apagada: " + restaurando)) << r.saida;
    EXPECT_TRUE(Tem(r, "O banco de dados original continua em " + banco +
                           ", alterado pelo gfix -mend; a cópia de antes do gfix está em: " +
                           (pasta / "d_copia_antes_do_gfix.fdb")))
        << r.saida;
    EXPECT_FALSE(Existe(restaurando));
    EXPECT_FALSE(Existe(pasta / "dNOVO.fdb"));
    EXPECT_TRUE(Existe(pasta / "d_copia_antes_do_gfix.fdb"));
    EXPECT_EQ(teste::LinhasDeT(pasta / "d_copia_antes_do_gfix.fdb"), 300);
  }
}

// A backup killed half way (tornafix itself killed, nothing can clean up) never lies under the
// backup's own name: gbak writes a name of its own until the backup is whole.
TEST(Parada, BackupMortoNaoFicaComONomeDoBackup) {
  PastaTemp pasta;
  const std::string banco = pasta / "d.fdb";
  teste::CriarBanco(banco, 300);
  std::filesystem::create_directories(pasta / "falso");
  const std::string marca = pasta / "travou";
  const std::string gbak = teste::Substituto(
      pasta / "falso", teste::Gbak(), "-backup",
      ("echo $$ > '" + (pasta / "pid") + "'; printf 'meio backup' > \"$3\"; " + teste::Travar(marca))
          .c_str());
  const Resultado r = TornafixComSinal({"--reconstruir", banco, "--gbak", gbak}, marca, SIGKILL);
  EXPECT_EQ(r.codigo, 128 + SIGKILL) << r.saida;
  const std::string pid = teste::Ler(pasta / "pid");
  if (!pid.empty()) ::kill(-std::stoi(pid), SIGKILL);  // the stand-in outlived its parent
  EXPECT_FALSE(Existe(pasta / "d.fbk")) << r.saida;
  EXPECT_EQ(teste::Ler(pasta / "d.fbk.parcial"), "meio backup");
  // The next rebuild removes that leftover and says so.
  const Resultado outra = Tornafix({"--reconstruir", banco});
  EXPECT_EQ(outra.codigo, 0) << outra.saida;
  EXPECT_TRUE(Tem(outra, "Backup incompleto de uma execução anterior apagado: " + (pasta / "d.fbk.parcial")))
      << outra.saida;
  EXPECT_FALSE(Existe(pasta / "d.fbk.parcial"));
  EXPECT_TRUE(Existe(pasta / "d.fbk"));
}

// ---- one repair of a database at a time ----------------------------------------------------------
// A second repair of a database that one is repairing (by its name or through a link) is
// refused at once with the first one's process, and nothing of the first is touched.
TEST(UmaDeCadaVez, SegundoReparoDoMesmoBancoERecusadoComOPid) {
  PastaTemp pasta;
  const std::string banco = pasta / "d.fdb";
  teste::CriarBanco(banco, 300);
  std::filesystem::create_symlink(banco, pasta / "ligacao.fdb");
  std::filesystem::create_directories(pasta / "falso");
  const std::string marca = pasta / "travou";
  const std::string gbak =
      teste::Substituto(pasta / "falso", teste::Gbak(), "-backup",
                        ("echo 'o log do primeiro' > \"$ULTIMO\"; " + teste::Travar(marca)).c_str());
  plataforma::TProcesso primeiro;
  ASSERT_TRUE(primeiro.Iniciar(TORNAFIX_EXE, {"--reconstruir", banco, "--gbak", gbak}, {}));
  std::string saidaPrimeiro;
  while (!Existe(marca)) {
    if (!primeiro.EsperarSaida(50)) continue;
    char buf[4096];
    const long n = primeiro.Ler(buf, sizeof buf);
    ASSERT_GT(n, 0) << "the first repair ended before its stand-in hung: " << saidaPrimeiro;
    saidaPrimeiro.append(buf, static_cast<size_t>(n));
  }
  for (const std::string& nome : {banco, pasta / "ligacao.fdb"}) {
    for (const char* comando : {"--reconstruir", "--recuperar", "--verificar", "--copia-segura"}) {
      SCOPED_TRACE(nome + " " + comando);
      const Resultado r = Tornafix({comando, nome});
      EXPECT_EQ(r.codigo, 1) << r.saida;
      EXPECT_TRUE(Tem(r, "já está sendo reparado por outro tornafix (processo " +
                             std::to_string(primeiro.Pid()) + "): espere ele terminar. Nada foi feito."))
          << r.saida;
      EXPECT_FALSE(Tem(r, "Gbak")) << r.saida;
      EXPECT_FALSE(Tem(r, "Gfix")) << r.saida;
    }
  }
  EXPECT_EQ(teste::Ler(pasta / "d.fbk.log"), "o log do primeiro\n");
  EXPECT_FALSE(Existe(pasta / "d.fbk_1.log"));
  EXPECT_FALSE(Existe(pasta / "d_1.fbk.log"));
  ::kill(primeiro.Pid(), SIGTERM);
  char buf[4096];
  while (primeiro.Ler(buf, sizeof buf) > 0) {
  }
  EXPECT_EQ(primeiro.Aguardar(), 128 + SIGTERM);
  // Once the first has ended, the database may be repaired again; the lock's file went with it.
  const Resultado depois = Tornafix({"--reconstruir", banco});
  EXPECT_EQ(depois.codigo, 0) << depois.saida;
  EXPECT_FALSE(Existe(pasta / ".d.fdb.tornafix"));
}
