// File versions, message-file releases, versioned copies and putting a copy in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <stdexcept>

#include "common/CopiasVersao.h"
#include "common/Interacao.h"
#include "common/OperacoesArquivo.h"
#include "common/Processo.h"
#include "common/firebird/FirebirdInstall.h"
#include "common/platform/plataforma.h"
#include "comuns_teste/pastas.h"
#include "suporte/InteracaoRoteiro.h"
#include "suporte/apoio.h"

using namespace nutil;
using teste::Gravar;
using teste::Ler;
using teste::PastaTemp;
namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// ---- a minimal PE image with a version resource --------------------------------------------
struct OpcoesPE {
  // Chooses the 64-bit layout: machine 0x8664, magic 0x20B and an optional header of 240 bytes, in
  // place of 0x14C, 0x10B and 224. The data directories start 16 bytes later in it.
  bool pe32mais = false;
  // Four 16-bit parts, stored in pairs as two 32-bit words with the earlier part in the high half.
  uint16_t versao[4] = {2, 5, 9, 27139};
  // When false, the resource entry among the data directories stays zero, although the .rsrc
  // section and its contents are still written.
  bool comRecursos = true;
  bool comVersao = true;  // an RT_VERSION entry in the resource directory
  // Id on the second level of the resource tree; the language below is the third level.
  uint32_t idRecurso = 1;
  uint32_t idioma = 0x409;
  // Signature that opens the fixed version block; any other value must make the reader reject the
  // block.
  uint32_t assinatura = 0xFEEF04BD;
};

// Writes little-endian, as PE fields are stored. The string is not grown, so o + 1 must already
// lie inside it; only the low 16 bits of v are kept.
void Poe16(std::string& b, size_t o, uint32_t v) {
  b[o] = static_cast<char>(v & 0xFF);
  b[o + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Poe32(std::string& b, size_t o, uint32_t v) {
  Poe16(b, o, v & 0xFFFF);
  Poe16(b, o + 2, v >> 16);
}

// Headers in the first 0x200 bytes; .text (holding a Firebird build string that must lose to
// the resource) at 0x200, RVA 0x1000; .rsrc at 0x400, RVA 0x2000.
std::string ConstruirPE(const OpcoesPE& op = {}) {
  // Fields not written below stay zero. The damage test patches this image at fixed offsets, so
  // moving a header or a table here means changing its list as well.
  std::string b(0x600, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  // The word at 0x3C holds the file offset of the PE signature, here 0x80. The COFF header follows
  // the four signature bytes, at 0x84.
  Poe32(b, 0x3C, 0x80);
  std::memcpy(&b[0x80], "PE\0\0", 4);
  const size_t coff = 0x84;
  Poe16(b, coff, op.pe32mais ? 0x8664 : 0x14C);
  Poe16(b, coff + 2, 2);
  // Both sizes are the fixed part plus 16 directories of 8 bytes: 96 + 128 = 224 and 112 + 128 =
  // 240. The section table begins where this size says the optional header ends.
  const uint32_t tamOpcional = op.pe32mais ? 240 : 224;
  Poe16(b, coff + 16, tamOpcional);
  Poe16(b, coff + 18, 0x2102);
  const size_t opc = coff + 20;
  Poe16(b, opc, op.pe32mais ? 0x20B : 0x10B);
  // Offsets, inside the optional header, of the directory count and of the first directory. The
  // count comes right before the directories.
  const size_t qtd = op.pe32mais ? 108 : 92, dirs = op.pe32mais ? 112 : 96;
  Poe32(b, opc + qtd, 16);
  if (op.comRecursos) {
    // Resources are directory number 2, so the entry lies 2 * 8 = 16 bytes in: first the RVA, then
    // the size.
    Poe32(b, opc + dirs + 16, 0x2000);
    Poe32(b, opc + dirs + 20, 0x100);
  }
  // In the 32-bit layout this is 0x98 + 224 = 0x178, the base the damage test uses for section
  // headers.
  size_t sec = opc + tamOpcional;
  // Each call writes one 40-byte section header and moves sec on, so the calls must follow table
  // order and match the section count of 2 set above. The name is copied without its terminator;
  // the zeros already there pad it to eight bytes.
  auto secao = [&](const char* nome, uint32_t va, uint32_t bruto) {
    std::memcpy(&b[sec], nome, std::strlen(nome));
    // In order: virtual size, RVA, raw size and raw file offset. A reader needs the last three to
    // turn an RVA into a file position.
    Poe32(b, sec + 8, 0x200);
    Poe32(b, sec + 12, va);
    Poe32(b, sec + 16, 0x200);
    Poe32(b, sec + 20, bruto);
    sec += 40;
  };
  secao(".text", 0x1000, 0x200);
  secao(".rsrc", 0x2000, 0x400);
  const char build[] = "WI-V9.9.9.9 Firebird 9.9";
  // sizeof takes in the closing zero, and the byte before 0x210 is zero too, so the decoy stands
  // as a word of its own.
  std::memcpy(&b[0x210], build, sizeof build);

  const size_t r = 0x400;
  // Writes a directory with a single id entry. The 16-byte header holds the entry count at +14,
  // and the 8-byte entry follows, so a table takes 24 bytes. That gives the offsets 0x00, 0x18 and
  // 0x30, with the data entry at 0x48.
  auto diretorio = [&](size_t o, uint32_t id, uint32_t alvo) {
    Poe16(b, r + o + 14, 1);
    Poe32(b, r + o + 16, id);
    Poe32(b, r + o + 20, alvo);
  };
  // The high bit marks a target that is another directory; without it, as on the language level,
  // the target is a data entry. These offsets count from the start of .rsrc. Type 16 is
  // RT_VERSION, and 3 stands in as some other type.
  diretorio(0x00, op.comVersao ? 16 : 3, 0x80000000u | 0x18);
  diretorio(0x18, op.idRecurso, 0x80000000u | 0x30);
  diretorio(0x30, op.idioma, 0x48);
  // Unlike the directory offsets, the data entry holds an RVA: 0x2058 lies 0x58 into .rsrc and so
  // at 0x458 in the file.
  Poe32(b, r + 0x48, 0x2000 + 0x58);
  Poe32(b, r + 0x48 + 4, 92);
  const size_t v = r + 0x58;
  // Total length 92 is the 40 bytes before the fixed block plus its 52 bytes, which the next line
  // gives as the value length.
  Poe16(b, v, 92);
  Poe16(b, v + 2, 52);
  const char chave[] = "VS_VERSION_INFO";
  // The key is UTF-16 and sizeof includes its terminator: 16 units from +6 end at +38. The fixed
  // block then starts at +40, the next multiple of four.
  for (size_t i = 0; i < sizeof chave; ++i) Poe16(b, v + 6 + 2 * i, static_cast<unsigned char>(chave[i]));
  Poe32(b, v + 40, op.assinatura);
  Poe32(b, v + 44, 0x10000);
  // For 2.5.9.27139 the two words are 0x00020005 and 0x00096A03.
  Poe32(b, v + 48, static_cast<uint32_t>(op.versao[0]) << 16 | op.versao[1]);
  Poe32(b, v + 52, static_cast<uint32_t>(op.versao[2]) << 16 | op.versao[3]);
  Poe32(b, v + 56, 7u << 16 | 7);  // product version: not the one reported
  Poe32(b, v + 60, 7u << 16 | 7);
  return b;
}

// Used with regex_match, which must cover the whole string, so an empty result or trailing text
// does not pass.
const std::regex kQuatroNumeros(R"(\d+\.\d+\.\d+\.\d+)");

}  // namespace

TEST(VersaoImagemPE, ReadsTheFixedFileVersion) {
  EXPECT_EQ(VersaoImagemPE(ConstruirPE()), "2.5.9.27139");
  OpcoesPE mais;
  mais.pe32mais = true;
  mais.versao[0] = 3;
  mais.versao[1] = 0;
  mais.versao[2] = 11;
  // Above 32767, so a reader that took the part as a signed 16-bit number would give a negative
  // one.
  mais.versao[3] = 33637;
  EXPECT_EQ(VersaoImagemPE(ConstruirPE(mais)), "3.0.11.33637");
  OpcoesPE outro;
  outro.idRecurso = 7;  // not the usual resource 1: the first one is taken
  outro.idioma = 0x416;
  // The largest value a 16-bit part can hold.
  outro.versao[3] = 65535;
  EXPECT_EQ(VersaoImagemPE(ConstruirPE(outro)), "2.5.9.65535");
}

TEST(VersaoImagemPE, APEWithoutVersionResourceHasNoVersion) {
  // Three ways to lose the version: no resource directory entry, a tree without a version type,
  // and a block with the wrong signature. Each image still carries the build string in .text.
  OpcoesPE semRecursos;
  semRecursos.comRecursos = false;
  OpcoesPE semVersao;
  semVersao.comVersao = false;
  OpcoesPE assinatura;
  assinatura.assinatura = 0x12345678;
  for (const auto& op : {semRecursos, semVersao, assinatura}) {
    auto pe = ConstruirPE(op);
    EXPECT_EQ(VersaoImagemPE(pe), "");
    EXPECT_EQ(VersaoDeBytes(pe), "");  // its build string does not count: it is a PE image
  }
  // No value means "not a PE image", while an empty string means "a PE image without a version".
  // Callers need the difference to decide whether searching for a build string is allowed.
  EXPECT_EQ(VersaoImagemPE("not a PE at all"), std::nullopt);
  EXPECT_EQ(VersaoImagemPE(""), std::nullopt);
}

TEST(VersaoImagemPE, TruncatedAndDamagedImagesNeverCrash) {
  const std::string pe = ConstruirPE();
  // Cut anywhere before the end of the version block, the resource is gone; no build string
  // is taken from a cut PE either. Cut after it, the version is still read.
  const size_t fimDaVersao = 0x400 + 0x58 + 92;
  // The block ends at 1024 + 88 + 92 = 1204, so a cut to 1203 bytes must give "" and a cut to 1204
  // the full version. The section header still claims 0x200 raw bytes at that point, so the reader
  // has to accept a section that runs past the end of the file.
  for (size_t n = 0; n < pe.size(); ++n) {
    EXPECT_EQ(VersaoDeBytes(std::string_view(pe).substr(0, n)), n < fimDaVersao ? "" : "2.5.9.27139") << n;
  }
  // Headers pointing far outside the file.
  struct Dano {
    // Offsets belong to the 32-bit image: 0x84 is the COFF header, 0x98 the optional header, 0x178
    // the first section header and 0x400 the resource root.
    size_t deslocamento;
    uint32_t valor;
    // Writes two bytes instead of four, so that the field next to a 16-bit one keeps its value.
    bool de16;
  } danos[] = {
      {0x3C, 0xFFFFFFF0u, false},             // e_lfanew
      {0x84 + 2, 0xFFFF, true},               // section count
      {0x84 + 16, 0xFFFF, true},              // optional header size
      {0x84 + 16, 10, true},                  // optional header too small for its directories
      {0x98 + 92, 0xFFFFFFFFu, false},        // directory count
      {0x98 + 96 + 16, 0xFFFFFFF0u, false},   // resource RVA
      {0x178 + 40 + 20, 0xFFFFFF00u, false},  // .rsrc raw pointer
      {0x178 + 40 + 16, 0xFFFFFFFFu, false},  // .rsrc raw size
      {0x400 + 14, 0xFFFF, true},             // id entries of the root directory
      {0x400 + 12, 0xFFFF, true},             // named entries of the root directory
      {0x400 + 20, 0x80000000u, false},       // a directory pointing at itself
      {0x400 + 20, 0xFFFFFFFFu, false},
      {0x400 + 0x48, 0xFFFFFFF0u, false},  // data RVA
      {0x400 + 0x4C, 3, false},            // data size
      {0x400 + 0x58, 4, true},             // wLength
      {0x400 + 0x58 + 2, 0, true},         // wValueLength
  };
  for (const auto& d : danos) {
    // A fresh copy for each row, so that one damage is tried at a time.
    std::string b = pe;
    if (d.de16) Poe16(b, d.deslocamento, d.valor);
    else Poe32(b, d.deslocamento, d.valor);
    auto v = VersaoDeBytes(b);
    // Some damage may leave the version readable, so both outcomes are accepted; what must not
    // come back is a malformed version.
    EXPECT_TRUE(v.empty() || std::regex_match(v, kQuatroNumeros)) << d.deslocamento;
  }
  // Random damage anywhere.
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::string b = pe;
    // One to eight bytes are overwritten, and about a quarter of the images are also cut, possibly
    // to nothing. The result is ignored because a changed version number is legitimate here; the
    // point is that the call returns.
    int trocas = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < trocas; ++k) b[rng() % b.size()] = static_cast<char>(rng());
    if (rng() % 4 == 0) b.resize(rng() % b.size());
    (void)VersaoDeBytes(b);
  }
}

TEST(VersaoBuildFirebird, Casos) {
  struct Caso {
    // A std::string with the s suffix on its literals, because a plain literal would end at the
    // first embedded zero.
    std::string bytes;
    std::string esperado;
  } casos[] = {
      {"LI-V3.0.11.33637 Firebird 3.0", "3.0.11.33637"},
      {"\x7f"
       "ELF\0\0LI-V6.3.11.3363737 Firebird 3.0\0gds\0LI-V3.0.11.33637 Firebird 3.0\0"s,
       "3.0.11.33637"},
      {"\0LI-V6.3.11.33637 Firebird 3.0\0"s, ""},  // the InterBase-style string alone
      {"\0WI-V2.5.9.27139 Firebird 2.5\0"s, "2.5.9.27139"},
      {"\0LI-T4.0.0.1963 Firebird 4.0 Beta 2\0"s, "4.0.0.1963"},
      {"\0UI-V2.1.3.18185\0"s, "2.1.3.18185"},
      {"\0LI-V03.00.011.033637\0"s, "3.0.11.33637"},
      {"\0LI-V2.5.9.1 Firebird 2.5\0LI-V3.0.1.2 Firebird 3.0\0"s, "2.5.9.1"},
      {"\0LI-V9.9.9.9 Firebird 2.5\0LI-V2.5.1.5 Firebird 2.5\0"s, "2.5.1.5"},
      {"\0LI-V3.0.11\0"s, ""},
      {"\0LI-V3.0.11.33637.5\0"s, ""},
      {"\0LI-V3.0.11.\0"s, ""},
      {"\0li-V3.0.1.2\0"s, ""},
      {"\0LI-Q3.0.1.2\0"s, ""},
      {"xLI-V3.0.1.2\0"s, ""},
      {"\0LI-V3.0.1.1234567890\0"s, ""},
      {"LI-V", ""},
      {"", ""},
      {"\0LI-V1.2.3.4"s, "1.2.3.4"},
  };
  // A candidate whose first two numbers disagree with a following "Firebird x.y" is passed over:
  // 6.3.11.3363737 before "Firebird 3.0" loses to the later 3.0.11.33637. Without that text, as in
  // UI-V2.1.3.18185, the number stands alone. The first acceptable one wins, leading zeros are
  // dropped, and three or five parts, or an overlong last part, are refused.
  for (const auto& c : casos) EXPECT_EQ(VersaoBuildFirebird(c.bytes), c.esperado) << c.bytes;
}

TEST(VersaoBuildFirebird, AcrossTheReadBlocks) {
  const std::string s = "LI-V3.0.11.33637 Firebird 3.0";
  // Places the 29-character string around the 1 MiB mark: exactly on it, split after "L", split
  // after "LI-V3.0", and with its last three characters beyond it. The last offset starts five
  // bytes past 2 MiB.
  for (size_t antes : {size_t{1} << 20, (size_t{1} << 20) - 1, (size_t{1} << 20) - 7,
                       (size_t{1} << 20) - s.size() + 3, (size_t{2} << 20) + 5}) {
    std::string b(antes, '\0');
    b += s;
    b += std::string(100, '\0');
    EXPECT_EQ(VersaoBuildFirebird(b), "3.0.11.33637") << antes;
    // A letter directly in front makes the same string part of a longer word. With the first
    // offset that letter is the last byte of the first MiB, so the check also has to look back
    // across the boundary.
    b[antes - 1] = 'Z';  // no longer a word of its own
    EXPECT_EQ(VersaoBuildFirebird(b), "") << antes;
  }
}

TEST(VersaoArquivo, FilesOnDisk) {
  PastaTemp p;
  Gravar(p / "fbclient.dll", ConstruirPE());
  // The zero in front of "LI" separates the build string from the filler, and the version must be
  // found without any PE header.
  Gravar(p / "libfbclient.so.3", std::string(5000, '\x01') + "\0LI-V3.0.10.33601 Firebird 3.0\0tail"s);
  Gravar(p / "vazio", "");
  Gravar(p / "texto.txt", "nothing here");
  // Folders, missing paths and an empty path give an empty version rather than an error.
  fs::create_directories(p / "pasta");
  EXPECT_EQ(VersaoArquivo(p / "fbclient.dll"), "2.5.9.27139");
  EXPECT_EQ(VersaoArquivo(p / "libfbclient.so.3"), "3.0.10.33601");
  EXPECT_EQ(VersaoArquivo(p / "vazio"), "");
  EXPECT_EQ(VersaoArquivo(p / "texto.txt"), "");
  EXPECT_EQ(VersaoArquivo(p / "pasta"), "");
  EXPECT_EQ(VersaoArquivo(p / "nao-existe"), "");
  EXPECT_EQ(VersaoArquivo(""), "");
  // A running program's own file is read too.
  EXPECT_EQ(VersaoArquivo(DORMINHOCO), "9.8.7.6543");
}

TEST(VersaoArquivo, TheInstalledFirebirdTools) {
  const std::string gbak = plataforma::LocalizarPrograma("gbak");
  // A machine without the tool skips the test, since the version checked is that of whatever gbak
  // is installed.
  if (gbak.empty()) GTEST_SKIP() << "gbak is not installed";
  const std::string v = VersaoArquivo(gbak);
  EXPECT_TRUE(std::regex_match(v, kQuatroNumeros)) << v;
  EXPECT_EQ(VersaoArquivo("gbak"), v);  // a bare program name is looked up on PATH
  // The Windows spelling has to lead to the same program, so names carrying ".exe" keep working
  // here.
  EXPECT_EQ(VersaoArquivo("gbak.exe"), v);
}

TEST(VersaoArquivo, ABareLibraryNameIsTheClientTheSystemLoads) {
  // This test program links the client library, so the loader has it in hand.
  const std::string cliente = plataforma::CaminhoBiblioteca("libfbclient.so.2");
  // Stops here if no path was found, because the version checks below would say nothing without
  // it.
  ASSERT_FALSE(cliente.empty());
  EXPECT_TRUE(plataforma::ArquivoExiste(cliente));
  const std::string v = VersaoArquivo(cliente);
  EXPECT_TRUE(std::regex_match(v, kQuatroNumeros)) << v;
  // rfind with position 0 tests only the start of the string, so this reads "does not begin with
  // 6.3.".
  EXPECT_NE(v.rfind("6.3.", 0), 0u) << "the InterBase-compatible string must not win: " << v;
  EXPECT_EQ(VersaoClienteFirebird(), v);
  EXPECT_EQ(VersaoArquivo("libfbclient.so.2"), v);
  EXPECT_EQ(VersaoArquivo("libnaoexiste-corvane.so"), "");
}

TEST(CaminhoBiblioteca, SearchesTheLibraryPathWithoutLoading) {
  PastaTemp p;
  // The contents are not a library: finding the name must be enough, since loading this file would
  // fail.
  Gravar(p / "libcorvaneteste.so.1", "not an ELF file");
  Gravar(p / "libcorvaneteste.so.1.10", "x");
  // Beside 1.10 this tells numeric order from text order, which would put 1.9 last.
  Gravar(p / "libcorvaneteste.so.1.9", "x");
  const std::string antes = plataforma::VariavelAmbiente("LD_LIBRARY_PATH");
  // Recorded apart from the value, because an unset variable and an empty one both read as "" but
  // have to be restored differently.
  const bool tinha = plataforma::VariavelDefinida("LD_LIBRARY_PATH");
  ::setenv("LD_LIBRARY_PATH", ("/nao/existe:" + p.str()).c_str(), 1);
  EXPECT_EQ(plataforma::CaminhoBiblioteca("libcorvaneteste.so.1"), p / "libcorvaneteste.so.1");
  // A bare ".so" name takes the highest numbered version.
  EXPECT_EQ(plataforma::CaminhoBiblioteca("libcorvaneteste.so"), p / "libcorvaneteste.so.1.10");
  EXPECT_EQ(plataforma::CaminhoBiblioteca("libcorvanenada.so"), "");
  // A full path to an existing file comes back as it is.
  EXPECT_EQ(plataforma::CaminhoBiblioteca(p / "libcorvaneteste.so.1"), p / "libcorvaneteste.so.1");
  EXPECT_EQ(plataforma::CaminhoBiblioteca(""), "");
  // The environment belongs to the whole process. The checks since the change use EXPECT, so a
  // failed one still lets this restore run.
  if (tinha) ::setenv("LD_LIBRARY_PATH", antes.c_str(), 1);
  else ::unsetenv("LD_LIBRARY_PATH");
  EXPECT_FALSE(plataforma::CaminhoBiblioteca("libc.so.6").empty());
}

TEST(VersaoArquivoMsg, TheByteAtOffsetFour) {
  PastaTemp p;
  struct Caso {
    unsigned char byte;
    const char* release;
  } casos[] = {
      {0xAC, "1.5"},   {0xD0, "2.0"},   {0x9C, "2.1.0"}, {0xD4, "2.1.2"}, {0xC8, "2.1.3"}, {0xF4, "2.5.0"},
      {0x3C, "2.5.1"}, {0x04, "2.5.2"}, {0xB0, "2.5.5"}, {0xE0, ""},      {0x00, ""},
  };
  for (const auto& c : casos) {
    std::string b = "\x01\x01\x00\x00?\x4e\x02\x00"s;
    // Replaces the "?" placeholder at index 4, the byte that decides the release. The other seven
    // bytes stay the same in each case.
    b[4] = static_cast<char>(c.byte);
    Gravar(p / "firebird.msg", b + "rest of the file");
    // Bytes outside the known set, such as 0xE0 and 0x00, give an empty release. The cast to int
    // prints the byte as a number.
    EXPECT_EQ(VersaoArquivoMsg(p / "firebird.msg"), c.release) << int{c.byte};
  }
  Gravar(p / "curto.msg", "\x01\x01\x00\x00\xB0\x00\x00"s);  // 7 bytes: cannot read 8
  EXPECT_EQ(VersaoArquivoMsg(p / "curto.msg"), "");
  Gravar(p / "exato.msg", "\x01\x01\x00\x00\xB0\x00\x00\x00"s);
  EXPECT_EQ(VersaoArquivoMsg(p / "exato.msg"), "2.5.5");
  EXPECT_EQ(VersaoArquivoMsg(p / "nao-existe.msg"), "");
  // A folder cannot be read as a message file and gives "" as well.
  EXPECT_EQ(VersaoArquivoMsg(p.str()), "");
}

TEST(NomeVersionado, Casos) {
  struct Caso {
    const char* nome;
    const char* versao;
    int n;
    const char* esperado;
  } casos[] = {
      {"gbak.exe", "2.5.8.300", 0, "gbak_2.5.8.300.exe"},
      {"/x/gbak.exe", "2.5.8.300", 2, "/x/gbak_2.5.8.300-2.exe"},
      {"/x/gbak", "3.0", 0, "/x/gbak_3.0"},
      {"/x/firebird.msg", "2.5.5", 1, "/x/firebird_2.5.5-1.msg"},
      {"/x/libfbclient.so.2", "3.0.11.33637", 0, "/x/libfbclient_3.0.11.33637.so.2"},
      {"/x/libfbclient.so", "3.0", 0, "/x/libfbclient_3.0.so"},
      {"/x.d/gbak", "1", 0, "/x.d/gbak_1"},
      {"/x/gbak.exe", "", 0, "/x/gbak_.exe"},
      {"/x/a.social.txt", "1", 0, "/x/a.social_1.txt"},
  };
  // The version goes in front of the extension, and a number above zero follows it as "-n".
  // ".so.2" counts as one extension, so the library becomes libfbclient_3.0.11.33637.so.2.
  // ".social" is not taken for ".so", and a dot in a folder name is no extension. An empty version
  // still leaves the underscore.
  for (const auto& c : casos) EXPECT_EQ(NomeVersionado(c.nome, c.versao, c.n), c.esperado) << c.nome;
}

TEST(LocalizarVersaoAproximada, PrefersTheLongestExactVersion) {
  PastaTemp p;
  const std::string gbak = p / "gbak.exe";
  Gravar(gbak, "tool");
  const char* niveis[] = {"gbak_2.5.9.200.exe", "gbak_2.5.9.exe", "gbak_2.5.exe", "gbak_2.exe"};
  // Each copy contains its own name, and the levels run from the full version down to the major
  // number.
  for (const char* n : niveis) Gravar(p / n, n);
  for (const char* n : niveis) {
    EXPECT_EQ(LocalizarVersaoAproximada("2.5.9.200", gbak), p / n);
    fs::remove(p / n);
  }
  // With the copies gone, the plain gbak.exe does not count as a version of itself.
  EXPECT_EQ(LocalizarVersaoAproximada("2.5.9.200", gbak), "");
  EXPECT_EQ(LocalizarVersaoAproximada("", gbak), "");
}

TEST(LocalizarVersaoAproximada, WildcardCopies) {
  struct Caso {
    std::vector<std::string> arquivos;
    const char* versao;
    const char* esperado;  // "" for none
  } casos[] = {
      {{"gbak_2.5.9.150.exe", "gbak_2.5.9.170.exe"}, "2.5.9.200", "gbak_2.5.9.170.exe"},
      // An exact copy on a later level beats a wildcard copy found earlier.
      {{"gbak_2.5.9.200-1.exe", "gbak_2.5.exe"}, "2.5.9.200", "gbak_2.5.exe"},
      {{"gbak_2.5.9.200-1.exe", "gbak_2.5.9.200-2.exe", "gbak_2.5.9.1.exe"},
       "2.5.9.200",
       "gbak_2.5.9.200-2.exe"},
      // Only the first wildcard level that finds something counts.
      {{"gbak_2.5.9.1.exe", "gbak_2.5.8.9.exe"}, "2.5.9.200", "gbak_2.5.9.1.exe"},
      // Names are sorted case-insensitively.
      {{"gbak_2.5.9.170.exe", "GBAK_2.5.9.180.EXE"}, "2.5.9.200", "GBAK_2.5.9.180.EXE"},
      {{"gbak_2.exe"}, "2.5", "gbak_2.exe"},
      {{"gbak_2.5.9.200.exe"}, "2.5.9.200.7", "gbak_2.5.9.200.exe"},
      {{"gbak_3.0.exe", "gfix_2.5.exe", "gbak_2.5.9.200.txt"}, "2.5.9.200", ""},
      {{"gbak_2.5.9.200.exe"}, "2.5.9.200", "gbak_2.5.9.200.exe"},
  };
  for (const auto& c : casos) {
    // A new folder per case, as leftover copies would change which level matches.
    PastaTemp p;
    Gravar(p / "gbak.exe", "tool");
    for (const auto& a : c.arquivos) Gravar(p / a, a);
    // An empty expectation must stay empty; joining it to the folder would give a path instead.
    const std::string esperado = *c.esperado ? p / c.esperado : "";
    EXPECT_EQ(LocalizarVersaoAproximada(c.versao, p / "gbak.exe"), esperado) << c.arquivos[0];
  }
}

TEST(LocalizarVersaoAproximada, BareNames) {
  PastaTemp p;
  Gravar(p / "gbak_2.5.exe", "x");
  Gravar(p / "gbak_3.1.2.exe", "x");
  // The repair program looks in its own folder.
  EXPECT_EQ(LocalizarVersaoAproximada("2.5.9.3", "gbak.exe", TVarianteRenomear::Reparo, p.str()),
            p / "gbak_2.5.exe");
  EXPECT_EQ(LocalizarVersaoAproximada("3.1", "gbak.exe", TVarianteRenomear::Reparo, p.str()),
            p / "gbak_3.1.2.exe");
  // The backup program takes the name as given: relative to the current folder.
  const std::string antes = plataforma::PastaAtual();
  // A relative name is resolved against the current folder, so the test has to move there. If that
  // failed, the lookups would run in the wrong place.
  ASSERT_TRUE(plataforma::MudarPastaAtual(p.str()));
  // The answer is as bare as the name given, with no folder added.
  EXPECT_EQ(LocalizarVersaoAproximada("2.5.9.3", "gbak.exe"), "gbak_2.5.exe");
  EXPECT_EQ(LocalizarVersaoAproximada("3.1", "gbak.exe"), "gbak_3.1.2.exe");
  // Goes back before p is destroyed, so later tests do not inherit a removed folder as the current
  // one.
  ASSERT_TRUE(plataforma::MudarPastaAtual(antes));
}

// ---- putting a copy in place ------------------------------------------------------------------
class Renomear : public ::testing::Test {
 protected:
  // Comparing the full list of names also reveals copies that should not have been made.
  std::vector<std::string> Nomes() { return teste::NomesNaPasta(p.caminho()); }
  PastaTemp p;
  // Takes the place of the user and records the messages shown; an empty transcript means the call
  // stayed silent.
  TInteracaoRoteiro roteiro;
};

TEST_F(Renomear, KeepsTheOldFileUnderItsVersionedName) {
  const std::string antigo = ConstruirPE();
  Gravar(p / "gbak.exe", antigo);
  Gravar(p / "gbak_3.0.11.33637.exe", "novo");
  RenomearArqVerAproximada(p / "gbak.exe", p / "gbak_3.0.11.33637.exe", roteiro);
  EXPECT_EQ(Ler(p / "gbak.exe"), "novo");
  // The name comes from the version found inside the replaced file, not from the name of the new
  // copy.
  EXPECT_EQ(Ler(p / "gbak_2.5.9.27139.exe"), antigo);
  EXPECT_TRUE(roteiro.transcricao.empty());
}

TEST_F(Renomear, AMissingDestinoIsSimplyCopied) {
  Gravar(p / "gbak_2.5.exe", "novo");
  RenomearArqVerAproximada(p / "gbak.exe", p / "gbak_2.5.exe", roteiro);
  EXPECT_EQ(Ler(p / "gbak.exe"), "novo");
  // There was no old file, so no versioned copy may appear.
  EXPECT_EQ(Nomes(), (std::vector<std::string>{"gbak.exe", "gbak_2.5.exe"}));
  EXPECT_TRUE(roteiro.transcricao.empty());
}

TEST_F(Renomear, MissingOrEmptyArguments) {
  try {
    RenomearArqVerAproximada(p / "gbak.exe", p / "nao-existe.exe", roteiro);
    // Reached only if the call returned normally. The try block is used instead of EXPECT_THROW so
    // that the exact text can be compared.
    ADD_FAILURE() << "no error raised";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "RenomearArqVerAproximada: Arquivo não existe: " + (p / "nao-existe.exe"));
  }
  // The missing source has to be noticed before anything is created at the destination.
  EXPECT_FALSE(fs::exists(p / "gbak.exe"));
  Gravar(p / "x", "x");
  // The default variant treats an empty argument on either side as nothing to do. The repair
  // variant below raises instead: std::invalid_argument for the destination and std::runtime_error
  // for the source, types that do not derive from one another.
  EXPECT_NO_THROW(RenomearArqVerAproximada("", p / "x", roteiro));
  EXPECT_NO_THROW(RenomearArqVerAproximada(p / "y", "", roteiro));
  EXPECT_FALSE(fs::exists(p / "y"));
  EXPECT_THROW(RenomearArqVerAproximada("", p / "x", roteiro, TVarianteRenomear::Reparo),
               std::invalid_argument);
  EXPECT_THROW(RenomearArqVerAproximada(p / "y", "", roteiro, TVarianteRenomear::Reparo), std::runtime_error);
}

TEST_F(Renomear, MessageFileVersions) {
  // The byte at offset 4 is 0xB0, which stands for release 2.5.5, hence the name
  // firebird_2.5.5.msg.
  const std::string msg = "\x01\x01\x00\x00\xB0\x4e\x02\x00 messages"s;
  Gravar(p / "firebird.msg", msg);
  Gravar(p / "novo.msg", "novo");
  RenomearArqVerAproximada(p / "firebird.msg", p / "novo.msg", roteiro);
  EXPECT_EQ(Ler(p / "firebird_2.5.5.msg"), msg);
  EXPECT_EQ(Ler(p / "firebird.msg"), "novo");
  // The repair program always reads the version resource, which a message file has not.
  Gravar(p / "FIREBIRD.MSG", msg);
  RenomearArqVerAproximada(p / "FIREBIRD.MSG", p / "novo.msg", roteiro, TVarianteRenomear::Reparo);
  // An empty version leaves just the underscore before the extension.
  EXPECT_EQ(Ler(p / "FIREBIRD_.MSG"), msg);
  EXPECT_EQ(Ler(p / "FIREBIRD.MSG"), "novo");
}

TEST_F(Renomear, TheRepairProgramPutsItsFolderInFront) {
  Gravar(p / "gfix", "velho");
  Gravar(p / "novo", "novo");
  // "gfix" has no folder of its own, so the last argument supplies it. The old file's text holds
  // no version, which gives "gfix_".
  RenomearArqVerAproximada("gfix", p / "novo", roteiro, TVarianteRenomear::Reparo, p.str());
  EXPECT_EQ(Ler(p / "gfix"), "novo");
  EXPECT_EQ(Ler(p / "gfix_"), "velho");
}

TEST_F(Renomear, ARunningProgram) {
  const std::string servidor = p / "servidor";
  // Works on a copy, so the built test program itself is never replaced.
  ASSERT_TRUE(CopiarArquivo(DORMINHOCO, servidor, false));
  plataforma::TProcesso proc;
  // Sixty seconds keeps the program running through the replacement. A single argument also keeps
  // it from printing its build string.
  ASSERT_TRUE(proc.Iniciar(servidor, {"60"}));
  const std::string antigo = Ler(servidor);
  Gravar(p / "novo", "#!/bin/sh\necho novo\n");
  // Linux refuses to open the file of a running program for writing, so overwriting in place
  // cannot work. The old file has to leave its name first, while the process keeps using it.
  RenomearArqVerAproximada(servidor, p / "novo", roteiro);
  EXPECT_EQ(Ler(servidor), "#!/bin/sh\necho novo\n");
  EXPECT_EQ(Ler(p / "servidor_9.8.7.6543"), antigo);
  // Signal 0 delivers nothing and just reports whether the process can be signalled.
  EXPECT_EQ(::kill(proc.Pid(), 0), 0) << "the running program was not disturbed";
  EXPECT_TRUE(roteiro.transcricao.empty());
  // Ending the program first keeps the wait below from lasting out the sleep.
  proc.Encerrar(0);
  proc.Aguardar();
}

// A Destino that no copy can replace (a folder of that name) is moved aside to its versioned
// name, taking the next free number when that name is held: an old file on the next number
// goes; a versioned file that was there before stays, as nothing of that name was removed.
TEST_F(Renomear, MovesAsideWhatCannotBeOverwritten) {
  using Arquivos = std::map<std::string, std::string>;  // name -> content, "x/dentro" for a folder x
  const struct {
    // Used both as the subfolder of the case and as the trace label, so the cases do not see each
    // other's files.
    const char* nome;
    Arquivos antes, depois;
  } casos[] = {
      {"a_folder_in_the_way", {{"gbak.exe/dentro", "a"}}, {{"gbak.exe", "novo"}, {"gbak_.exe/dentro", "a"}}},
      {"versioned_name_held_by_a_folder_the_next_by_an_old_file",
       {{"gbak_.exe/dentro", "a"}, {"gbak.exe/dentro", "b"}, {"gbak_-1.exe", "velho"}},
       {{"gbak.exe", "novo"}, {"gbak_.exe/dentro", "a"}, {"gbak_-1.exe/dentro", "b"}}},
      {"a_versioned_file_that_was_there_before_stays",
       {{"gbak.exe/dentro", "a"}, {"gbak_.exe", "guardado"}},
       {{"gbak.exe", "novo"}, {"gbak_.exe", "guardado"}, {"gbak_-1.exe/dentro", "a"}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string q = p / c.nome;
    Gravar(q + "/novo", "novo");
    // A name such as "gbak.exe/dentro" makes gbak.exe a folder, which relies on Gravar creating
    // missing parents.
    for (const auto& [nome, conteudo] : c.antes) Gravar(q + "/" + nome, conteudo);
    // A folder has no version, so the first name tried is gbak_.exe. In the second case a folder
    // holds that name, so the number 1 is tried: the old file gbak_-1.exe goes and the folder
    // gbak.exe takes its place.
    RenomearArqVerAproximada(q + "/gbak.exe", q + "/novo", roteiro);
    // Finding the inner file under the new name shows that the folder was moved whole, with its
    // contents.
    for (const auto& [nome, conteudo] : c.depois) EXPECT_EQ(Ler(q + "/" + nome), conteudo) << nome;
    EXPECT_TRUE(roteiro.transcricao.empty());
  }
}

TEST_F(Renomear, FinalFailureMessages) {
  Gravar(p / "novo", "novo");
  // The parent folder does not exist, so neither copying nor moving aside can succeed, and the
  // system error is ENOENT.
  const std::string semPasta = p / "sem-pasta/gbak.exe";
  RenomearArqVerAproximada(semPasta, p / "novo", roteiro);
  // ASSERT guards the index below: with an empty transcript, reading element 0 would be undefined.
  ASSERT_EQ(roteiro.transcricao.size(), 1u);
  EXPECT_EQ(roteiro.transcricao[0],
            "Mensagem: RenomearArqVerAproximada: " + TextoErroSistema(ENOENT) + "\r\n\r\n" +
                "Impossível copiar o arquivo " + (p / "novo") + " para " + semPasta + ".\r\n" +
                "Solicite ao administrador copiar manualmente o arquivo ou liberar permissão total na "
                "pasta para o sistema funcionar corretamente.");

  // A message file that cannot be replaced is left alone without a word.
  roteiro.transcricao.clear();
  // The capitals show that the message file is recognised whatever the case of its name.
  RenomearArqVerAproximada(p / "sem-pasta/Firebird.MSG", p / "novo", roteiro);
  EXPECT_TRUE(roteiro.transcricao.empty());

  // The repair program shows the short text, for every file.
  RenomearArqVerAproximada(p / "sem-pasta/firebird.msg", p / "novo", roteiro, TVarianteRenomear::Reparo);
  ASSERT_EQ(roteiro.transcricao.size(), 1u);
  EXPECT_EQ(roteiro.transcricao[0], "Mensagem: RenomearArqVerAproximada: " + TextoErroSistema(ENOENT));
}

TEST_F(Renomear, AccessDeniedStopsAtOnce) {
  // Folder permissions do not hold root back, so the refusal could not be provoked.
  if (teste::SouRoot()) GTEST_SKIP() << "root may write every folder";
  Gravar(p / "fechada/gbak.exe", "velho");
  Gravar(p / "novo", "novo");
  // Without write permission on the folder no entry can be added, renamed or removed there, so the
  // old file can neither be moved aside nor replaced by a new one.
  fs::permissions(p / "fechada", fs::perms::owner_read | fs::perms::owner_exec);
  RenomearArqVerAproximada(p / "fechada/gbak.exe", p / "novo", roteiro);
  EXPECT_EQ(Ler(p / "fechada/gbak.exe"), "velho");
  // Exactly one message: a refusal must not lead to further attempts that each report an error.
  ASSERT_EQ(roteiro.transcricao.size(), 1u);
  EXPECT_NE(roteiro.transcricao[0].find(TextoErroSistema(EACCES)), std::string::npos);
}

// ---- files of the distribution ------------------------------------------------------------------
// The real gfix of the Firebird packages, owned by firebird3.0-utils.
constexpr const char* kGfixDoPacote = "/usr/bin/gfix";

TEST(ArquivoDoSistema, PacotesEUsr) {
  // The table below relies on this file being present and owned by a package, so its absence fails
  // the test instead of skipping it.
  ASSERT_TRUE(fs::exists(kGfixDoPacote)) << "the test machine has the distribution's Firebird tools";
  PastaTemp p;
  Gravar(p / "proprio", "x");
  fs::create_symlink(kGfixDoPacote, p / "gfix");
  const struct {
    std::string caminho;
    // doPacote asks whether a package owns the file; doSistema is wider and also covers places
    // reserved for packages. A missing name under /usr/lib is therefore false and true, while
    // /usr/local is left to the administrator and gives false for both.
    bool doPacote, doSistema;
  } casos[] = {
      {kGfixDoPacote, true, true},
      {"/bin/gfix", true, true},  // the merged /usr spelling
      {p / "gfix", true, true},   // a link to it
      {p / "proprio", false, false},
      {p / "nao-ha", false, false},
      {"/usr/lib/corvane-nao-ha", false, true},  // only the package manager writes under /usr
      {"/usr/local/bin/corvane-nao-ha", false, false},
      {"", false, false},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(plataforma::ArquivoDePacote(c.caminho), c.doPacote) << c.caminho;
    EXPECT_EQ(ArquivoDoSistema(c.caminho), c.doSistema) << c.caminho;
  }
}

TEST_F(Renomear, UmArquivoDoPacoteNuncaESubstituido) {
  const std::string antes = Ler(kGfixDoPacote);
  // The time is kept as well as the content, because rewriting the file with the same bytes would
  // not show in the content.
  const auto mtime = fs::last_write_time(kGfixDoPacote);
  // The link lies in a folder the test may write to, so only following it to its target reveals
  // that the package's file is concerned.
  fs::create_symlink(kGfixDoPacote, p / "gfix");
  Gravar(p / "gfix_2.5.9.exe", "outra versao");
  const struct {
    std::string destino;
    TVarianteRenomear variante;
  } casos[] = {
      {kGfixDoPacote, TVarianteRenomear::Backup},
      {kGfixDoPacote, TVarianteRenomear::Reparo},
      {p / "gfix", TVarianteRenomear::Backup},
      {p / "gfix", TVarianteRenomear::Reparo},
  };
  for (const auto& c : casos) {
    // The script is shared by the four cases, and each has to produce one message of its own.
    roteiro.transcricao.clear();
    RenomearArqVerAproximada(c.destino, p / "gfix_2.5.9.exe", roteiro, c.variante);
    ASSERT_EQ(roteiro.transcricao.size(), 1u) << c.destino;
    // The message names the path as it was given, so a link is reported under its own name and not
    // that of its target.
    EXPECT_EQ(roteiro.transcricao[0], "Mensagem: RenomearArqVerAproximada: o arquivo " + c.destino +
                                          " pertence à instalação do sistema e não é substituído por " +
                                          (p / "gfix_2.5.9.exe") + ".");
  }
  EXPECT_EQ(Ler(kGfixDoPacote), antes);
  EXPECT_EQ(fs::last_write_time(kGfixDoPacote), mtime);
  // Replacing the link by an ordinary copy would leave the package's file intact and still be
  // wrong.
  EXPECT_TRUE(fs::is_symlink(p / "gfix"));
  // No "gfix_" either: the refusal comes before any versioned copy is made.
  EXPECT_EQ(Nomes(), (std::vector<std::string>{"gfix", "gfix_2.5.9.exe"}));
  // No versioned copy of the package's file beside it either.
  for (const auto& e : fs::directory_iterator("/usr/bin"))
    EXPECT_EQ(e.path().filename().string().rfind("gfix_", 0), std::string::npos) << e.path();
}

TEST_F(Renomear, OArquivoDeMensagensDoPacoteFicaSemAviso) {
  const std::string msg = LocalizarFirebird().firebirdMsg;
  // The path depends on the installed packages, so a machine without the file skips the test.
  if (msg.empty()) GTEST_SKIP() << "no firebird.msg of the packages";
  const std::string antes = Ler(msg);
  Gravar(p / "firebird_2.5.msg", "outra");
  RenomearArqVerAproximada(msg, p / "firebird_2.5.msg", roteiro);
  // The default variant leaves a message file alone without telling the user, while the repair
  // variant below reports the refusal.
  EXPECT_TRUE(roteiro.transcricao.empty());
  RenomearArqVerAproximada(msg, p / "firebird_2.5.msg", roteiro, TVarianteRenomear::Reparo);
  EXPECT_EQ(roteiro.transcricao.size(), 1u);
  // Compared after both calls, so neither variant may have changed the file.
  EXPECT_EQ(Ler(msg), antes);
}
