// What a name is in the file system, paths as the system resolves them, local time and the
// one exception type of the platform layer, each checked against the standard library's own
// answer on a real tree with links, a FIFO and a folder that cannot be searched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "common/platform/plataforma.h"
#include "suporte/apoio.h"

using teste::Gravar;
using teste::PastaTemp;
namespace fs = std::filesystem;
using plataforma::TTipoEntrada;

namespace {

// A tree with every kind of entry: a file, a folder, links to both, a dangling link, a FIFO.
struct Arvore {
  PastaTemp p;
  Arvore() {
    Gravar(p / "pasta/arquivo.txt", std::string(1234, 'x'));
    // Mode 0500: the tests compare this exact value, and its execute bit is what makes the file
    // count as executable.
    fs::permissions(p / "pasta/arquivo.txt", fs::perms::owner_read | fs::perms::owner_exec);
    fs::create_directory_symlink(p / "pasta", p / "ligpasta");
    // A relative target is resolved from the folder that holds the link, not from the process's
    // current folder.
    fs::create_symlink("pasta/arquivo.txt", p / "ligarquivo");
    fs::create_symlink("nao-existe", p / "quebrada");
    // EXPECT, because the fatal ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_EQ(::mkfifo((p / "fifo").c_str(), 0600), 0);
  }
};

// The file clock may count from another epoch than the system clock, so the time goes through
// to_sys before its nanoseconds are compared.
int64_t NanossegundosDe(const std::string& caminho) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             fs::file_time_type::clock::to_sys(fs::last_write_time(caminho)).time_since_epoch())
      .count();
}

}  // namespace

TEST(EstadoEntrada, EveryKindOfEntryFollowedOrNot) {
  Arvore a;
  struct Caso {
    std::string nome;
    bool seguir;
    TTipoEntrada tipo;
  } casos[] = {
      {"pasta/arquivo.txt", true, TTipoEntrada::Arquivo},
      {"pasta", true, TTipoEntrada::Pasta},
      {"ligarquivo", true, TTipoEntrada::Arquivo},
      {"ligarquivo", false, TTipoEntrada::Ligacao},
      {"ligpasta", true, TTipoEntrada::Pasta},
      {"ligpasta", false, TTipoEntrada::Ligacao},
      {"quebrada", true, TTipoEntrada::Falta},
      {"quebrada", false, TTipoEntrada::Ligacao},
      {"fifo", true, TTipoEntrada::Outro},
      {"nao-existe", true, TTipoEntrada::Falta},
      {"pasta/arquivo.txt/dentro", true, TTipoEntrada::Falta},  // a file on the way
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome + (c.seguir ? " (followed)" : " (not followed)"));
    const auto e = plataforma::EstadoEntrada(a.p / c.nome, c.seguir);
    // A missing entry is still an answer, with the type Falta. The empty optional is kept for a
    // lookup that failed, as in the next test.
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->tipo, c.tipo);
    // Size, time and mode are checked for regular files only. The followed ligarquivo must give
    // its target's 1234 bytes, not the link's own length.
    if (c.tipo == TTipoEntrada::Arquivo) {
      EXPECT_EQ(e->tamanho, 1234);
      // The same instant as the standard library's clock gives, to the nanosecond: lists that
      // recorded one are compared with the other.
      EXPECT_EQ(e->modificadoNs, NanossegundosDe(a.p / c.nome));
      // Permission bits alone, without the file type bits that st_mode also carries.
      EXPECT_EQ(e->modo, 0500u);
    }
  }
  // The name itself is examined, not what it leads to, so a dangling link counts and a missing
  // name does not.
  EXPECT_TRUE(plataforma::EhLigacao(a.p / "quebrada"));
  EXPECT_TRUE(plataforma::EhLigacao(a.p / "ligpasta"));
  EXPECT_FALSE(plataforma::EhLigacao(a.p / "pasta"));
  EXPECT_FALSE(plataforma::EhLigacao(a.p / "nao-existe"));
  EXPECT_TRUE(plataforma::ArquivoExecutavel(a.p / "ligarquivo"));
  // On a folder the execute bit means permission to search, so the type has to be checked as well
  // as the bit.
  EXPECT_FALSE(plataforma::ArquivoExecutavel(a.p / "pasta"));
  EXPECT_FALSE(plataforma::ArquivoExecutavel(a.p / "fifo"));
}

TEST(EstadoEntrada, AFolderThatCannotBeSearchedIsAnErrorNotAMissingFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root searches every folder";
  PastaTemp p;
  Gravar(p / "fechada/x", "x");
  fs::permissions(p / "fechada", fs::perms::none);
  // Cleared first, so that EACCES below can only come from this lookup.
  plataforma::DefinirUltimoErro(0);
  EXPECT_FALSE(plataforma::EstadoEntrada(p / "fechada/x").has_value());
  EXPECT_EQ(plataforma::UltimoErro(), EACCES);
}

TEST(DefinirModo, ReplacesThePermissionBitsThroughALink) {
  Arvore a;
  ASSERT_TRUE(plataforma::DefinirModo(a.p / "ligarquivo", 0640));
  // The old 0500 is replaced, not added to: 0640 drops the execute bit and brings owner write and
  // group read.
  EXPECT_EQ(fs::status(a.p / "pasta/arquivo.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(plataforma::DefinirModo(a.p / "nao-existe", 0600));
  EXPECT_EQ(plataforma::UltimoErro(), ENOENT);
}

TEST(Caminhos, ResolvedAndRealPathsAgreeWithTheStandardLibrary) {
  Arvore a;
  const std::string b = a.p.Caminho();
  // Through a link, ".." goes up from where the link points: resolving is not text work.
  for (const std::string& c : {b + "/ligpasta/arquivo.txt", b + "/ligpasta/../pasta/arquivo.txt",
                               b + "/ligpasta/nao/existe/..", b + "/ligarquivo", b + "//pasta/./",
                               b + "/quebrada", b + "/nao-existe/x", std::string("relativo/inexistente")}) {
    SCOPED_TRACE(c);
    std::error_code ec;
    // weakly_canonical resolves the part that exists and tidies the rest, so nao-existe/x still
    // has an answer here while canonical below fails on it.
    const auto esperado = fs::weakly_canonical(c, ec);
    const auto resolvido = plataforma::CaminhoResolvido(c);
    ASSERT_EQ(resolvido.has_value(), !ec);
    if (resolvido) {
      EXPECT_EQ(*resolvido, esperado.string());
    }
    const auto real = plataforma::CaminhoReal(c);
    // A successful call clears ec, so the result above does not carry over into this check.
    const auto esperadoReal = fs::canonical(c, ec);
    ASSERT_EQ(real.has_value(), !ec);
    if (real) {
      EXPECT_EQ(*real, esperadoReal.string());
    }
  }
  EXPECT_EQ(plataforma::CaminhoReal(b + "/ligarquivo"), fs::canonical(b + "/pasta/arquivo.txt").string());
  EXPECT_FALSE(plataforma::CaminhoReal(b + "/quebrada").has_value());
  EXPECT_EQ(plataforma::UltimoErro(), ENOENT);
}

// ".." cancels the name before it: "../x/../y" loses x but keeps its leading "..", which has
// nothing to cancel. At the root ".." vanishes, a trailing delimiter is kept and an empty path
// stays empty.
TEST(Caminhos, NormalisedAndAbsoluteByTheTextAlone) {
  struct Caso {
    const char* caminho;
    const char* normalizado;
  } casos[] = {
      {"/usr/bin/../share/velbrak/ajuda/", "/usr/share/velbrak/ajuda/"},
      {"a/./b//c", "a/b/c"},
      {"../x/../y", "../y"},
      {"/..", "/"},
      {"", ""},
  };
  for (const auto& c : casos)
    EXPECT_EQ(plataforma::CaminhoNormalizado(c.caminho), c.normalizado) << c.caminho;

  const std::string atual = plataforma::PastaAtual();
  EXPECT_EQ(plataforma::CaminhoAbsoluto("job.ini"), atual + "/job.ini");
  EXPECT_EQ(plataforma::CaminhoAbsoluto("a/../b"), atual + "/a/../b") << "the text is kept";
  EXPECT_EQ(plataforma::CaminhoAbsoluto("/x/./y"), "/x/./y");
  // An empty path has no absolute form; it must not turn into the current folder.
  EXPECT_FALSE(plataforma::CaminhoAbsoluto("").has_value());
}

TEST(HoraLocal, FromTheSystemsTimeZoneAndUtc) {
  const char* antes = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer from getenv. The pointer is still tested for
  // null later, to tell an unset variable from an empty one.
  const std::string guardado = antes ? antes : "";
  ::setenv("TZ", "UTC+3", 1);  // three hours behind UTC
  ::tzset();
  const auto local = plataforma::HoraLocal(86400);  // 1970-01-02 00:00 UTC
  const auto utc = plataforma::HoraUtc(86400);
  // The zone is put back before the first ASSERT, since a failed one returns at once and would
  // leave later tests in the wrong zone.
  if (antes) ::setenv("TZ", guardado.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
  ASSERT_TRUE(local && utc);
  // tm_year counts from 1900, so 70 is 1970. Midnight on the 2nd less three hours is 21:00 on the
  // 1st.
  EXPECT_EQ(local->tm_year, 70);
  EXPECT_EQ(local->tm_mday, 1);
  EXPECT_EQ(local->tm_hour, 21);
  EXPECT_EQ(utc->tm_mday, 2);
  EXPECT_EQ(utc->tm_hour, 0);
  // That many seconds reach a year too large for the int in tm_year.
  EXPECT_FALSE(plataforma::HoraLocal(INT64_MAX).has_value()) << "beyond the calendar";
  const int64_t agora = plataforma::SegundosAgora();
  // The two clock reads may fall on either side of a tick, hence the one second allowed.
  EXPECT_LE(std::abs(agora - static_cast<int64_t>(std::time(nullptr))), 1);
}

TEST(ErroSistema, OneExceptionTypeWithTheSystemsText) {
  PastaTemp p;
  const std::string falta = p / "nao-existe";
  try {
    plataforma::LerArquivoInteiro(falta);
    FAIL() << "a missing file was read";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
    // The whole text is compared: the path, a colon and the system's message once, with nothing
    // added by the exception class.
    EXPECT_EQ(std::string(e.what()), falta + ": " + plataforma::TextoSistemaErro(ENOENT));
  }
  EXPECT_THROW(plataforma::GravarArquivoAtomico(p / "sem-pasta/x", "x"), std::system_error);
  plataforma::TArquivoLeitura leitura;
  Gravar(p / "origem", "dados");
  ASSERT_TRUE(leitura.Abrir(p / "origem"));
  // The source is open by now, so the error comes from the target, whose missing folder must not
  // be created.
  EXPECT_THROW(leitura.CopiarProximos(p / "sem-pasta/parte", 10), std::system_error);
  EXPECT_FALSE(fs::exists(p / "sem-pasta"));
}

TEST(AtividadeProcesso, GrowsForALiveProcessAndIsUnknownForAGoneOne) {
  const int64_t antes = plataforma::AtividadeProcesso(plataforma::IdProcesso());
  // -1 is the answer for a process that is gone, so the first reading must be zero or more for the
  // comparison below to mean anything.
  ASSERT_GE(antes, 0);
  PastaTemp p;
  // Writing and reading back 1 MiB gives the process work that its counter has to show.
  Gravar(p / "x", std::string(1 << 20, 'x'));
  (void)plataforma::LerArquivoInteiro(p / "x");
  EXPECT_GT(plataforma::AtividadeProcesso(plataforma::IdProcesso()), antes);
  // Beyond the kernel's largest process id.
  EXPECT_EQ(plataforma::AtividadeProcesso(INT_MAX), -1);
}

TEST(SaidaErro, TheJournalIsKnownByTheDeviceAndInodeOfTheStandardError) {
  struct stat st {};
  ASSERT_EQ(::fstat(STDERR_FILENO, &st), 0);
  const char* antes = std::getenv("JOURNAL_STREAM");
  const std::string guardado = antes ? antes : "";
  // systemd sets JOURNAL_STREAM to "device:inode" in decimal. Building it from the test's own
  // standard error gives a match without a journal.
  const std::string proprio = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  struct Caso {
    std::string valor;
    bool journal;
  } casos[] = {
      {proprio, true},
      {std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1), false},
      {"", false},
      {"lixo", false},
  };
  for (const auto& c : casos) {
    ::setenv("JOURNAL_STREAM", c.valor.c_str(), 1);
    // The variable changes within one process, so an answer kept from the first call would fail
    // here. EXPECT lets the loop run on to the restoring code below.
    EXPECT_EQ(plataforma::SaidaErroEhJournal(), c.journal) << c.valor;
  }
  if (antes) ::setenv("JOURNAL_STREAM", guardado.c_str(), 1);
  else ::unsetenv("JOURNAL_STREAM");
  EXPECT_EQ(plataforma::SaidaErroEhTerminal(), ::isatty(STDERR_FILENO) == 1);
}

TEST(CriarArquivoPrivado, OwnerOnlyWholeAndUnique) {
  PastaTemp p;
  // Large enough for a write that stops short to show when the content is compared.
  const std::string conteudo(100000, 'k');
  const auto a = plataforma::CriarArquivoPrivado(p / "chaves-", conteudo);
  const auto b = plataforma::CriarArquivoPrivado(p / "chaves-", "");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  // rfind from position 0 tests the start only: the given path is a prefix, and what follows it
  // makes the name unique.
  EXPECT_EQ(a->rfind(p / "chaves-", 0), 0u) << *a;
  EXPECT_EQ(teste::Ler(*a), conteudo);
  EXPECT_EQ(fs::status(*a).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // Failure here is an empty optional with the reason in UltimoErro, whereas GravarArquivoAtomico
  // throws for the same missing folder.
  EXPECT_FALSE(plataforma::CriarArquivoPrivado(p / "sem-pasta/chaves-", "x").has_value());
  EXPECT_EQ(plataforma::UltimoErro(), ENOENT);
}
