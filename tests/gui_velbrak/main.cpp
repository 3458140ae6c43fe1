// The window tests need one QApplication for the whole program, on the offscreen platform
// unless another one is asked for, and desktop folders of their own (the window registers the
// job-file type when it is created).
#include <gtest/gtest.h>

#include <QApplication>

#include <unistd.h>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "Offscreen.h"
#include "common/Interacao.h"
#include "suporte/apoio.h"

int main(int argc, char** argv) {
  // A set-up step that fails (a folder that cannot be made) ends the tests with its reason, and
  // the temporary folder is still removed.
  try {
    janela_teste::UsarPlataformaOffscreen();
    const teste::PastaTemp pasta("gui-velbrak-xdg");
    const std::filesystem::path raiz = pasta.caminho();
    std::filesystem::create_directories(raiz / "dados");
    std::filesystem::create_directories(raiz / "config");
    ::setenv("XDG_DATA_HOME", (raiz / "dados").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (raiz / "config").c_str(), 1);
    QApplication app(argc, argv);
    // QApplication took the locale from the environment: the Firebird client needs UTF-8 for
    // accented file names, as the program keeps it.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    QApplication::setApplicationName("velbrak");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gui tests: %s\n", e.what());
    return 1;
  }
}
