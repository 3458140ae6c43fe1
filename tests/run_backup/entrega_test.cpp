// A run's destinations, from the job to the record of where each archive went: two folders, an
// FTP server and e-mail on loopback, walked in the job's order.
#include <gtest/gtest.h>

#include <map>

#include "Ambiente.h"
#include "backup/historico/RegistroDaExecucao.h"
#include "backup/programa/Passos.h"
#include "backup/run/Execucao.h"
#include "delivery/servicos.h"

using namespace velbrak;
using namespace teste;

namespace {

class Entrega : public SessaoEmPasta {
 protected:
  void SetUp() override {
    SessaoEmPasta::SetUp();
    std::string erro;
    fs::create_directories(raiz / "ftp");
    if (!ftp.Iniciar("ftp_server.py", {"--root", (raiz / "ftp").string(), "--user", "u", "--password", "p"},
                     erro) ||
        !smtp.Iniciar("smtp_server.py", {"--dir", (raiz / "emails").string()}, erro))
      GTEST_SKIP() << erro;
    Escrever(raiz / "fontes" / "a" / "um.txt", "um");
    Escrever(raiz / "fontes" / "b" / "dois.txt", "dois");
    tn.Job.PastasOrigem =
        (raiz / "fontes" / "a").string() + "/\r\n_a\r\n" + (raiz / "fontes" / "b").string() + "/";
    tn.Job.PastasDestino = (raiz / "destino0").string() + "/\r\n" + (raiz / "destino1").string() + "/";
    tn.Job.EnviarPorFtp = true;
    tn.Job.HostFtp = "127.0.0.1:" + std::to_string(ftp.Porta());
    tn.Job.UsuarioFtp = "u";
    tn.Job.SenhaFtp = "p";
    tn.Job.FtpPassivo = true;
    tn.Job.PastaFtp = "copias\\dia";
    tn.Job.EnviarPorEmail = true;
    tn.Job.HostEmail = "127.0.0.1:" + std::to_string(smtp.Porta());
    tn.Job.Destinatarios = "backup@empresa.com.br";
    tn.ModoAutomatico = true;
  }
  std::string Ftp() const { return "ftp://127.0.0.1:" + std::to_string(ftp.Porta()) + "/copias/dia/"; }
  std::string Pasta(const char* nome) const { return (raiz / nome).string() + "/"; }

  ServidorScript ftp, smtp;
};

// Every archive records each destination it reached and its address there; the history names
// the same places for each, in the job's order, and the folder the upload wrote as "copias/dia"
// goes back into the job.
TEST_F(Entrega, CadaArquivoRegistraOndeChegou) {
  TExecucao ex(tn, PassosDoPrograma());
  ex.Relogio = [] { return TDataHora{2021, 9, 8, 15, 30, 0, 0}; };
  ASSERT_EQ(ex.Executar(), TResultadoExecucao::Sucesso) << ex.TextoFalhas();
  ASSERT_EQ(ex.Destinos().size(), 4u);
  const std::vector<std::string> nomes{"2109081530_a.zip", "2109081530.zip"};
  for (const auto& nome : nomes) {
    std::vector<std::pair<size_t, std::string>> onde;
    for (const auto& e : ex.Entregas)
      if (e.Arquivo == nome) onde.emplace_back(e.Destino, e.Endereco);
    const std::vector<std::pair<size_t, std::string>> esperado{
        {1, Pasta("destino1") + nome}, {2, Ftp() + nome}, {3, ""}};
    EXPECT_EQ(onde, esperado) << nome;
    EXPECT_EQ(Ler(raiz / "ftp" / "copias" / "dia" / nome), Ler(raiz / "destino0" / nome));
  }
  EXPECT_EQ(tn.Job.PastaFtp, "copias/dia");
  EXPECT_TRUE(tn.Alterado);

  const historico::TRegistro r = historico::RegistroDe(ex, 0, 1, TResultadoExecucao::Sucesso, "");
  ASSERT_EQ(r.Arquivos.size(), 2u);
  for (const auto& a : r.Arquivos)
    EXPECT_EQ(a.Destinos, (std::vector<std::string>{Pasta("destino0"), Pasta("destino1"), Ftp(), "email"}))
        << a.Nome;
  std::string resumo;
  for (const auto& [nivel, linha] : historico::LinhasResumo(tn.Job, r)) resumo += linha + "\n";
  EXPECT_NE(resumo.find("  FTP: enviado para " + Ftp() + "\n"), std::string::npos) << resumo;
  EXPECT_NE(resumo.find("  Email: enviado para backup@empresa.com.br\n"), std::string::npos) << resumo;
}

// An upload that fails for one archive: that archive names no server, the other one does; the
// local archives that reached somewhere else go, the one held only here stays.
TEST_F(Entrega, ArquivoQueNaoSubiuNaoNomeiaOServidor) {
  // A folder in the place of the first archive's temporary name on the server.
  fs::create_directories(raiz / "ftp" / "copias" / "dia" / "2109081530_a.zip.parcial");
  tn.Job.EnviarPorEmail = false;
  tn.Job.PastasDestino = Pasta("destino0");
  tn.Job.ApagarLocais = true;
  TExecucao ex(tn, PassosDoPrograma());
  ex.Relogio = [] { return TDataHora{2021, 9, 8, 15, 30, 0, 0}; };
  ex.ResumoFinal = true;
  ASSERT_EQ(ex.Executar(), TResultadoExecucao::ComFalhas);
  EXPECT_FALSE(ex.Entregue("2109081530_a.zip"));
  EXPECT_TRUE(ex.Entregue("2109081530.zip"));
  EXPECT_TRUE(fs::exists(raiz / "destino0" / "2109081530_a.zip")) << "its only whole copy";
  EXPECT_FALSE(fs::exists(raiz / "destino0" / "2109081530.zip"));

  const historico::TRegistro r = historico::RegistroDe(ex, 0, 1, TResultadoExecucao::ComFalhas, "");
  std::map<std::string, historico::TArquivo> arquivos;
  for (const auto& a : r.Arquivos) arquivos[a.Nome] = a;
  ASSERT_EQ(arquivos.size(), 2u);
  EXPECT_EQ(arquivos["2109081530_a.zip"].Destinos, std::vector<std::string>{Pasta("destino0")});
  EXPECT_EQ(arquivos["2109081530.zip"].Destinos, std::vector<std::string>{Ftp()});
  EXPECT_EQ(arquivos["2109081530.zip"].Tamanho, -1) << "no copy of this machine measured it";
}

}  // namespace
