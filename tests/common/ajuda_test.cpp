// Where F1 and --help find the HTML help pages, and the pages kept in the repository.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "build_settings.h"
#include "common/PaginasAjuda.h"
#include "suporte/apoio.h"

using teste::PastaTemp;
namespace fs = std::filesystem;

TEST(Ajuda, PaginaAoLadoNoArquivoDeCompilacaoOuNoPacoteInstalado) {
  PastaTemp t;
  const std::string bin = t / "usr/bin/";
  const std::string instalada = t / "usr/share/" CORVANE_PACOTE "/ajuda/velbrak/Salvora.html";
  const std::string compilacao = bin + "ajuda/velbrak/Salvora.html";
  const std::string aoLado = bin + "Salvora.html";
  fs::create_directories(bin);
  EXPECT_EQ(nutil::LocalizarPaginaAjuda(bin, "velbrak", "Salvora.html"), "");

  // Each found when it is the only one, and the nearer one wins: beside the program, then the
  // build tree's folder, then the package's share folder.
  struct Caso {
    std::string arquivo;
    std::string esperado;
  } casos[] = {{instalada, instalada}, {compilacao, compilacao}, {aoLado, aoLado}};
  for (const auto& c : casos) {
    teste::Escrever(c.arquivo, "<html></html>");
    EXPECT_EQ(nutil::LocalizarPaginaAjuda(bin, "velbrak", "Salvora.html"), c.esperado);
  }
  // Another program's folder, or a missing slash at the end of the program's folder.
  EXPECT_EQ(nutil::LocalizarPaginaAjuda(bin, "tornafix", "Salvora.html"), aoLado);
  EXPECT_EQ(nutil::LocalizarPaginaAjuda(t / "usr/bin", "tornafix", "index.html"), "");
  teste::Escrever(t / "usr/share/" CORVANE_PACOTE "/ajuda/tornafix/index.html", "x");
  EXPECT_EQ(nutil::LocalizarPaginaAjuda(t / "usr/bin", "tornafix", "index.html"),
            t / "usr/share/" CORVANE_PACOTE "/ajuda/tornafix/index.html");
}

// Every page a program opens exists, and every link between the pages and to their style sheet
// leads to a file of the help folder.
TEST(Ajuda, PaginasDoRepositorioEAsSuasLigacoes) {
  // The pages as the build puts them together from docs/ajuda.
  const fs::path raiz = fs::path(CORVANE_BUILD_DIR) / "generated" / "ajuda";
  for (const char* p : {"velbrak/Salvora.html", "tornafix/index.html", "tornafix/arquivos.html",
                        "tornafix/verificar.html", "tornafix/recuperar.html", "tornafix/firebird-conf.html"})
    EXPECT_TRUE(fs::is_regular_file(raiz / p)) << p;

  const std::regex ligacao(R"re((?:href|src)="([^"#:]*)(#[^"]*)?")re");
  int paginas = 0;
  for (const auto& e : fs::recursive_directory_iterator(raiz)) {
    if (e.path().extension() != ".html") continue;
    ++paginas;
    const std::string texto = teste::Ler(e.path().string());
    EXPECT_NE(texto.find("<meta charset=\"utf-8\">"), std::string::npos) << e.path();
    EXPECT_NE(texto.find("href=\"../ajuda.css\""), std::string::npos) << e.path();
    for (auto it = std::sregex_iterator(texto.begin(), texto.end(), ligacao); it != std::sregex_iterator();
         ++it) {
      const std::string alvo = (*it)[1];
      if (alvo.empty()) continue;  // a link inside the same page
      EXPECT_TRUE(fs::is_regular_file(e.path().parent_path() / alvo)) << e.path() << " -> " << alvo;
    }
  }
  EXPECT_GT(paginas, 0);
}
