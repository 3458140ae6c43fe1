// The directory walk: include and exclusion masks, counters, the pump, recursion.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "common/ArvoreArquivos.h"
#include "common/Interacao.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"
#include "suporte/InteracaoRoteiro.h"
#include "suporte/apoio.h"

using namespace nutil;
using teste::Gravar;
using teste::PastaTemp;
namespace fs = std::filesystem;

namespace {

// Paths below raiz, sorted, so the order of the file system does not matter.
std::set<std::string> Relativos(const std::vector<std::string>& caminhos, const std::string& raiz) {
  std::set<std::string> r;
  for (const auto& c : caminhos) {
    EXPECT_EQ(c.rfind(raiz, 0), 0u) << c;
    r.insert(c.substr(raiz.size()));
  }
  return r;
}

std::vector<std::string> Textos(const TListaItens& itens) {
  std::vector<std::string> r;
  for (const auto& i : itens) r.push_back(i.Texto);
  return r;
}

// The walk of paths alone lists the same files in the same order as the full walk, with no
// size or date.
void CaminhosComoArquivos(const std::string& raiz, const std::string& mascaras, const std::string& exclusoes,
                          bool recursivo) {
  TListaItens completos, caminhos;
  ListarArquivos(raiz, mascaras, exclusoes, false, nullptr, nullptr, recursivo, nullptr, &completos);
  ListarCaminhos(raiz, mascaras, exclusoes, recursivo, caminhos);
  EXPECT_EQ(Textos(caminhos), Textos(completos))
      << "mascaras \"" << mascaras << "\" exclusoes \"" << exclusoes << "\"";
  for (const auto& c : caminhos) EXPECT_EQ(c.Valor, 0) << c.Texto;
}

}  // namespace

// raiz/a.txt, raiz/Temp/b.txt, raiz/Temp/fundo/c.txt, raiz/sub/Temp (a file), raiz/sub/d.log
class ListarTemp : public ::testing::Test {
 protected:
  void SetUp() override {
    Gravar(p / "a.txt", "a");
    Gravar(p / "Temp/b.txt", "bb");
    Gravar(p / "Temp/fundo/c.txt", "ccc");
    Gravar(p / "sub/Temp", "t");
    Gravar(p / "sub/d.log", "dddd");
  }
  PastaTemp p;
};

TEST_F(ListarTemp, IncludeAndExclusionRules) {
  struct Caso {
    const char* mascaras;
    const char* exclusoes;
    std::set<std::string> arquivos;
    std::set<std::string> pastas;
  } casos[] = {
      {"",
       "",
       {"a.txt", "Temp/b.txt", "Temp/fundo/c.txt", "sub/Temp", "sub/d.log"},
       {"Temp", "Temp/fundo", "sub"}},
      // The file Temp is skipped; the folder Temp is still walked.
      {"", "Temp", {"a.txt", "Temp/b.txt", "Temp/fundo/c.txt", "sub/d.log"}, {"Temp", "Temp/fundo", "sub"}},
      // A star on both sides matches the name and the name between delimiters.
      {"", "*Temp*", {"a.txt", "sub/d.log"}, {"sub"}},
      // The name between delimiters alone skips nothing without include masks.
      {"",
       "/Temp/",
       {"a.txt", "Temp/b.txt", "Temp/fundo/c.txt", "sub/Temp", "sub/d.log"},
       {"Temp", "Temp/fundo", "sub"}},
      // With an include mask the folder's name fails, so the delimited exclusion is enough.
      {"*.txt", "/Temp/", {"a.txt"}, {"sub"}},
      // Include masks alone never keep the walk out of a folder.
      {"*.txt", "", {"a.txt", "Temp/b.txt", "Temp/fundo/c.txt"}, {"Temp", "Temp/fundo", "sub"}},
      {"*.txt; *.log", "b.*", {"a.txt", "Temp/fundo/c.txt", "sub/d.log"}, {"Temp", "Temp/fundo", "sub"}},
      {"", "/fundo/;fundo", {"a.txt", "Temp/b.txt", "sub/Temp", "sub/d.log"}, {"Temp", "sub"}},
      {"", "*", {}, {}},
      // A negated exclusion drops every name that is not a .txt, folders included.
      {"", ">*.txt", {"a.txt"}, {}},
  };
  for (const auto& c : casos) {
    TListaTextos pastas;
    TListaItens arquivos;
    ListarArquivos(p.str(), c.mascaras, c.exclusoes, false, nullptr, nullptr, true, &pastas, &arquivos);
    EXPECT_EQ(Relativos(Textos(arquivos), p.str()), c.arquivos)
        << "mascaras \"" << c.mascaras << "\" exclusoes \"" << c.exclusoes << "\"";
    EXPECT_EQ(Relativos(pastas, p.str()), c.pastas)
        << "mascaras \"" << c.mascaras << "\" exclusoes \"" << c.exclusoes << "\"";
    CaminhosComoArquivos(p.str(), c.mascaras, c.exclusoes, true);
    CaminhosComoArquivos(p.str(), c.mascaras, c.exclusoes, false);
  }
}

TEST_F(ListarTemp, NotRecursiveListsOneLevel) {
  TListaTextos pastas;
  TListaItens arquivos;
  int32_t nArquivos = 0, nPastas = 0;
  // Without the trailing delimiter one is added.
  ListarArquivos(p / "", "", "", false, &nArquivos, &nPastas, false, &pastas, &arquivos);
  ListarArquivos(fs::path(p / "x").parent_path().string(), "", "", false, &nArquivos, &nPastas, false,
                 &pastas, &arquivos);
  EXPECT_EQ(Relativos(Textos(arquivos), p.str()), (std::set<std::string>{"a.txt"}));
  EXPECT_EQ(arquivos.size(), 2u);
  EXPECT_EQ(Relativos(pastas, p.str()), (std::set<std::string>{"Temp", "sub"}));
  EXPECT_EQ(nArquivos, 2);
  EXPECT_EQ(nPastas, 4);
}

TEST_F(ListarTemp, SizesOrDosDatesAndOnlyTheListsGiven) {
  TListaItens arquivos;
  int32_t nPastas = 0;
  ListarArquivos(p.str(), "", "", false, nullptr, &nPastas, true, nullptr, &arquivos);
  EXPECT_EQ(nPastas, 0);  // folders are counted only into a folder list
  ASSERT_EQ(arquivos.size(), 5u);
  for (const auto& a : arquivos) EXPECT_EQ(a.Valor, static_cast<int64_t>(fs::file_size(a.Texto))) << a.Texto;

  TListaItens datas;
  ListarArquivos(p.str(), "*.txt", "", true, nullptr, nullptr, false, nullptr, &datas);
  ASSERT_EQ(datas.size(), 1u);
  EXPECT_EQ(datas[0].Valor, static_cast<int64_t>(*plataforma::DataHoraDos(datas[0].Texto)));

  TListaTextos pastas;
  ListarArquivos(p.str(), "", "", false, nullptr, nullptr, true, &pastas, nullptr);
  EXPECT_EQ(pastas.size(), 3u);

  int32_t n = 0;
  ListarArquivos(p.str(), "", "", false, &n, &n, true, nullptr, nullptr);  // nothing to fill
  EXPECT_EQ(n, 0);
}

TEST(ListarArquivos, DepthFirstAtThePointWhereAFolderIsMet) {
  PastaTemp p;
  Gravar(p / "x/1", "");
  Gravar(p / "x/y/2", "");
  Gravar(p / "x/y/z/3", "");
  Gravar(p / "w/4", "");
  TListaTextos pastas;
  TListaItens arquivos;
  ListarArquivos(p.str(), "", "", false, nullptr, nullptr, true, &pastas, &arquivos);
  // Each folder's entries come right after the folder and before its next sibling.
  auto pos = [&](const std::string& rel) {
    auto it = std::find(pastas.begin(), pastas.end(), p.str() + rel);
    return it - pastas.begin();
  };
  ASSERT_EQ(pastas.size(), 4u);
  EXPECT_EQ(pos("x/y"), pos("x") + 1);
  EXPECT_EQ(pos("x/y/z"), pos("x") + 2);
  auto posArq = [&](const std::string& rel) {
    for (size_t i = 0; i < arquivos.size(); ++i)
      if (arquivos[i].Texto == p.str() + rel) return static_cast<int>(i);
    return -1;
  };
  ASSERT_EQ(arquivos.size(), 4u);
  // x's own files and those below it are consecutive.
  std::set<int> deX{posArq("x/1"), posArq("x/y/2"), posArq("x/y/z/3")};
  EXPECT_EQ(*deX.rbegin() - *deX.begin(), 2);
}

TEST(ListarArquivos, PumpsEveryTwentyCountedEntries) {
  PastaTemp p;
  for (int i = 0; i < 45; ++i) Gravar(p / ("f" + std::to_string(i)), "");
  for (int i = 0; i < 21; ++i) fs::create_directories(p / ("d" + std::to_string(i)));
  TInteracaoRoteiro roteiro;
  int32_t vistosNoBombeamento = -1;
  int32_t nArquivos = 0, nPastas = 0;
  roteiro.aoBombear = [&] { vistosNoBombeamento = nArquivos + nPastas; };
  TListaTextos pastas;
  TListaItens arquivos;
  ListarArquivos(p.str(), "", "", false, &nArquivos, &nPastas, false, &pastas, &arquivos, &roteiro);
  EXPECT_EQ(nArquivos, 45);
  EXPECT_EQ(nPastas, 21);
  EXPECT_EQ(roteiro.bombeamentos, 3);  // files 20 and 40, folders 20
  EXPECT_GT(vistosNoBombeamento, 0);

  // Counters go on from the caller's values.
  roteiro.bombeamentos = 0;
  nArquivos = 19;
  ListarArquivos(p.str(), "f1", "", false, &nArquivos, nullptr, false, nullptr, &arquivos, &roteiro);
  EXPECT_EQ(nArquivos, 20);
  EXPECT_EQ(roteiro.bombeamentos, 1);

  // Without counters nothing is counted, nothing pumped.
  roteiro.bombeamentos = 0;
  ListarArquivos(p.str(), "", "", false, nullptr, nullptr, false, &pastas, &arquivos, &roteiro);
  EXPECT_EQ(roteiro.bombeamentos, 0);

  // Without a seam the counters go on and nothing else happens.
  nArquivos = 0;
  ListarArquivos(p.str(), "", "", false, &nArquivos, nullptr, false, nullptr, &arquivos);
  EXPECT_EQ(nArquivos, 45);
  EXPECT_EQ(roteiro.bombeamentos, 0);
}

TEST(ListarArquivos, UnreadableOrMissingFoldersAreSkippedSilently) {
  PastaTemp p;
  Gravar(p / "ok/a", "");
  Gravar(p / "fechada/segredo", "");
  TListaItens arquivos;
  ListarArquivos(p / "nao-existe", "", "", false, nullptr, nullptr, true, nullptr, &arquivos);
  EXPECT_TRUE(arquivos.empty());
  if (teste::SouRoot()) GTEST_SKIP() << "root reads every folder";
  fs::permissions(p / "fechada", fs::perms::none);
  TListaTextos pastas;
  ListarArquivos(p.str(), "", "", false, nullptr, nullptr, true, &pastas, &arquivos);
  EXPECT_EQ(Relativos(Textos(arquivos), p.str()), (std::set<std::string>{"ok/a"}));
  EXPECT_EQ(pastas.size(), 2u);
}

TEST(ListarArquivos, ALinkBackUpTheTreeIsListedButNotWalkedAgain) {
  PastaTemp p;
  Gravar(p / "a/arq", "x");
  fs::create_directory_symlink(p / "a", p / "a/volta");
  fs::create_directory_symlink(p / "b", p / "a/quebrado");  // dangling: an empty file
  Gravar(p / "b0/outro", "y");
  fs::create_directory_symlink(p / "b0", p / "a/lado");  // a link elsewhere is walked
  TListaTextos pastas;
  TListaItens arquivos;
  ListarArquivos(p.str(), "", "", false, nullptr, nullptr, true, &pastas, &arquivos);
  EXPECT_EQ(Relativos(pastas, p.str()), (std::set<std::string>{"a", "a/volta", "a/lado", "b0"}));
  EXPECT_EQ(Relativos(Textos(arquivos), p.str()),
            (std::set<std::string>{"a/arq", "a/quebrado", "a/lado/outro", "b0/outro"}));
  // Links are looked at in the walk of paths too: the one to a folder is walked, the dangling
  // one is a file, and the one back up the tree is not walked again.
  Gravar(p / "a/alvo.txt", "z");
  fs::create_symlink(p / "a/alvo.txt", p / "a/atalho.txt");
  CaminhosComoArquivos(p.str(), "", "", true);
  CaminhosComoArquivos(p.str(), "*.txt;quebrado", "", true);
}

TEST(ListarArquivos, FileSizesKeepTheLow32Bits) {
  PastaTemp p;
  const std::string grande = p / "grande.bin";
  { std::ofstream(grande, std::ios::binary); }
  std::error_code ec;
  fs::resize_file(grande, (int64_t{1} << 32) + 7, ec);  // sparse: takes no space
  if (ec) GTEST_SKIP() << "no sparse file here: " << ec.message();
  TListaItens arquivos;
  ListarArquivos(p.str(), "", "", false, nullptr, nullptr, false, nullptr, &arquivos);
  ASSERT_EQ(arquivos.size(), 1u);
  EXPECT_EQ(arquivos[0].Valor, 7);
}
