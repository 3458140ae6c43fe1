// The summary, the history record and the failure report of a run, made from what the run
// knows.
#include <gtest/gtest.h>

#include "auxiliar.h"
#include "backup/historico/RegistroDaExecucao.h"
#include "backup/historico/Verificacao.h"
#include "backup/programa/Passos.h"
#include "backup/run/Execucao.h"
#include "comuns_teste/enderecos_ftp.h"
#include "suporte/InteracaoRoteiro.h"

using namespace hist;

namespace {

std::string Juntar(const std::vector<std::pair<nutil::TNivel, std::string>>& linhas) {
  std::string t;
  for (const auto& [nivel, l] : linhas) t += l + "\n";
  return t;
}

}  // namespace

// An upload is named by its real address (scheme, host, port and folder) in the summary, the
// history and the mail, whatever the protocol.
TEST(Resumo, EnvioPeloEnderecoReal) {
  for (const auto& c : teste::kEnderecosFtp) {
    nutil::TInteracaoRoteiro ui;
    nutil::TConfig config;
    velbrak::TSessaoBackup tn(ui, config);
    tn.Job.PastasDestino = "/nao/existe/";
    tn.Job.EnviarPorFtp = true;
    tn.Job.HostFtp = c.host;
    tn.Job.PastaFtp = c.pasta;
    velbrak::TExecucao ex(tn, velbrak::PassosDoPrograma());
    ex.MarcarPronto("2612210200.zip");
    // The upload, the run's second destination after its one folder, took the archive.
    ASSERT_EQ(ex.Destinos().size(), 2u);
    ex.RegistrarEntrega(1, {"2612210200.zip", ex.Destinos()[1]->Lugar() + "2612210200.zip", 10, 20});
    TRegistro r = RegistroDe(ex, 100, 130, velbrak::TResultadoExecucao::ComFalhas, "");
    ASSERT_EQ(r.Arquivos.size(), 1u);
    EXPECT_EQ(r.Arquivos[0].Destinos, std::vector<std::string>{c.endereco});
    const std::string resumo = Juntar(LinhasResumo(tn.Job, r));
    EXPECT_NE(resumo.find(std::string("FTP: enviado para ") + c.endereco), std::string::npos) << resumo;
    EXPECT_EQ(resumo.find("ftp://sftp://"), std::string::npos) << resumo;
    EXPECT_EQ(resumo.find("ftp://ftpes://"), std::string::npos) << resumo;
    EXPECT_NE(TextoRelatorio(r).find(c.endereco), std::string::npos) << TextoRelatorio(r);
  }
}

// A destination beyond the machine is said to have received the run's archives only when one
// of them reached it: an upload that had nothing to send (no archive was written whole) is no
// "enviado para".
TEST(Resumo, EnviadoSoOndeUmArquivoChegou) {
  nutil::TInteracaoRoteiro ui;
  nutil::TConfig config;
  velbrak::TSessaoBackup tn(ui, config);
  tn.Job.PastasDestino = "/nao/existe/";
  tn.Job.EnviarPorFtp = true;
  tn.Job.HostFtp = "ftp.exemplo.com";
  tn.Job.EnviarS3 = true;
  tn.Job.EnderecoS3 = "https://s3.sa-east-1.amazonaws.com";
  tn.Job.BucketS3 = "copias";
  tn.Job.PrefixoS3 = "loja1";
  velbrak::TExecucao ex(tn, velbrak::PassosDoPrograma());
  ASSERT_EQ(ex.Destinos().size(), 3u);
  const std::string s3 = ex.Destinos()[2]->Lugar();
  EXPECT_EQ(s3, "s3://s3.sa-east-1.amazonaws.com/copias/loja1/");
  {
    const std::string resumo =
        Juntar(LinhasResumo(tn.Job, RegistroDe(ex, 100, 130, velbrak::TResultadoExecucao::Sucesso, "")));
    EXPECT_EQ(resumo.find("enviado para"), std::string::npos) << resumo;
  }
  ex.MarcarPronto("2612210200.zip");
  ex.RegistrarEntrega(2, {"2612210200.zip", s3 + "2612210200.zip", 10, 20});
  const std::string resumo =
      Juntar(LinhasResumo(tn.Job, RegistroDe(ex, 100, 130, velbrak::TResultadoExecucao::Sucesso, "")));
  EXPECT_NE(resumo.find("  S3: enviado para " + s3 + "\n"), std::string::npos) << resumo;
  EXPECT_EQ(resumo.find("FTP: enviado para"), std::string::npos) << resumo;
}
