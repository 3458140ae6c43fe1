// A file copy hears the order that ends the program's work (a signal, the user's stop) between
// its blocks: it stops there and leaves what the target had.
#include <gtest/gtest.h>

#include <cerrno>

#include "common/OperacoesArquivo.h"
#include "common/platform/plataforma.h"
#include "suporte/apoio.h"

using teste::Gravar;
using teste::Ler;
using teste::PastaTemp;
namespace fs = std::filesystem;

TEST(CopiaParada, ParaNoProximoBlocoEODestinoFicaComoEstava) {
  PastaTemp p;
  const std::string dados = teste::Bytes(24 << 20, 3);  // several blocks
  Gravar(p / "origem.zip", dados);
  Gravar(p / "destino/copia.zip", "a copia de ontem");
  int chamadas = 0;
  const bool copiou = nutil::CopiarArquivo(p / "origem.zip", p / "destino/copia.zip", false,
                                           [&](int64_t feito, int64_t total) {
                                             if (++chamadas == 1 && feito < total)
                                               plataforma::EncerrarTodosOsFilhos();
                                           });
  const int erro = plataforma::UltimoErro();
  plataforma::RetomarFilhos();
  EXPECT_FALSE(copiou);
  EXPECT_EQ(erro, ECANCELED);
  EXPECT_EQ(chamadas, 1) << "the copy went on after the order";
  EXPECT_EQ(Ler(p / "destino/copia.zip"), "a copia de ontem");
  std::vector<std::string> nomes;
  for (const auto& e : fs::directory_iterator(p / "destino")) nomes.push_back(e.path().filename().string());
  EXPECT_EQ(nomes, std::vector<std::string>{"copia.zip"});
  // Once the order is taken back, copies work again.
  EXPECT_TRUE(nutil::CopiarArquivo(p / "origem.zip", p / "destino/copia.zip", false));
  EXPECT_EQ(Ler(p / "destino/copia.zip"), dados);
}
