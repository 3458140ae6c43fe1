// Retention in a destination folder, on real files: what a job's list lets go and what stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "backup/destinos/DestinoPasta.h"
#include "backup/retencao/Retencao.h"
#include "common/platform/plataforma.h"
#include "suporte/apoio.h"

using namespace velbrak::retencao;
using namespace teste;

namespace {

std::vector<std::string> Conteudo(const PastaTemp& pasta) {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(pasta.caminho())) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

// One run that left these files whole in the folder, and the folder as its destination.
struct Execucao {
  Execucao(const PastaTemp& pasta, const std::vector<std::string>& nomes, int manter, bool completo = true)
      : destino(std::make_unique<velbrak::TDestinoPasta>(pasta.str(), 1)) {
    for (const auto& n : nomes) Gravar(pasta / n, "arquivo " + n);
    pedido.Trabalho = "diario-0000abcd";
    pedido.Manter = manter;
    pedido.Mascara = "YYMMDDHHNN";
    pedido.LinhasFontes = "/dados/\r\n_Fotos;fotos da empresa\r\n/fotos/";
    pedido.Destinos = {{destino.get(), nomes, completo}};
  }
  operator const TPedido&() const { return pedido; }

  std::unique_ptr<velbrak::TDestinoPasta> destino;
  TPedido pedido;
};

}  // namespace

TEST(Retencao, SoNomesQueAMascaraEOsConjuntosFazem) {
  const char* fontes = "/dados/\r\n_Fotos;fotos da empresa\r\n/fotos/\r\n_a+b\r\n/x/";
  struct {
    const char* mascara;
    const char* nome;
    bool deste;
  } casos[] = {
      {"YYMMDDHHNN", "2109081530.zip", true},
      {"YYMMDDHHNN", "2109081530.7z", true},
      {"YYMMDDHHNN", "2109081530.z01", true},
      {"YYMMDDHHNN", "2109081530_Fotos.zip", true},
      {"YYMMDDHHNN", "2109081530_Fotos.z12", true},
      {"YYMMDDHHNN", "2109081530_a+b.zip", true},
      {"YYMMDDHHNN", "2109081530_aab.zip", false},    // the set name is text, not a pattern
      {"YYMMDDHHNN", "2109081530_Outro.zip", false},  // no such set
      {"YYMMDDHHNN", "2109081530_Fotos;fotos da empresa.zip", false},
      {"YYMMDDHHNN", "2109081530 (1).zip", false},
      {"YYMMDDHHNN", "2109081530-2.zip", true},  // the next free name of an archive
      {"YYMMDDHHNN", "2109081530_Fotos-13.z02", true},
      {"YYMMDDHHNN", "2109081530-0.zip", false},
      {"YYMMDDHHNN", "2109081530--2.zip", false},
      {"YYMMDDHHNN", "210908153.zip", false},
      {"YYMMDDHHNN", "x2109081530.zip", false},
      {"YYMMDDHHNN", "2109081530.zip.bak", false},
      {"YYMMDDHHNN", "notas.zip", false},
      {"YYMMDDHHNN", "2109081530.fbk", false},
      {"'copia-'DD-MMM", "copia-08-set.zip", true},
      {"'copia-'DD-MMM", "copia-08-sep.zip", false},
      {"DD-MM-YYYY HH\"h\"", "08-09-2021 15h_Fotos.zip", true},
      {"YYYYMMDD_HHMMSS", "20210908_153000.zip", true},  // M after H is minutes
      {"", "2109081530.zip", true},                      // the default picture the run uses
      {"DDDDD", "2109081530.zip", true},
  };
  for (const auto& c : casos) {
    auto padrao = PadraoDosNomes(c.mascara, fontes);
    ASSERT_TRUE(padrao) << c.mascara;
    EXPECT_EQ(std::regex_match(std::string(c.nome), *padrao), c.deste) << c.mascara << " " << c.nome;
  }
}

TEST(Retencao, ListaGuardaNomesComQualquerCaractereEIgnoraLinhaCortada) {
  std::vector<TExecucaoGravada> execucoes = {
      {"2021-09-08T15:30:00", {{"2109081530.zip", 10, 1630000000123456789}, {"2109081530_a\tb%c.zip", 0, 5}}},
      {"2021-09-09T15:30:00", {{"2109091530.zip", 7, 8}}},
  };
  const std::string texto = TextoLista(execucoes, "diario-0000abcd");
  auto lidas = LerLista(texto);
  ASSERT_EQ(lidas.size(), 2u);
  EXPECT_EQ(lidas[0].Arquivos[1].Nome, "2109081530_a\tb%c.zip");
  EXPECT_EQ(lidas[0].Arquivos[0].Modificado, 1630000000123456789);
  EXPECT_EQ(lidas[1].Arquivos[0].Tamanho, 7);
  // A run killed while an older program wrote its line; lines naming another folder's files.
  const std::string estragado =
      texto + "2021-09-10T15:30:00\t2109101530.zip\t7\t8\n" + "2021-09-11T15:30:00\t../fora.zip\t1\t2\n" +
      "2021-09-12T15:30:00\t/etc/x.zip\t1\t2\n" + "2021-09-13T15:30:00\t2109131530.zip\t1";
  EXPECT_EQ(LerLista(estragado).size(), 3u);
}

TEST(Retencao, MantemAsUltimasExecucoesEApagaSoOQueOTrabalhoGravou) {
  PastaTemp pasta("retencao");
  Gravar(pasta / "notas.zip", "de outra pessoa");
  Gravar(pasta / "2001010000.zip", "parece um backup, mas nenhuma execução o gravou");
  // Run 1 and its files; one of them is replaced by someone else's file of the same name.
  EXPECT_TRUE(Aplicar(Execucao(pasta, {"2109081530.zip", "2109081530_Fotos.zip"}, 2)).Apagados.empty());
  EXPECT_TRUE(Aplicar(Execucao(pasta, {"2109091530.zip", "2109091530_Fotos.zip"}, 2)).Apagados.empty());
  Gravar(pasta / "2109081530_Fotos.zip", "substituído à mão, maior que o original");
  auto r3 = Aplicar(Execucao(pasta, {"2109101530.zip", "2109101530_Fotos.zip"}, 2));
  EXPECT_EQ(r3.Apagados, (std::vector<std::string>{pasta / "2109081530.zip"}));
  ASSERT_EQ(r3.Mantidos.size(), 1u);
  EXPECT_NE(r3.Mantidos[0].find("2109081530_Fotos.zip"), std::string::npos);
  auto r4 = Aplicar(Execucao(pasta, {"2109111530.zip", "2109111530_Fotos.zip"}, 2));
  EXPECT_EQ(r4.Apagados,
            (std::vector<std::string>{pasta / "2109091530.zip", pasta / "2109091530_Fotos.zip"}));
  EXPECT_TRUE(r4.Falhas.empty());
  EXPECT_EQ(Conteudo(pasta),
            (std::vector<std::string>{".velbrak-diario-0000abcd.lista", "2001010000.zip",
                                      "2109081530_Fotos.zip", "2109101530.zip", "2109101530_Fotos.zip",
                                      "2109111530.zip", "2109111530_Fotos.zip", "notas.zip"}));
  // The list now names only the two runs kept.
  auto lista = LerLista(Ler(pasta / ".velbrak-diario-0000abcd.lista"));
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista[0].Arquivos[0].Nome, "2109101530.zip");
}

TEST(Retencao, ExecucaoAtualNuncaEApagadaMesmoComOMesmoNome) {
  // A mask without the time: two runs of one day write the same name; the newer one is the
  // current run's file, not an old one.
  PastaTemp pasta("retencao");
  Aplicar(Execucao(pasta, {"2109081530.zip"}, 1));
  auto r = Aplicar(Execucao(pasta, {"2109081530.zip"}, 1));
  EXPECT_TRUE(r.Apagados.empty());
  EXPECT_TRUE(fs::exists(pasta / "2109081530.zip"));
  auto r2 = Aplicar(Execucao(pasta, {"2109091530.zip"}, 1));
  EXPECT_EQ(r2.Apagados, (std::vector<std::string>{pasta / "2109081530.zip"}));
  EXPECT_TRUE(fs::exists(pasta / "2109091530.zip"));
}

TEST(Retencao, PastaQueNaoRecebeuTudoNaoApagaNadaMasRegistraOQueChegou) {
  PastaTemp pasta("retencao");
  Aplicar(Execucao(pasta, {"2109081530.zip"}, 1));
  auto r = Aplicar(Execucao(pasta, {"2109091530.zip"}, 1, false));
  EXPECT_TRUE(r.Apagados.empty());
  EXPECT_TRUE(fs::exists(pasta / "2109081530.zip"));
  // The next whole run lets both older runs go.
  auto r2 = Aplicar(Execucao(pasta, {"2109101530.zip"}, 1));
  EXPECT_EQ(r2.Apagados, (std::vector<std::string>{pasta / "2109081530.zip", pasta / "2109091530.zip"}));
}

TEST(Retencao, ListaIlegivelNaoESobrescritaENadaSeApaga) {
  PastaTemp pasta("retencao");
  Aplicar(Execucao(pasta, {"2109081530.zip"}, 1));
  const std::string lista = pasta / ".velbrak-diario-0000abcd.lista";
  fs::rename(lista, pasta / "guardada");
  fs::create_directory(lista);  // something that cannot be read as a file
  auto r = Aplicar(Execucao(pasta, {"2109091530.zip"}, 1));
  EXPECT_TRUE(r.Apagados.empty());
  ASSERT_EQ(r.Falhas.size(), 1u);
  EXPECT_NE(r.Falhas[0].find("nada foi apagado"), std::string::npos) << r.Falhas[0];
  EXPECT_TRUE(fs::is_directory(lista));
  EXPECT_TRUE(fs::exists(pasta / "2109081530.zip"));
}

TEST(Retencao, ListaDeUmaExecucaoMortaAindaServe) {
  // A run killed while the list was written leaves the old list and a temporary file beside
  // it; a list cut by hand or by an old writer loses only its last line.
  PastaTemp pasta("retencao");
  Aplicar(Execucao(pasta, {"2109081530.zip"}, 5));
  Aplicar(Execucao(pasta, {"2109091530.zip"}, 5));
  const std::string lista = pasta / ".velbrak-diario-0000abcd.lista";
  std::string texto = Ler(lista);
  Gravar(lista, texto + "2021-09-10T15:30:00\t2109101530.zip\t1");
  Gravar(pasta / ".velbrak-diario-0000abcd.lista.tmp123", texto.substr(0, texto.size() / 2));
  Gravar(pasta / "2109101530.zip", "gravado pela execução morta");
  auto r = Aplicar(Execucao(pasta, {"2109111530.zip"}, 1));
  EXPECT_EQ(r.Apagados, (std::vector<std::string>{pasta / "2109081530.zip", pasta / "2109091530.zip"}));
  EXPECT_TRUE(fs::exists(pasta / "2109101530.zip"));  // its line was cut: never deleted
  EXPECT_TRUE(r.Falhas.empty());
}

TEST(Retencao, ZeroNaoEscreveNemApagaNada) {
  PastaTemp pasta("retencao");
  Aplicar(Execucao(pasta, {"2109081530.zip"}, 1));
  Aplicar(Execucao(pasta, {"2109091530.zip"}, 0));
  Aplicar(Execucao(pasta, {"2109101530.zip"}, 0));
  EXPECT_EQ(Conteudo(pasta), (std::vector<std::string>{".velbrak-diario-0000abcd.lista", "2109081530.zip",
                                                       "2109091530.zip", "2109101530.zip"}));
  PastaTemp outra("retencao");
  Aplicar(Execucao(outra, {"2109081530.zip"}, 0));
  EXPECT_EQ(Conteudo(outra), (std::vector<std::string>{"2109081530.zip"}));
}

TEST(Retencao, IdentificadorDoTrabalhoPeloArquivo) {
  PastaTemp pasta("retencao");
  const std::string a = IdentificadorTrabalho(pasta / "diário noite.vqx");
  EXPECT_EQ(a.rfind("dirionoite-", 0), 0u) << a;
  EXPECT_EQ(a, IdentificadorTrabalho(pasta / "x/../diário noite.vqx"));
  EXPECT_NE(a, IdentificadorTrabalho(pasta / "outra/diário noite.vqx"));
}

// The identifier names the lists already in the destinations: its readable part is the job
// file's name without its last extension, and a job named from the current folder is the same
// job as by its full path.
TEST(Retencao, IdentificadorDoTrabalhoPeloNomeSemExtensao) {
  PastaTemp pasta("retencao");
  struct Caso {
    const char* nome;
    const char* prefixo;
  } casos[] = {
      {"noite.vqx", "noite-"},
      {".vqx", "vqx-"},  // a name that is all extension stays whole
      {"copia.de.job.vqx", "copiadejob-"},
      {"sem_extensao", "sem_extensao-"},
      {"pasta.d/job", "job-"},
  };
  for (const auto& c : casos) {
    const std::string id = IdentificadorTrabalho(pasta / c.nome);
    EXPECT_EQ(id.rfind(c.prefixo, 0), 0u) << c.nome << " -> " << id;
  }
  const std::string atual = plataforma::PastaAtual();
  ASSERT_TRUE(plataforma::MudarPastaAtual(pasta.Caminho()));
  const std::string relativo = IdentificadorTrabalho("noite.vqx");
  ASSERT_TRUE(plataforma::MudarPastaAtual(atual));
  EXPECT_EQ(relativo, IdentificadorTrabalho(pasta / "noite.vqx"));
}
