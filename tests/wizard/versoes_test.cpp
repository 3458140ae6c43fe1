// The tool and client-library version checks, with small fixture files that carry the
// Firebird build string of the release they pretend to be, against the client library this
// test has really loaded and the real, package-owned gfix.
#include <gtest/gtest.h>

#include <filesystem>

#include "apoio.h"
#include "common/CopiasVersao.h"
#include "common/firebird/FbCliente.h"

using namespace tornafix;
using teste::Cenario;
namespace fs = std::filesystem;

namespace {

std::string Binario(const std::string& versao) {
  const std::string serie = versao.substr(0, versao.find('.', versao.find('.') + 1));
  return std::string(
             "\x7f"
             "ELF\x02\x01\x01",
             7) +
         std::string(64, '\0') + "LI-V" + versao + " Firebird " + serie + std::string(1, '\0') + "fim";
}

const nutil::TClienteCarregado& Cliente() {
  static const nutil::TClienteCarregado c = nutil::BibliotecaClienteCarregada();
  return c;
}

constexpr const char* kOutra = "3.0.7.100";  // a release that is not the loaded library's

// gbak of the given release in the program folder; gfix beside it.
struct Versoes : Cenario {
  explicit Versoes(const std::string& versaoGbak = Cliente().versao) : vg(versaoGbak) {
    teste::Gravar(pasta / "gbak.exe", Binario(vg));
    a.Gbak = pasta / "gbak.exe";
    a.Gfix = pasta / "gfix.exe";
  }
  std::string Aviso(const std::string& arquivo, const std::string& v) const {
    return "Aviso: A versão do arquivo " + arquivo + " é " + v + "\r\n e esperava-se " + vg +
           " que é a versão do arquivo " + (pasta / "gbak.exe") +
           ".\r\n\r\nFavor copiar a versão correta para o diretório do aplicativo.";
  }
  std::string AvisoCliente() const { return Aviso(Cliente().arquivo, Cliente().versao); }
  std::string vg;
};

std::string Conteudo(const std::string& caminho) { return teste::Ler(caminho); }

}  // namespace

TEST(VersoesCorretas, BibliotecaCarregadaConhecida) {
  // The loader's answer is the library file itself, and its release is the one its file carries.
  ASSERT_FALSE(Cliente().arquivo.empty());
  EXPECT_TRUE(fs::path(Cliente().arquivo).is_absolute());
  EXPECT_NE(fs::path(Cliente().arquivo).filename().string().find("libfbclient.so"), std::string::npos);
  EXPECT_EQ(Cliente().versao, nutil::VersaoArquivo(Cliente().arquivo));
  EXPECT_EQ(Cliente().versao, nutil::VersaoArquivo(teste::Gbak()));  // the packages agree
}

TEST(VersoesCorretas, IguaisNaoAvisam) {
  Versoes c;
  teste::Gravar(c.pasta / "gfix.exe", Binario(Cliente().versao));
  EXPECT_TRUE(c.a.VersoesCorretas());
  EXPECT_TRUE(c.roteiro.transcricao.empty()) << c.Transcricao();
}

TEST(VersoesCorretas, CopiaComAVersaoCertaEntraNoLugarDoGfix) {
  Versoes c;
  teste::Gravar(c.pasta / "gfix.exe", Binario("2.5.9.200"));
  teste::Gravar(c.pasta / ("gfix_" + c.vg + ".exe"), Binario(c.vg));
  EXPECT_TRUE(c.a.VersoesCorretas()) << c.Transcricao();
  EXPECT_TRUE(c.roteiro.transcricao.empty()) << c.Transcricao();
  EXPECT_EQ(nutil::VersaoArquivo(c.pasta / "gfix.exe"), c.vg);
  EXPECT_EQ(nutil::VersaoArquivo(c.pasta / "gfix_2.5.9.200.exe"), "2.5.9.200");
  EXPECT_EQ(c.a.Gfix, c.pasta / "gfix.exe");
}

TEST(VersoesCorretas, SemCopiaAvisaComOsDoisArquivosEAsDuasVersoes) {
  Versoes c;
  teste::Gravar(c.pasta / "gfix.exe", Binario("2.5.9.200"));
  EXPECT_FALSE(c.a.VersoesCorretas());
  ASSERT_EQ(c.roteiro.transcricao.size(), 1u) << c.Transcricao();
  EXPECT_EQ(c.roteiro.transcricao[0], c.Aviso(c.pasta / "gfix.exe", "2.5.9.200"));
}

TEST(VersoesCorretas, GfixDoPacoteFicaIntactoEACopiaVaiParaAPastaDoPrograma) {
  // The field names the package's gfix (through a link, as an installation may); a copy of
  // the release gbak wants sits beside that name.
  const std::string gfixSistema = teste::Gfix();
  ASSERT_TRUE(nutil::ArquivoDoSistema(gfixSistema)) << gfixSistema;
  const std::string antes = Conteudo(gfixSistema);
  const auto mtime = fs::last_write_time(gfixSistema);
  Versoes c(kOutra);
  fs::create_directories(c.pasta / "ferramentas");
  fs::create_symlink(gfixSistema, c.pasta / "ferramentas/gfix");
  teste::Gravar(c.pasta / (std::string("ferramentas/gfix_") + kOutra), Binario(kOutra));
  c.a.Gfix = c.pasta / "ferramentas/gfix";

  c.a.VersoesCorretas();
  // The only warning is the client library's: gbak's release is not the loaded library's.
  ASSERT_EQ(c.roteiro.transcricao.size(), 1u) << c.Transcricao();
  EXPECT_EQ(c.roteiro.transcricao[0], c.AvisoCliente());
  EXPECT_EQ(Conteudo(gfixSistema), antes);
  EXPECT_EQ(fs::last_write_time(gfixSistema), mtime);
  EXPECT_EQ(fs::read_symlink(c.pasta / "ferramentas/gfix"), gfixSistema);
  EXPECT_FALSE(fs::exists(c.pasta / ("ferramentas/gfix_" + Cliente().versao)));
  // The wizard now uses the copy beside the program.
  EXPECT_EQ(c.a.Gfix, c.pasta / "gfix");
  EXPECT_EQ(nutil::VersaoArquivo(c.pasta / "gfix"), kOutra);
  // The next check, from the installed name again, finds the copy already in place.
  c.a.Gfix = c.pasta / "ferramentas/gfix";
  c.roteiro.transcricao.clear();
  c.a.VersoesCorretas();
  EXPECT_EQ(c.roteiro.transcricao.size(), 1u) << c.Transcricao();
  EXPECT_EQ(c.a.Gfix, c.pasta / "gfix");
  EXPECT_FALSE(fs::exists(c.pasta / (std::string("gfix_") + kOutra)));

  // The same without a copy: the warning, and the field still names the package's gfix.
  Versoes d(kOutra);
  d.a.Gfix = gfixSistema;
  EXPECT_FALSE(d.a.VersoesCorretas());
  EXPECT_EQ(d.roteiro.Contar("Aviso: A versão do arquivo " + gfixSistema + " é " + Cliente().versao), 1)
      << d.Transcricao();
  EXPECT_EQ(d.a.Gfix, gfixSistema);
  EXPECT_EQ(Conteudo(gfixSistema), antes);
}

TEST(VersoesCorretas, ContaABibliotecaCarregadaNaoUmArquivoDeMesmoNome) {
  // gbak and gfix agree with each other, not with the loaded library. A library file of their
  // release in the program folder is not what the program loaded, so it changes nothing, and
  // a version-named copy there cannot replace the system's library.
  const struct {
    const char* nome;
    bool comCopia;
  } casos[] = {{"sem_copia", false}, {"com_copia", true}};
  const std::string antes = Conteudo(Cliente().arquivo);
  for (const auto& caso : casos) {
    Versoes c(kOutra);
    teste::Gravar(c.pasta / "gfix.exe", Binario(kOutra));
    teste::Gravar(c.pasta / "libfbclient.so", Binario(kOutra));
    const std::string copia = c.pasta / (std::string("libfbclient_") + kOutra + ".so");
    if (caso.comCopia) teste::Gravar(copia, Binario(kOutra));
    EXPECT_FALSE(c.a.VersoesCorretas()) << caso.nome;
    ASSERT_EQ(c.roteiro.transcricao.size(), 1u) << caso.nome << "\n" << c.Transcricao();
    const std::string esperado = caso.comCopia ? c.AvisoCliente() + "\r\n\r\nA cópia " + copia +
                                                     " não é usada: o programa carrega a biblioteca " +
                                                     Cliente().arquivo + "."
                                               : c.AvisoCliente();
    EXPECT_EQ(c.roteiro.transcricao[0], esperado) << caso.nome;
    EXPECT_EQ(nutil::VersaoArquivo(c.pasta / "libfbclient.so"), kOutra) << caso.nome;
  }
  EXPECT_EQ(Conteudo(Cliente().arquivo), antes);
}

TEST(VersoesCorretas, OsDoisAvisosQuandoAsDuasComparacoesFalham) {
  Versoes c(kOutra);
  teste::Gravar(c.pasta / "gfix.exe", Binario("2.5.9.200"));
  EXPECT_FALSE(c.a.VersoesCorretas());
  EXPECT_EQ(c.roteiro.Contar("Aviso: "), 2) << c.Transcricao();
}

TEST(VersoesCorretas, ArquivosSemVersaoContamComoIguais) {
  // gbak and gfix without version information agree; the loaded library has a release, so
  // that comparison warns.
  Versoes c;
  teste::Gravar(c.pasta / "gbak.exe", "sem versao");
  teste::Gravar(c.pasta / "gfix.exe", "sem versao");
  c.vg = "";
  EXPECT_FALSE(c.a.VersoesCorretas());
  ASSERT_EQ(c.roteiro.transcricao.size(), 1u) << c.Transcricao();
  EXPECT_EQ(c.roteiro.transcricao[0], c.AvisoCliente());
}

TEST(VersoesCorretas, VersaoErradaPrendeNaPagina0EParaAReconstrucao) {
  Versoes c;
  teste::Gravar(c.pasta / "gfix.exe", Binario("2.5.9.200"));
  teste::Gravar(c.pasta / "base.fdb", "x");
  c.a.Banco = c.pasta / "base.fdb";
  c.a.Avancar();
  EXPECT_EQ(c.a.Pagina(), 0);
  EXPECT_EQ(c.roteiro.Contar("Aviso: "), 1);

  c.a.Reconstruir(TModoReconstrucao::Reconstruir);
  EXPECT_EQ(c.a.Pagina(), 2);
  EXPECT_EQ(c.a.Relatorio.Linhas.back(), "Versão incorreta.");
  EXPECT_TRUE(teste::Existe(c.pasta / "base.fdb"));
  EXPECT_FALSE(teste::Existe(c.pasta / "base.fbk"));
}
