// firebird.conf as lines: finding and writing keys, encodings and line ends kept, the save with
// its dated backup copy.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <ctime>
#include <filesystem>

#include "common/platform/plataforma.h"
#include "repair/serverconf/ArquivoConf.h"
#include "repair/serverconf/ModeloFirebirdConf.h"
#include "serverconf/auxiliar.h"

namespace tornafix {
namespace {

using namespace confteste;

// The keys as an installation ships them: all commented out, with their explanations.
const char* const kInstalado[] = {
    "# Firebird configuration file",
    "#",
    "#    DefaultDbCachePages = 2048   # This is an end-of-line comment",
    "#DefaultDbCachePages = 2048",
    "",
    "#TempBlockSize = 1M",
    "#TempCacheLimit = 64M",
    "#RemoteServicePort = 3050",
    "#LockMemSize = 1M",
    "#CpuAffinityMask = 0",
    "#ServerMode = Super",
};

// Every line gets the ending, the last one too, so the text has the shape of a file that ends with
// a line end. With a "\r\n" ending, {"a", "b"} gives "a\r\nb\r\n"; an empty list gives an empty
// text.
std::string Juntar(const nutil::TListaTextos& linhas, const std::string& fim) {
  std::string s;
  for (const auto& l : linhas) s += l + fim;
  return s;
}

nutil::TListaTextos Instalado() { return nutil::TListaTextos(std::begin(kInstalado), std::end(kInstalado)); }

// Fields are the local clock's, as the dated copy's name shows them, so the expected names hold in
// whatever time zone the test runs. std::tm counts years from 1900 and months from 0: September
// 2021 goes in as 121 and 8. mktime works in whole seconds, so the milliseconds are added
// afterwards.
std::chrono::system_clock::time_point Local(int ano, int mes, int dia, int h, int m, int s, int ms) {
  std::tm tm{};
  tm.tm_year = ano - 1900;
  tm.tm_mon = mes - 1;
  tm.tm_mday = dia;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  // A negative value makes mktime find out by itself whether daylight saving time was in force; 0
  // or 1 could shift the hour in the name.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}

// A model ready to save: the file field set and a computation that reached the memo.
// The machine the proposals are made for: 8 GB, half of it for Firebird, 10 users, pages of
// 8192 bytes, and the processors given.
void Propor(TModeloFirebirdConf& m, const char* processadores) {
  m.DefinirMemoria("8192");
  m.DefinirPerc("50");
  m.DefinirQuantCPU(processadores);
  m.DefinirQuantUsuario("10");
  m.EscolherTamanhoPagina(2);  // 8192
}

// SalvarHabilitado needs both halves: a file that exists and a finished proposal. ForcarAfinidade
// is off, so CpuAffinityMask stays out of the expected texts. The function returns void because
// ASSERT_TRUE leaves it with a plain return.
void Preparar(TModeloFirebirdConf& m, const std::string& conf) {
  m.ForcarAfinidade = false;
  m.SeparadorDecimal = '.';
  m.DefinirArqFbConf(conf);
  Propor(m, "2");
  ASSERT_TRUE(m.SalvarHabilitado());
}

// ---- finding a key --------------------------------------------------------------------------

TEST(LerValor, ChavesComentadasDaoOPadrao) {
  const auto l = Instalado();
  for (const char* chave : {"DefaultDbCachePages", "TempBlockSize", "TempCacheLimit", "LockMemSize"}) {
    // 77 appears nowhere in the sample lines, so getting it back proves that the default was used
    // and not the number in a commented line. Linha is then -1, which GravarValor takes as
    // "append".
    const TValorConf v = LerValor(l, chave, 77);
    EXPECT_EQ(v.Valor, 77) << chave;
    EXPECT_EQ(v.Linha, -1) << chave;
    EXPECT_EQ(v.Texto, std::string(chave) + " = 77");
  }
}

TEST(LerValor, Casos) {
  const struct {
    const char* linha;
    int64_t valor;
    int32_t linhaAchada;
  } casos[] = {
      {"DefaultDbCachePages = 4096", 4096, 1},
      {"  defaultdbcachepages = 75", 75, 1},  // blanks and letter case
      {"\tDEFAULTDBCACHEPAGES=300\t", 300, 1},
      {"DefaultDbCachePages = 64M", -1, 1},  // a unit suffix is not a number
      {"DefaultDbCachePages = 100 # comment", -1, 1},
      {"DefaultDbCachePages = 3000000000", 3000000000, 1},  // above 32 bits
      {"DefaultDbCachePages = ", -1, 1},
      {"DefaultDbCachePages 2048", 2048, 1},  // no "=": the value after the blanks
      {"  DefaultDbCachePages\t512 ", 512, 1},
      {"DefaultDbCachePages", -1, 1},  // the key without a value: its line, replaced
      {"# DefaultDbCachePages = 10", 2048, -1},
  };
  for (const auto& c : casos) {
    const nutil::TListaTextos l{"# header", c.linha};
    const TValorConf v = LerValor(l, "DefaultDbCachePages", 2048);
    EXPECT_EQ(v.Valor, c.valor) << c.linha;
    EXPECT_EQ(v.Linha, c.linhaAchada) << c.linha;
    // Texto is built from the key as the caller spells it and the value understood, not copied
    // from the file: "DefaultDbCachePages = 64M" gives "DefaultDbCachePages = -1".
    EXPECT_EQ(v.Texto, "DefaultDbCachePages = " + std::to_string(c.valor)) << c.linha;
  }
}

TEST(LerValor, APrimeiraLinhaQueCasaDecide) {
  EXPECT_EQ(
      LerValor({"# DefaultDbCachePages = 1", "DefaultDbCachePages = 9"}, "DefaultDbCachePages", 2048).Linha,
      1);
  EXPECT_EQ(
      LerValor({"DefaultDbCachePages = 8", "DefaultDbCachePages = 9"}, "DefaultDbCachePages", 2048).Valor, 8);
  // A match without "=" is the key's line all the same: the later line is not looked at.
  const TValorConf v =
      LerValor({"DefaultDbCachePages 7", "DefaultDbCachePages = 9"}, "DefaultDbCachePages", 2048);
  EXPECT_EQ(v.Valor, 7);
  EXPECT_EQ(v.Linha, 0);
}

TEST(LerValor, UnidadeNoLimiteTemporarioLeMenosUm) {
  // The default passed below is 64 * 1024 * 1024 = 67108864, just what 64M would mean. Reading -1
  // therefore shows that the suffix is not converted and that the default does not stand in for a
  // key whose value cannot be read.
  const nutil::TListaTextos l{"TempCacheLimit = 64M"};
  EXPECT_EQ(LerValor(l, ChaveTempCacheLimit(), 67108864).Valor, -1);
  EXPECT_EQ(LerValor(l, ChaveTempCacheLimit(), 67108864).Linha, 0);
}

TEST(GravarValor, SubstituiNoLugarOuAcrescenta) {
  nutil::TListaTextos l{"a", "  defaultdbcachepages = 75", "b"};
  // The whole line is replaced: its leading blanks and lower case give way to the key as passed
  // here.
  GravarValor(l, "DefaultDbCachePages", 1, 4000);
  GravarValor(l, "LockMemSize", -1, 2097152);
  GravarValor(l, "TempBlockSize", 99, 1048576);  // a line beyond the list is appended too
  EXPECT_EQ(l, (nutil::TListaTextos{"a", "DefaultDbCachePages = 4000", "b", "LockMemSize = 2097152",
                                    "TempBlockSize = 1048576"}));
}

TEST(ArquivoConf, ListaCPUsEPrefixo) {
  // Bit n of the mask stands for CPU n + 1: 6 is binary 110, bits 1 and 2, so CPUs 2 and 3.
  EXPECT_EQ(ListaCPUs(6), "CPU 2, CPU 3");
  EXPECT_EQ(ListaCPUs(1), "CPU 1");
  // The shift binds tighter than the "|", so this is bit 40 plus bit 0. The mask is wider than 32
  // bits and must not be cut on the way.
  EXPECT_EQ(ListaCPUs(int64_t{1} << 40 | 1), "CPU 1, CPU 41");
  EXPECT_EQ(ListaCPUs(0), "");
  // -1 has all its bits set, but it is also what LerValor gives for a value it cannot read, so it
  // lists no processor.
  EXPECT_EQ(ListaCPUs(-1), "");
  EXPECT_EQ(PrefixoTemp(false), "Temp");
  EXPECT_EQ(PrefixoTemp(true), "TempCache");
  EXPECT_EQ(ChaveTempBlockSize(), "TempBlockSize");
  EXPECT_EQ(ChaveTempCacheLimit(), "TempCacheLimit");
}

TEST(ArquivoConf, NomeDaCopiaDatada) {
  const auto t = Local(2021, 9, 8, 17, 32, 29, 123);
  // "bk" and the time go between the name and its extension, as two digits each for year, month,
  // day, hour, minute and second, then three for the milliseconds: 21 09 08 17 32 29 123.
  EXPECT_EQ(NomeCopiaBackup("/etc/firebird/3.0/firebird.conf", t),
            "/etc/firebird/3.0/firebirdbk210908173229123.conf");
  // Without an extension the stamp ends the name. Each part is padded with zeros, 7 ms becoming
  // 007, so that the length is fixed and names sort by time.
  EXPECT_EQ(NomeCopiaBackup("conf/fb", Local(2009, 1, 2, 3, 4, 5, 7)), "conf/fbbk090102030405007");
}

// ---- encodings and line ends ----------------------------------------------------------------

TEST(ArquivoConf, FimDeLinhaECodificacaoVoltamIguais) {
  // The accented letters tell the encodings apart: plain ASCII would have the same bytes in UTF-8
  // and in Windows-1252.
  const std::string linhas = "# Configuração\nDefaultDbCachePages = 1\n";
  const struct {
    const char* nome;
    std::string bytes;
    plataforma::TCodificacao cod;
    const char* fim;
  } casos[] = {
      {"lf", linhas, plataforma::TCodificacao::Utf8, "\n"},
      {"crlf", "# a\r\nDefaultDbCachePages = 1\r\n", plataforma::TCodificacao::Utf8, "\r\n"},
      {"cr", "# a\rDefaultDbCachePages = 1\r", plataforma::TCodificacao::Utf8, "\r"},
      {"bom_utf8", "\xEF\xBB\xBF" + linhas, plataforma::TCodificacao::Utf8Bom, "\n"},
      {"utf16le",
       "\xFF\xFE" + plataforma::Utf8ParaUtf16("# Configuração\r\nDefaultDbCachePages = 1\r\n", false),
       plataforma::TCodificacao::Utf16LE, "\r\n"},
      {"utf16be", "\xFE\xFF" + plataforma::Utf8ParaUtf16(linhas, true), plataforma::TCodificacao::Utf16BE,
       "\n"},
      {"win1252", "# Configura\xE7\xE3o\r\nDefaultDbCachePages = 1\r\n", plataforma::TCodificacao::Win1252,
       "\r\n"},
  };
  for (const auto& c : casos) {
    const TArquivoConf a = DecodificarConf(c.bytes);
    EXPECT_EQ(a.Codificacao, c.cod) << c.nome;
    EXPECT_EQ(a.FimDeLinha, c.fim) << c.nome;
    // Two lines, not three: the line end that closes the file does not open an empty line after
    // it.
    ASSERT_EQ(a.Linhas.size(), 2u) << c.nome;
    EXPECT_EQ(a.Linhas[1], "DefaultDbCachePages = 1") << c.nome;
    // The round trip is compared byte by byte, so the byte order mark has to come back as well as
    // the line ends.
    EXPECT_EQ(CodificarConf(a), c.bytes) << c.nome;
  }
  // E7 opens a three-byte sequence in UTF-8 and E3 cannot continue it, so the text is not valid
  // UTF-8 and is read as Windows-1252. Linhas holds UTF-8 whatever the file's encoding was.
  EXPECT_EQ(DecodificarConf("# Configura\xE7\xE3o\n").Linhas[0], "# Configuração");
}

TEST(ArquivoConf, SemFimNaUltimaLinhaGanhaUm) {
  // The last line takes the line end found in the file. Without it, a key appended by the save
  // would be joined to "b".
  const TArquivoConf a = DecodificarConf("a\r\nb");
  EXPECT_EQ(a.Linhas, (nutil::TListaTextos{"a", "b"}));
  EXPECT_EQ(CodificarConf(a), "a\r\nb\r\n");
  EXPECT_EQ(DecodificarConf("").Linhas.size(), 0u);
  // An empty file has no line end to copy, so "\n" is taken.
  EXPECT_EQ(DecodificarConf("").FimDeLinha, "\n");
  EXPECT_EQ(DecodificarConf("a\n\nb\n").Linhas, (nutil::TListaTextos{"a", "", "b"}));
}

// ---- the current values and the save --------------------------------------------------------

TEST(SalvarConf, ArquivoComentadoGanhaQuatroLinhasNoFim) {
  Pasta p;
  const std::string conf = p / "firebird.conf";
  const std::string original = Juntar(Instalado(), "\n");
  Gravar(conf, original);
  TModeloFirebirdConf m;
  Preparar(m, conf);
  // No key is active in the file, so these are the defaults, with 1M and 64M in bytes. The port is
  // the default as well, its line being commented out.
  EXPECT_EQ(m.ConfiguracaoAtual(),
            "DefaultDbCachePages = 2048\nTempBlockSize = 1048576\nTempCacheLimit = 67108864\n"
            "LockMemSize = 1048576");
  EXPECT_EQ(m.Servidor(), "LocalHost");
  EXPECT_EQ(m.Porta(), "3050");

  m.Salvar(Local(2021, 9, 8, 17, 32, 29, 123));
  EXPECT_EQ(Ler(p / "firebirdbk210908173229123.conf"), original);
  // The proposal fills half of 8 GB: 58254 pages of 8192 bytes are 477216768 bytes, and with the
  // 3817748708 of TempCacheLimit they come to 4294965476, 1820 short of 4 GiB. The commented lines
  // stay as they were, and the four keys follow them.
  EXPECT_EQ(Ler(conf), original +
                           "DefaultDbCachePages = 58254\nTempBlockSize = 1048576\n"
                           "TempCacheLimit = 3817748708\nLockMemSize = 2097152\n");
  // The label reads the file again, and the button stays available.
  EXPECT_EQ(m.ConfiguracaoAtual(),
            "DefaultDbCachePages = 58254\nTempBlockSize = 1048576\nTempCacheLimit = 3817748708\n"
            "LockMemSize = 2097152");
  EXPECT_TRUE(m.SalvarHabilitado());
  EXPECT_EQ(m.FixDefaultDbCachePages, static_cast<int32_t>(Instalado().size()));
  // A value above 2^31 written by the save reads back as that number.
  EXPECT_EQ(m.FAntSortMemUpperLimit, 3817748708);
}

TEST(SalvarConf, ChaveNoLugarESubstituidaNaMesmaLinha) {
  Pasta p;
  const std::string conf = p / "firebird.conf";
  nutil::TListaTextos l;
  for (int i = 0; i < 120; ++i) l.push_back("# linha " + std::to_string(i));
  l.push_back("DefaultDbCachePages = 4096");  // line 120
  l.push_back("  tempcachelimit = 64M");      // line 121
  l.push_back("RemoteServicePort = 3051");
  l.push_back("# fim");
  Gravar(conf, Juntar(l, "\n"));
  TModeloFirebirdConf m;
  Preparar(m, conf);
  EXPECT_EQ(m.FixDefaultDbCachePages, 120);
  EXPECT_EQ(m.FAntDefaultDbCachePages, 4096);
  EXPECT_EQ(m.FAntSortMemUpperLimit, -1);
  EXPECT_EQ(m.Porta(), "3051");
  EXPECT_EQ(
      m.ConfiguracaoAtual(),
      "DefaultDbCachePages = 4096\nTempBlockSize = 1048576\nTempCacheLimit = -1\nLockMemSize = 1048576");

  m.Salvar();
  // Only the four keys may differ: the port and the comments stay where they are, and the two keys
  // that were missing go after "# fim", in the order in which the model lists them.
  auto esperado = l;
  esperado[120] = "DefaultDbCachePages = 58254";
  esperado[121] = "TempCacheLimit = 3817748708";  // the key spelt as the program spells it
  esperado.push_back("TempBlockSize = 1048576");
  esperado.push_back("LockMemSize = 2097152");
  EXPECT_EQ(Ler(conf), Juntar(esperado, "\n"));
}

TEST(SalvarConf, CrLfELfMantemSeusFinsDeLinha) {
  for (const std::string fim : {"\r\n", "\n"}) {
    Pasta p;
    const std::string conf = p / "firebird.conf";
    Gravar(conf, "# a" + fim + "DefaultDbCachePages = 1" + fim + "# b" + fim);
    TModeloFirebirdConf m;
    Preparar(m, conf);
    m.Salvar();
    EXPECT_EQ(Ler(conf), "# a" + fim + "DefaultDbCachePages = 58254" + fim + "# b" + fim +
                             "TempBlockSize = 1048576" + fim + "TempCacheLimit = 3817748708" + fim +
                             "LockMemSize = 2097152" + fim);
  }
}

TEST(SalvarConf, Utf16ComBomVoltaEmUtf16) {
  Pasta p;
  const std::string conf = p / "firebird.conf";
  const std::string texto = "# Configuração\r\nLockMemSize = 5\r\n";
  Gravar(conf, "\xFF\xFE" + plataforma::Utf8ParaUtf16(texto, false));
  TModeloFirebirdConf m;
  Preparar(m, conf);
  EXPECT_EQ(m.FAntLockMemSize, 5);
  m.Salvar();
  const std::string bytes = Ler(conf);
  // The mark is checked apart and then skipped, because the conversion below takes the text alone,
  // in little-endian order.
  ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(plataforma::Utf16ParaUtf8(bytes.substr(2), false),
            "# Configuração\r\nLockMemSize = 2097152\r\nDefaultDbCachePages = 58254\r\n"
            "TempBlockSize = 1048576\r\nTempCacheLimit = 3817748708\r\n");
}

TEST(SalvarConf, DuasGravacoesNoMesmoMilissegundo) {
  Pasta p;
  const std::string conf = p / "firebird.conf";
  Gravar(conf, "DefaultDbCachePages = 1\n");
  TModeloFirebirdConf m;
  Preparar(m, conf);
  const auto agora = std::chrono::system_clock::now();
  m.Salvar(agora);
  const std::string depoisDaPrimeira = Ler(conf);
  EXPECT_NE(depoisDaPrimeira, "DefaultDbCachePages = 1\n");
  m.DefinirQuantUsuario("30");  // a different proposal, so a write would show
  ASSERT_TRUE(m.SalvarHabilitado());
  // Both saves would name their copy alike. The second one must stop before it writes: replacing
  // the copy would lose the only one that holds the original file.
  EXPECT_THROW(m.Salvar(agora), std::runtime_error);
  EXPECT_EQ(Ler(conf), depoisDaPrimeira);
  EXPECT_EQ(confteste::ContarComPrefixo(p.str(), "firebirdbk"), 1);
}

TEST(SalvarConf, CopiaQueNaoPodeSerFeitaNaoGravaNada) {
  if (confteste::SouRoot()) GTEST_SKIP() << "root writes into a read-only folder";
  Pasta p;
  const std::string pasta = p / "ro";
  fs::create_directories(pasta);
  const std::string conf = pasta + "/firebird.conf";
  Gravar(conf, "DefaultDbCachePages = 1\n");
  // The file itself stays writable, so only the creation of the copy can fail. That its content is
  // unchanged at the end shows that the copy comes before the write.
  fs::permissions(conf, fs::perms::owner_read | fs::perms::owner_write);
  TModeloFirebirdConf m;
  Preparar(m, conf);
  // Set only after the model has read the file. Without the write right the folder takes no new
  // entry, while the file in it can still be opened.
  fs::permissions(pasta, fs::perms::owner_read | fs::perms::owner_exec);
  try {
    m.Salvar();
    ADD_FAILURE() << "the save went through";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Erro "), std::string::npos) << e.what();
  }
  fs::permissions(pasta, fs::perms::owner_all);
  EXPECT_EQ(Ler(conf), "DefaultDbCachePages = 1\n");
}

TEST(SalvarConf, ModoDoArquivoELinkSaoMantidos) {
  Pasta p;
  const std::string real = p / "etc/firebird.conf";
  Gravar(real, "LockMemSize = 1\n");
  ::chmod(real.c_str(), 0640);
  const std::string link = p / "instalacao/firebird.conf";
  fs::create_directories(p / "instalacao");
  fs::create_symlink(real, link);
  TModeloFirebirdConf m;
  Preparar(m, link);
  m.Salvar();
  EXPECT_TRUE(fs::is_symlink(link));
  // 24 characters are the new line (21), its line end and the first two letters of
  // DefaultDbCachePages: the key was replaced at the top and the others follow it.
  EXPECT_EQ(Ler(real).substr(0, 24), "LockMemSize = 2097152\nDe");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(SalvarConf, DonoEGrupoSaoMantidos) {
  // As root, writing the server's configuration: the server's account keeps the file, and a
  // link to it stays a link.
  if (!confteste::SouRoot()) GTEST_SKIP() << "only root may give a file to another account";
  Pasta p;
  // The ids are plain numbers and need no account on the machine: root may give a file to any of
  // them. A save that put a new file in place without restoring these would leave it to root.
  const struct {
    const char* nome;
    uid_t dono;
    gid_t grupo;
    mode_t modo;
    bool porLink;
  } casos[] = {
      {"outro_dono_e_grupo", 4321, 4322, 0640, false},
      {"so_o_grupo", 0, 4322, 0660, false},
      {"pelo_link", 4321, 4322, 0600, true},
  };
  for (const auto& c : casos) {
    const std::string real = p / (std::string(c.nome) + "/firebird.conf");
    Gravar(real, "LockMemSize = 1\n");
    ASSERT_EQ(::chown(real.c_str(), c.dono, c.grupo), 0);
    ASSERT_EQ(::chmod(real.c_str(), c.modo), 0);
    std::string caminho = real;
    if (c.porLink) {
      caminho = p / (std::string(c.nome) + "/link.conf");
      fs::create_symlink(real, caminho);
    }
    TModeloFirebirdConf m;
    Preparar(m, caminho);
    m.Salvar();
    EXPECT_EQ(Ler(real).substr(0, 24), "LockMemSize = 2097152\nDe") << c.nome;
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.dono) << c.nome;
    EXPECT_EQ(st.st_gid, c.grupo) << c.nome;
    EXPECT_EQ(st.st_mode & 07777, c.modo) << c.nome;
    if (c.porLink) {
      EXPECT_TRUE(fs::is_symlink(caminho)) << c.nome;
    }
  }
}

TEST(SalvarConf, ArquivoMudadoDepoisDeLidoNaoPerdeOutraLinha) {
  Pasta p;
  const std::string conf = p / "firebird.conf";
  Gravar(conf, "# a\nDefaultDbCachePages = 1\n");
  TModeloFirebirdConf m;
  Preparar(m, conf);
  ASSERT_EQ(m.FixDefaultDbCachePages, 1);
  // Someone puts a line in front while the window is open.
  Gravar(conf, "# a\nRemoteServicePort = 3050\nDefaultDbCachePages = 1\n");
  m.Salvar();
  const std::string texto = Ler(conf);
  EXPECT_NE(texto.find("RemoteServicePort = 3050\nDefaultDbCachePages = 58254\n"), std::string::npos)
      << texto;
}

TEST(SalvarConf, ArquivoAusenteDesligaOBotao) {
  Pasta p;
  TModeloFirebirdConf m;
  // A missing file is no error here: the call returns, with nothing to show and nothing to save.
  m.DefinirArqFbConf(p / "firebird.conf");
  EXPECT_FALSE(m.SalvarHabilitado());
  EXPECT_EQ(m.ConfiguracaoAtual(), "");
}

TEST(SalvarConf, AfinidadeQuandoLigadaEQuintaLinha) {
  Pasta p;
  const std::string conf = p / "firebird.conf";
  Gravar(conf, "CpuAffinityMask = 6\n");
  TModeloFirebirdConf m;
  // Set before the file is read, so that the current configuration already shows the fifth line.
  m.ForcarAfinidade = true;
  m.SeparadorDecimal = '.';
  m.DefinirArqFbConf(conf);
  EXPECT_EQ(m.ConfiguracaoAtual(),
            "DefaultDbCachePages = 2048\nTempBlockSize = 1048576\nTempCacheLimit = 67108864\n"
            "LockMemSize = 1048576\nCpuAffinityMask = 6 #CPU 2, CPU 3");
  Propor(m, "4");
  ASSERT_EQ(m.LinhasConf().size(), 6u);
  // 14 is binary 1110, CPUs 2 to 4 of the four given, with CPU 1 left out. The list of CPUs shown
  // after "#" above is for display: the line saved ends at the number.
  EXPECT_EQ(m.LinhasConf()[4], "CpuAffinityMask = 14");
  m.Salvar();
  EXPECT_EQ(Ler(conf).substr(0, 21), "CpuAffinityMask = 14\n");
  EXPECT_NE(Ler(conf).find("LockMemSize = 2097152\n"), std::string::npos);
}

// A key written without "=" is read and replaced in place: saving twice adds no line, and the
// value shown is the file's.
TEST(SalvarConf, ChaveSemIgualELidaESubstituidaNoLugar) {
  Pasta p;
  const std::string conf = p / "firebird.conf";
  Gravar(conf, "# x\nDefaultDbCachePages 4096\n# y\n");
  TModeloFirebirdConf m;
  m.SeparadorDecimal = '.';
  m.DefinirArqFbConf(conf);
  EXPECT_EQ(m.ConfiguracaoAtual().substr(0, 26), "DefaultDbCachePages = 4096");
  Propor(m, "4");
  const auto agora = std::chrono::system_clock::now();
  m.Salvar(agora);
  // One millisecond later, because a copy with the same stamp would be refused. This save finds
  // the key in the form with "=" that the first one wrote.
  m.Salvar(agora + std::chrono::milliseconds(1));
  const std::string texto = Ler(conf);
  EXPECT_TRUE(texto.starts_with("# x\nDefaultDbCachePages = ")) << texto;
  size_t n = 0;
  for (size_t i = texto.find("DefaultDbCachePages"); i != std::string::npos;
       i = texto.find("DefaultDbCachePages", i + 1))
    ++n;
  EXPECT_EQ(n, 1u) << texto;
}

// The dated copy keeps the file's owner and group (the server's group reads firebird.conf); a
// save that cannot make its copy names the file.
TEST(SalvarConf, CopiaComOGrupoEErroQueNomeiaOArquivo) {
  if (!SouRoot()) GTEST_SKIP() << "changing a file's group needs root";
  Pasta p;
  const std::string conf = p / "firebird.conf";
  Gravar(conf, "DefaultDbCachePages = 4096\n");
  ASSERT_EQ(::chown(conf.c_str(), 0, 4321), 0);
  ASSERT_EQ(::chmod(conf.c_str(), 0640), 0);
  TModeloFirebirdConf m;
  m.SeparadorDecimal = '.';
  m.DefinirArqFbConf(conf);
  Propor(m, "4");
  const auto agora = std::chrono::system_clock::now();
  m.Salvar(agora);
  struct stat copia {};
  ASSERT_EQ(::stat(NomeCopiaBackup(conf, agora).c_str(), &copia), 0);
  // The copy is made by root, so without an explicit change it would not carry group 4321, and the
  // members of that group could not read it.
  EXPECT_EQ(copia.st_gid, 4321u);
  EXPECT_EQ(copia.st_mode & 0777, 0640u);
  // A second save in the same millisecond: its copy cannot be made (the name is taken), and the
  // message names the file and the copy.
  try {
    m.Salvar(agora);
    ADD_FAILURE() << "saved without its dated copy";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(conf), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(NomeCopiaBackup(conf, agora)), std::string::npos) << e.what();
  }
}

// A file of more than 1 MiB is no firebird.conf: it is refused with its name, neither read into
// memory nor written, and the save button stays off.
TEST(SalvarConf, ArquivoDeMaisDeUmMegaERecusado) {
  Pasta p;
  const std::string conf = p / "firebird.conf";
  // 27 bytes of a valid first line and 1048577 of filler, 1048604 in all. The key at the top would
  // be found if the file were read, so the refusal comes from the size alone.
  const std::string grande = "DefaultDbCachePages = 4096\n" + std::string((1 << 20) + 1, '#');
  Gravar(conf, grande);
  try {
    LerArquivoConf(conf);
    ADD_FAILURE() << "read a file of more than 1 MiB";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(conf), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("mais de 1 MiB"), std::string::npos) << e.what();
  }
  TModeloFirebirdConf m;
  EXPECT_THROW(m.DefinirArqFbConf(conf), std::runtime_error);
  EXPECT_EQ(Ler(conf), grande);
  // Exactly 1 MiB is still read.
  Gravar(conf, grande.substr(0, 1 << 20));
  // The text cut to 1048576 bytes is accepted, so the limit refuses only what is above it.
  EXPECT_EQ(LerArquivoConf(conf).Linhas.front(), "DefaultDbCachePages = 4096");
}

}  // namespace
}  // namespace tornafix
