// A folder of this machine as a destination: the copies, and what retention and a restore ask
// of it (list, look up, remove, fetch).
#include <gtest/gtest.h>

#include <unistd.h>

#include "backup/destinos/DestinoPasta.h"
#include "comuns_teste/ambiente_envio.h"
#include "suporte/apoio.h"

using namespace velbrak;
namespace fs = teste::fs;

namespace {

class PastaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(trabalho());
    for (const char* n : {"A.zip", "A.z01", "B.zip", "velho.zip"})
      teste::Escrever(trabalho() / n, std::string("de ") + n);
    for (const char* n : {"A.zip", "A.z01", "B.zip"}) ambiente.prontos.insert(n);
  }
  fs::path trabalho() const { return tmp.caminho() / "trabalho"; }
  std::string copia() const { return (tmp.caminho() / "copia" / "sub").string() + "/"; }
  static TListaConjuntos Conjuntos() {
    return {TBackupFile{{}, {"A.zip", "A.z01"}, "_a"}, TBackupFile{{}, {"B.zip", "velho.zip"}, ""}};
  }

  teste::PastaTemp tmp;
  teste::AmbienteEnvio ambiente{trabalho().string() + "/"};
};

// Every archive the run wrote whole reaches the folder (made when missing) and is said
// delivered at its path; one it did not write, and a file there the job may not replace, are
// failures of that destination line, and the file there stays as it was.
TEST_F(PastaTest, CopiaOsProntosEFalhaOsOutros) {
  fs::create_directories(copia());
  teste::Escrever(copia() + "B.zip", "de outra pessoa");
  ambiente.alheios.insert(copia() + "B.zip");
  TDestinoPasta destino(copia(), 2);
  destino.Enviar(Conjuntos(), ambiente);

  ASSERT_EQ(ambiente.entregues.size(), 2u);
  EXPECT_EQ(ambiente.entregues[0].Nome, "A.zip");
  EXPECT_EQ(ambiente.entregues[0].Endereco, copia() + "A.zip");
  EXPECT_EQ(ambiente.entregues[1].Endereco, copia() + "A.z01");
  EXPECT_EQ(teste::Ler(copia() + "A.z01"), "de A.z01");
  EXPECT_EQ(teste::Ler(copia() + "B.zip"), "de outra pessoa");
  EXPECT_FALSE(fs::exists(copia() + "velho.zip"));
  ASSERT_EQ(ambiente.falhas.size(), 2u);
  EXPECT_EQ(ambiente.falhas[0].Passo, TPasso::Copiar);
  EXPECT_EQ(ambiente.falhas[0].Destino, 2);
  EXPECT_EQ(ambiente.falhas[0].Mensagem, "Não Copiado: [2]" + copia() + "B.zip (" + copia() +
                                             "B.zip não é deste trabalho; nada foi substituído)");
  EXPECT_EQ(ambiente.falhas[1].Mensagem, "Não Copiado: [2]" + copia() + "velho.zip");
  // The run's stop is looked at before every file.
  EXPECT_EQ(ambiente.verificacoes, 4);
  // Nothing temporary stays.
  EXPECT_EQ(std::distance(fs::directory_iterator(copia()), fs::directory_iterator()), 3);
}

// The working folder receives nothing: what the run wrote whole is there already.
TEST_F(PastaTest, PastaDeTrabalhoSoDizOQueJaTem) {
  TDestinoPasta destino(trabalho().string() + "/", 0);
  destino.Enviar(Conjuntos(), ambiente);
  ASSERT_EQ(ambiente.entregues.size(), 3u);
  EXPECT_EQ(ambiente.entregues[2].Endereco, trabalho().string() + "/B.zip");
  EXPECT_TRUE(ambiente.falhas.empty());
}

// What the folder holds: files with their size and time, a link or a FIFO as no plain file,
// folders left out; one file looked up, fetched whole and removed.
TEST_F(PastaTest, ListaConsultaBaixaEApaga) {
  const fs::path p = trabalho();
  fs::create_directories(p / "pasta");
  fs::create_symlink(p / "A.zip", p / "ligacao.zip");
  ASSERT_EQ(::mkfifo((p / "fifo").c_str(), 0600), 0);
  TDestinoPasta destino(p.string() + "/", 1);
  EXPECT_EQ(destino.Passo(), TPasso::Copiar);
  EXPECT_EQ(destino.Lugar(), p.string() + "/");
  EXPECT_TRUE(destino.NaMaquina());
  EXPECT_TRUE(destino.Guarda());

  std::map<std::string, TArquivoNoDestino> lista;
  for (auto& a : destino.Listar()) lista[a.Nome] = a;
  EXPECT_EQ(lista.size(), 6u);
  EXPECT_EQ(lista.count("pasta"), 0u);
  EXPECT_TRUE(lista["A.zip"].Regular);
  EXPECT_EQ(lista["A.zip"].Tamanho, 8);
  EXPECT_FALSE(lista["ligacao.zip"].Regular);
  EXPECT_FALSE(lista["fifo"].Regular);

  const auto a = destino.Consultar("A.z01");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Tamanho, 8);
  EXPECT_EQ(a->Modificado, plataforma::EstadoEntrada((p / "A.z01").string(), false)->modificadoNs);
  EXPECT_FALSE(destino.Consultar("falta.zip"));

  const fs::path baixado = tmp.caminho() / "restauro" / "A.z01";
  fs::create_directories(baixado.parent_path());
  destino.Baixar("A.z01", baixado.string());
  EXPECT_EQ(teste::Ler(baixado), "de A.z01");
  EXPECT_THROW(destino.Baixar("falta.zip", baixado.string()), std::runtime_error);
  EXPECT_EQ(teste::Ler(baixado), "de A.z01") << "a fetch that fails leaves the earlier file";

  std::string motivo;
  EXPECT_TRUE(destino.Apagar("A.z01", motivo));
  EXPECT_FALSE(fs::exists(p / "A.z01"));
  EXPECT_FALSE(destino.Apagar("A.z01", motivo));
  EXPECT_FALSE(motivo.empty());
  EXPECT_THROW(TDestinoPasta((tmp.caminho() / "nao-existe").string() + "/", 1).Listar(), std::runtime_error);
}

}  // namespace
