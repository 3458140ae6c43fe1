// File copy, file size and splitting into numbered pieces.
#include <gtest/gtest.h>

#include <system_error>

#include "common/ArvoreArquivos.h"
#include "common/OperacoesArquivo.h"
#include "common/platform/plataforma.h"
#include "suporte/apoio.h"

using namespace nutil;
using teste::Gravar;
using teste::Ler;
using teste::PastaTemp;
namespace fs = std::filesystem;

// Checks the file helpers on real files in a temporary folder: a copy that can refuse to
// overwrite, a size lookup that also takes masks, and a splitter that cuts a source into pieces
// named .001, .002 and on. The three report failure differently: the copy returns false, the size
// is -1, and the splitter throws std::system_error. Most results are read back from disk as well
// as from the return value. Two tests go past 4 GiB with sparse files, so that a size or offset
// cut to 32 bits shows up.
TEST(CopiarArquivo, OverwritesUnlessAskedNotTo) {
  PastaTemp p;
  Gravar(p / "a", "novo");
  Gravar(p / "b", "velho");
  EXPECT_FALSE(CopiarArquivo(p / "a", p / "b", true));
  EXPECT_EQ(Ler(p / "b"), "velho");
  EXPECT_TRUE(CopiarArquivo(p / "a", p / "b", false));
  EXPECT_EQ(Ler(p / "b"), "novo");
  EXPECT_TRUE(CopiarArquivo(p / "a", p / "c", true));
  EXPECT_EQ(Ler(p / "c"), "novo");
  // A missing source must not leave an empty target behind.
  EXPECT_FALSE(CopiarArquivo(p / "nao-existe", p / "d", false));
  EXPECT_FALSE(fs::exists(p / "d"));
  EXPECT_FALSE(CopiarArquivo(p / "a", p / "sem-pasta/d", false));
}

TEST(TamanhoArquivo, ExactNamesMasksAndAbsence) {
  PastaTemp p;
  Gravar(p / "um.fbk", std::string(123, 'x'));
  Gravar(p / "dois.zip", std::string(7, 'x'));
  fs::create_directories(p / "pasta");
  struct Caso {
    std::string nome;
    int64_t esperado;
  } casos[] = {
      {p / "um.fbk", 123}, {p / "*.fbk", 123}, {p / "*.ZIP", 7},       {p / "d?is.*", 7}, {p / "nada.*", -1},
      {p / "nada", -1},    {p / "pasta", 0},   {p / "sem/um.fbk", -1}, {"", -1},          {p.str(), -1},
  };
  // -1 means that no file was found, which keeps 0 free for a real answer, here the folder named
  // exactly. "*.ZIP" finds dois.zip, so masks ignore case.
  for (const auto& c : casos) EXPECT_EQ(TamanhoArquivo(c.nome), c.esperado) << c.nome;
  // "*.*" is any name, as in the system's directory search.
  Gravar(p / "so/semponto", "abc");
  EXPECT_EQ(TamanhoArquivo(p / "so/*.*"), 3);
}

TEST(TamanhoArquivo, SizesAbove4GiB) {
  PastaTemp p;
  const std::string grande = p / "grande.fbk";
  { std::ofstream(grande, std::ios::binary); }
  std::error_code ec;
  // 5368709123 bytes; cut to 32 bits it would read 1073741827.
  const int64_t tamanho = (int64_t{5} << 30) + 3;
  fs::resize_file(grande, tamanho, ec);
  if (ec) GTEST_SKIP() << "no sparse file here: " << ec.message();
  EXPECT_EQ(TamanhoArquivo(grande), tamanho);
  EXPECT_EQ(TamanhoArquivo(p / "gra*.fbk"), tamanho);
}

// The count is the size divided by the piece size, rounded up, but at least one: 25 by 10 gives
// 10, 10 and 5, 20 by 10 gives no empty third piece, and an empty source still gives one empty
// .001.
TEST(DividirArquivo, PiecesAndTheirCount) {
  struct Caso {
    size_t tamanho;
    int64_t parte;
    std::vector<int64_t> pecas;
  } casos[] = {
      {25, 10, {10, 10, 5}}, {20, 10, {10, 10}},      {0, 10, {0}}, {1, 10, {1}}, {10, 10, {10}},
      {11, 10, {10, 1}},     {5, 1, {1, 1, 1, 1, 1}},
  };
  for (const auto& c : casos) {
    PastaTemp p;
    std::string dados;
    // No letter repeats within 26 bytes, so pieces joined in the wrong order would differ from
    // dados.
    for (size_t i = 0; i < c.tamanho; ++i) dados += static_cast<char>('a' + i % 26);
    Gravar(p / "copia.zip", dados);
    TListaItens partes;
    // An empty target folder puts the pieces beside the source.
    const int32_t n = DividirArquivo(p / "copia.zip", "", &partes, c.parte);
    // Fatal on a mismatch, because the loop below indexes partes by the expected count.
    ASSERT_EQ(n, static_cast<int32_t>(c.pecas.size())) << c.tamanho << "/" << c.parte;
    ASSERT_EQ(partes.size(), c.pecas.size());
    std::string junto;
    for (size_t i = 0; i < c.pecas.size(); ++i) {
      char nome[32];
      std::snprintf(nome, sizeof nome, "copia.zip.%03zu", i + 1);
      EXPECT_EQ(partes[i].Texto, p / nome);
      EXPECT_EQ(partes[i].Valor, c.pecas[i]);
      EXPECT_EQ(static_cast<int64_t>(fs::file_size(partes[i].Texto)), c.pecas[i]);
      junto += Ler(partes[i].Texto);
    }
    EXPECT_EQ(junto, dados);
    EXPECT_FALSE(fs::exists(p / "copia.zip.000"));
    char depois[32];
    std::snprintf(depois, sizeof depois, "copia.zip.%03zu", c.pecas.size() + 1);
    EXPECT_FALSE(fs::exists(p / depois));
  }
}

TEST(DividirArquivo, IntoAnotherFolderAndWithoutAList) {
  PastaTemp p;
  Gravar(p / "origem/base.fbk", std::string(2500, 'z'));
  fs::create_directories(p / "destino");
  Gravar(p / "destino/base.fbk.002", std::string(99999, 'q'));  // an older piece is overwritten
  EXPECT_EQ(DividirArquivo(p / "origem/base.fbk", p / "destino", nullptr, 1000), 3);
  // The stale 99999 bytes must be cut off, not just overwritten at the front.
  EXPECT_EQ(fs::file_size(p / "destino/base.fbk.002"), 1000u);
  EXPECT_EQ(fs::file_size(p / "destino/base.fbk.003"), 500u);
  EXPECT_EQ(DividirArquivo(p / "origem/base.fbk", p / "destino/", nullptr, 5000), 1);
  EXPECT_EQ(fs::file_size(p / "destino/base.fbk.001"), 2500u);
}

TEST(DividirArquivo, ErrorsRaiseAndEarlierPiecesStay) {
  PastaTemp p;
  EXPECT_THROW(DividirArquivo(p / "nao-existe", "", nullptr, 10), std::system_error);
  Gravar(p / "a.bin", "0123456789");
  EXPECT_THROW(DividirArquivo(p / "a.bin", p / "sem-pasta", nullptr, 4), std::system_error);
  // A piece size of zero could never use up the source, so it is refused with the same exception.
  EXPECT_THROW(DividirArquivo(p / "a.bin", "", nullptr, 0), std::system_error);
  // Piece .002 cannot be created (a folder has its name): .001 stays.
  fs::create_directories(p / "a.bin.002");
  TListaItens partes;
  EXPECT_THROW(DividirArquivo(p / "a.bin", "", &partes, 4), std::system_error);
  // Nothing is rolled back: after a throw the caller still has the finished pieces on disk.
  EXPECT_EQ(Ler(p / "a.bin.001"), "0123");
}

// A sparse source just over 4 GiB: the piece arithmetic is 64-bit, and the holes stay holes, so
// the pieces take no room and no time.
TEST(DividirArquivo, SourceAbove4GiB) {
  PastaTemp p;
  const std::string fonte = p / "enorme.fbk";
  const int64_t quatroGiB = int64_t{1} << 32;
  {
    // The inner block closes the stream, so buffered bytes are on disk before the size is read.
    std::ofstream out(fonte, std::ios::binary);
    out << "INICIO";
    // Three bytes fall on each side of the border: "MEI" ends piece one and "O!!" opens piece two.
    // One hole byte follows at +3, then "FIM!!!" from +4 to +10.
    out.seekp(quatroGiB - 3);
    out << "MEIO!!";  // straddles the 4 GiB border
    out.seekp(quatroGiB + 4);
    out << "FIM!!!";
    ASSERT_TRUE(out.good());
  }
  ASSERT_EQ(static_cast<int64_t>(fs::file_size(fonte)), quatroGiB + 10);
  TListaItens partes;
  ASSERT_EQ(DividirArquivo(fonte, "", &partes, quatroGiB), 2);
  ASSERT_EQ(partes.size(), 2u);
  EXPECT_EQ(partes[0].Valor, quatroGiB);
  EXPECT_EQ(partes[1].Valor, 10);
  EXPECT_EQ(static_cast<int64_t>(fs::file_size(partes[0].Texto)), quatroGiB);
  EXPECT_EQ(Ler(partes[1].Texto), std::string("O!!") + std::string(1, '\0') + "FIM!!!");
  std::ifstream in(partes[0].Texto, std::ios::binary);
  char b[6];
  in.read(b, 6);
  EXPECT_EQ(std::string(b, 6), "INICIO");
  in.seekg(quatroGiB - 3);
  in.read(b, 3);
  EXPECT_EQ(std::string(b, 3), "MEI");
  // 1 GiB in lies well inside the hole, which must read as zeros.
  in.seekg(1 << 30);
  in.read(b, 6);
  EXPECT_EQ(std::string(b, 6), std::string(6, '\0'));
  // TamanhoParte above 2^32 too: one piece, also sparse.
  TListaItens uma;
  // 2^33 cut to 32 bits would be 0, which the splitter refuses.
  EXPECT_EQ(DividirArquivo(fonte, p / "", &uma, quatroGiB * 2), 1);
  EXPECT_EQ(uma[0].Valor, quatroGiB + 10);
}

TEST(DiretorioProgramFiles, TheFolderOfAddOnPrograms) { EXPECT_EQ(DiretorioProgramFiles(), "/opt"); }
