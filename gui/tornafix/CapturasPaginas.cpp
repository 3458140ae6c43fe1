// Draws the three pages of the wizard window into PNG files for the documentation:
//   tornafix_paginas FOLDER   (run with QT_QPA_PLATFORM=offscreen where there is no display)
#include <QApplication>
#include <cstdio>

#include "gui/tornafix/AplicacaoTornafix.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: tornafix_paginas PASTA\n");
    return 2;
  }
  QApplication app(argc, argv);
  auto feitos = tornafix::GravarImagensPaginas(argv[1]);
  for (const auto& f : feitos) std::printf("%s\n", f.c_str());
  return feitos.size() == 3 ? 0 : 1;
}
