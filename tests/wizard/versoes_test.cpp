// The tool and client-library version checks, with small fixture files that carry the
// Firebird build string of the release they pretend to be.
#include <gtest/gtest.h>

#include "apoio.h"
#include "common/nUtilVersao.h"

using namespace tornafix;
using teste::Cenario;

namespace {

std::string Binario(const std::string& versao, const std::string& serie) {
  return std::string("\x7f" "ELF\x02\x01\x01", 7) + std::string(64, '\0') + "LI-V" + versao + " Firebird " + serie +
         std::string(1, '\0') + "fim";
}

// gbak 3.0.7.100 and a client library of the same release in the program folder.
struct Versoes : Cenario {
  Versoes() {
    teste::Gravar(pasta / "gbak.exe", Binario("3.0.7.100", "3.0"));
    teste::Gravar(pasta / "libfbclient.so", Binario("3.0.7.100", "3.0"));
    a.nEditgbak = pasta / "gbak.exe";
    a.nEditgfix = pasta / "gfix.exe";
  }
  std::string Aviso(const std::string& arquivo, const std::string& v) const {
    return "Aviso: A versão do arquivo " + arquivo + " é " + v + "\r\n e esperava-se 3.0.7.100 que é a versão do arquivo " +
           (pasta / "gbak.exe") + ".\r\n\r\nFavor copiar a versão correta para o diretório do aplicativo.";
  }
};

}  // namespace

TEST(VersoesCorretas, IguaisNaoAvisam) {
  Versoes c;
  teste::Gravar(c.pasta / "gfix.exe", Binario("3.0.7.100", "3.0"));
  EXPECT_TRUE(c.a.VersoesCorretas());
  EXPECT_TRUE(c.roteiro.transcricao.empty()) << c.Transcricao();
}

TEST(VersoesCorretas, CopiaComAVersaoCertaEntraNoLugarDoGfix) {
  Versoes c;
  teste::Gravar(c.pasta / "gfix.exe", Binario("2.5.9.200", "2.5"));
  teste::Gravar(c.pasta / "gfix_3.0.7.100.exe", Binario("3.0.7.100", "3.0"));
  EXPECT_TRUE(c.a.VersoesCorretas()) << c.Transcricao();
  EXPECT_TRUE(c.roteiro.transcricao.empty()) << c.Transcricao();
  EXPECT_EQ(nutil::VersaoArquivo(c.pasta / "gfix.exe"), "3.0.7.100");
  EXPECT_EQ(nutil::VersaoArquivo(c.pasta / "gfix_2.5.9.200.exe"), "2.5.9.200");
}

TEST(VersoesCorretas, SemCopiaAvisaComOsDoisArquivosEAsDuasVersoes) {
  Versoes c;
  teste::Gravar(c.pasta / "gfix.exe", Binario("2.5.9.200", "2.5"));
  EXPECT_FALSE(c.a.VersoesCorretas());
  ASSERT_EQ(c.roteiro.transcricao.size(), 1u) << c.Transcricao();
  EXPECT_EQ(c.roteiro.transcricao[0], c.Aviso(c.pasta / "gfix.exe", "2.5.9.200"));
}

TEST(VersoesCorretas, BibliotecaClienteDiferenteSemCopiaAvisa) {
  Versoes c;
  teste::Gravar(c.pasta / "gfix.exe", Binario("3.0.7.100", "3.0"));
  teste::Gravar(c.pasta / "libfbclient.so", Binario("2.5.9.200", "2.5"));
  EXPECT_FALSE(c.a.VersoesCorretas());
  ASSERT_EQ(c.roteiro.transcricao.size(), 1u) << c.Transcricao();
  EXPECT_EQ(c.roteiro.transcricao[0], c.Aviso("libfbclient.so", "2.5.9.200"));
}

TEST(VersoesCorretas, BibliotecaClienteTrocadaPelaCopiaDaPastaDoPrograma) {
  Versoes c;
  teste::Gravar(c.pasta / "gfix.exe", Binario("3.0.7.100", "3.0"));
  teste::Gravar(c.pasta / "libfbclient.so", Binario("2.5.9.200", "2.5"));
  teste::Gravar(c.pasta / "libfbclient_3.0.7.100.so", Binario("3.0.7.100", "3.0"));
  EXPECT_TRUE(c.a.VersoesCorretas()) << c.Transcricao();
  EXPECT_EQ(nutil::VersaoArquivo(c.pasta / "libfbclient.so"), "3.0.7.100");
  EXPECT_EQ(nutil::VersaoArquivo(c.pasta / "libfbclient_2.5.9.200.so"), "2.5.9.200");
  // The next check finds them in agreement.
  c.roteiro.transcricao.clear();
  EXPECT_TRUE(c.a.VersoesCorretas());
  EXPECT_TRUE(c.roteiro.transcricao.empty()) << c.Transcricao();
}

TEST(VersoesCorretas, OsDoisAvisosQuandoAsDuasComparacoesFalham) {
  Versoes c;
  teste::Gravar(c.pasta / "gfix.exe", Binario("2.5.9.200", "2.5"));
  teste::Gravar(c.pasta / "libfbclient.so", Binario("2.5.9.200", "2.5"));
  EXPECT_FALSE(c.a.VersoesCorretas());
  EXPECT_EQ(c.roteiro.Contar("Aviso: "), 2) << c.Transcricao();
}

TEST(VersoesCorretas, ArquivosSemVersaoContamComoIguais) {
  Versoes c;
  teste::Gravar(c.pasta / "gbak.exe", "sem versao");
  teste::Gravar(c.pasta / "gfix.exe", "sem versao");
  teste::Gravar(c.pasta / "libfbclient.so", "sem versao");
  EXPECT_TRUE(c.a.VersoesCorretas()) << c.Transcricao();
}

TEST(VersoesCorretas, VersaoErradaPrendeNaPagina0EParaAReconstrucao) {
  Versoes c;
  teste::Gravar(c.pasta / "gfix.exe", Binario("2.5.9.200", "2.5"));
  teste::Gravar(c.pasta / "base.fdb", "x");
  c.a.nEditGDB = c.pasta / "base.fdb";
  c.a.nButtonProximoClick();
  EXPECT_EQ(c.a.Pagina(), 0);
  EXPECT_EQ(c.roteiro.Contar("Aviso: "), 1);

  c.a.ButtonReconstruirClick(TBotaoReconstruir::Reconstruir);
  EXPECT_EQ(c.a.Pagina(), 2);
  EXPECT_EQ(c.a.MemoResultado.Linhas.back(), "Versão incorreta.");
  EXPECT_TRUE(teste::Existe(c.pasta / "base.fdb"));
  EXPECT_FALSE(teste::Existe(c.pasta / "base.fbk"));
}
