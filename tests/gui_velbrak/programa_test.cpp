// The window front-end started as a program: an automatic run from the command line opens the
// window on the job file, backs the database up, writes the archive and closes by itself.
#include "backup/job/ArquivoJob.h"
#include "comuns_teste/bases.h"
#include "comuns_teste/shell.h"

using namespace teste;

TEST(ProgramaJanela, ModoAutomaticoPelaLinhaDeComando) {
  PastaTemp pasta("gui-velbrak");
  const fs::path temp = pasta.caminho();
  // An automatic run writes a notice per entry into the product database: its tables too.
  const fs::path base = temp / "dados" / "corvane.fdb";
  CriarBase(base);
  Escrever(temp / "fontes" / "a.txt", "alfa");
  velbrak::TJob job;
  velbrak::TEntradaBase e;
  e.Servidor = "";
  e.Porta = "";
  e.Banco = base.string();
  job.Bases = {e};
  job.PastasOrigem = (temp / "fontes").string() + "/";
  job.PastasDestino = (temp / "destino").string() + "/";
  job.MascaraNome = "'noite'";
  const fs::path arquivo = temp / "noite.vqx";
  velbrak::SalvarArquivo(job, arquivo.string());

  // A box left open would wait for an answer: the time limit ends such a run with an error.
  const std::string comando =
      "env QT_QPA_PLATFORM=offscreen XDG_DATA_HOME=" + Citar((temp / "xdg").string()) +
      " XDG_CONFIG_HOME=" + Citar((temp / "xdgc").string()) + " timeout 300 " +
      Citar(VELBRAK_JANELA_PROGRAMA) + " " + Citar(arquivo.string()) + " /auto";
  const Saida s = Rodar(comando);
  EXPECT_EQ(s.codigo, 0) << s.texto;
  EXPECT_TRUE(fs::exists(temp / "destino" / "noite.zip")) << s.texto;
  // The backup went into the archive; the job file was left as it was (nothing asked at close).
  EXPECT_FALSE(fs::exists(temp / "destino" / "Firebird" / "corvane.FBK"));
  velbrak::TJob lido;
  velbrak::CarregarArquivo(lido, arquivo.string());
  EXPECT_EQ(lido.PastasDestino, job.PastasDestino);

  // A second entry that fails: the run goes to its end and the scheduler sees 2.
  velbrak::TEntradaBase falta = e;
  falta.Banco = (temp / "falta.fdb").string();
  job.Bases.push_back(falta);
  velbrak::SalvarArquivo(job, arquivo.string());
  EXPECT_EQ(Rodar(comando).codigo, 2);
}
