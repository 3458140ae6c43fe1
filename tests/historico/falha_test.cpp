// The failure report of an unattended run, mailed to the loopback SMTP server.
#include <gtest/gtest.h>

#include "auxiliar.h"
#include "backup/historico/RegistroDaExecucao.h"

using namespace hist;

// Starts from a job with the switch on, a server and an address, then takes away one condition at
// a time, so each expected false has a single cause. The second argument is false when someone
// attends the run.
TEST(RelatorioFalha, QuandoVai) {
  velbrak::TJob job;
  job.AvisarFalhaPorEmail = true;
  job.HostEmail = "127.0.0.1:2525";
  job.Destinatarios = "ti@empresa.com.br";
  const TRegistro falhas = Registro(TResultado::ComFalhas, 100, "x"),
                  parada = Registro(TResultado::Parada, 100, "y"), ok = Registro(TResultado::Sucesso, 100);
  EXPECT_TRUE(DeveAvisarFalha(job, true, falhas));
  EXPECT_TRUE(DeveAvisarFalha(job, true, parada));
  EXPECT_FALSE(DeveAvisarFalha(job, true, ok));
  EXPECT_FALSE(DeveAvisarFalha(job, false, falhas)) << "someone at the window sees the failure";
  // Pointers to members run the same check over both fields. Each turn copies the job again, so
  // just one field is blank, and a lone space counts as not filled in.
  for (auto sem : {&velbrak::TJob::HostEmail, &velbrak::TJob::Destinatarios}) {
    velbrak::TJob j = job;
    j.*sem = " ";
    EXPECT_FALSE(DeveAvisarFalha(j, true, falhas));
  }
  job.AvisarFalhaPorEmail = false;
  EXPECT_FALSE(DeveAvisarFalha(job, true, falhas));
}

TEST(RelatorioFalha, EnviadoSemAnexoENuncaEscondeOResultado) {
  teste::PastaTemp tmp;
  teste::ServidorScript smtp;
  std::string motivo;
  const fs::path emails = tmp.caminho() / "emails";
  // Where the server script cannot start, the test is skipped with the reason it gave.
  if (!smtp.Iniciar("smtp_server.py", {"--dir", emails.string()}, motivo)) GTEST_SKIP() << motivo;
  const fs::path estado = tmp.caminho() / "estado", job = tmp.caminho() / "noturno.vqx";
  teste::Gravar(tmp.caminho() / "fontes" / "a.txt", "alfa");
  teste::Gravar(tmp.caminho() / "arquivo-comum", "x");
  const std::string destino = (tmp.caminho() / "destino").string() + "/";
  // The parent is a regular file, so this folder cannot be made and the copy to it fails whoever
  // runs the tests.
  const std::string impossivel = (tmp.caminho() / "arquivo-comum" / "sub").string() + "/";
  // Writes the job through the program's own --definir; between phases only the destinations
  // change. EditEmails stands in single quotes because the shell would end the command at its
  // semicolon.
  auto definir = [&](const std::string& destinos) {
    const auto s = Velbrak(estado, job,
                           "--definir " + Citar("MemoBackup=" + (tmp.caminho() / "fontes").string() + "/") +
                               " " + Citar("EditDestino=" + destinos) + " CheckBoxAvisarFalha=1 " +
                               Citar("EditEmailHost=127.0.0.1:" + std::to_string(smtp.Porta())) +
                               " 'EditEmails=ti@empresa.com.br;dono@empresa.com.br'");
    ASSERT_EQ(s.codigo, 0) << s.texto;
  };
  // Read from the file again at each call, since every run adds to the history.
  auto registros = [&] {
    return UltimosRegistros((estado / "velbrak" / NomeArquivoHistorico(job.string())).string(), 10);
  };
  int leituras = 0;
  // Every call reads into a folder of its own (lidas0, then lidas1) while the mail folder keeps
  // growing, so the counts are totals since the start.
  auto mensagens = [&] {
    return teste::LerMensagens(emails, tmp.caminho() / ("lidas" + std::to_string(leituras++)));
  };

  // A run with a failed copy: the report goes to both addresses, without the archive.
  definir(destino + "\\n" + impossivel);
  auto s = Velbrak(estado, job, "/auto");
  EXPECT_EQ(s.codigo, 2) << s.texto;
  auto m = mensagens();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].cabecalhos["Subject"].rfind("Salvora: backup com falhas - noturno.vqx - ", 0), 0u)
      << m[0].cabecalhos["Subject"];
  EXPECT_EQ(m[0].destinatariosEnvelope,
            (std::vector<std::string>{"ti@empresa.com.br", "dono@empresa.com.br"}));
  EXPECT_TRUE(m[0].anexos.empty());
  EXPECT_NE(m[0].corpo.find("Resultado: com falhas, código de saída 2"), std::string::npos) << m[0].corpo;
  EXPECT_NE(m[0].corpo.find("Não Copiado: [1]" + impossivel), std::string::npos) << m[0].corpo;
  EXPECT_NE(m[0].corpo.find("Backup Finalizado! Com "), std::string::npos) << m[0].corpo;
  ASSERT_EQ(registros().back().Observacoes.size(), 1u);
  EXPECT_EQ(registros().back().Observacoes[0],
            "Relatório de falha enviado para ti@empresa.com.br;dono@empresa.com.br");

  // A run that succeeds sends nothing; a stopped run reports its error.
  definir(destino);
  EXPECT_EQ(Velbrak(estado, job, "/auto").codigo, 0);
  definir(impossivel);
  EXPECT_EQ(Velbrak(estado, job, "/auto").codigo, 1);
  m = mensagens();
  // One message from the first run, none from the success and one from the stopped run make two,
  // so m[1] is the stopped run's.
  ASSERT_EQ(m.size(), 2u);
  EXPECT_NE(m[1].cabecalhos["Subject"].find("backup parado por um erro"), std::string::npos);
  EXPECT_NE(m[1].corpo.find("Parou por um erro:"), std::string::npos) << m[1].corpo;

  // No server: the run keeps its own exit status, the history says the report was not sent.
  smtp.Parar();
  definir(destino + "\\n" + impossivel);
  s = Velbrak(estado, job, "/auto");
  // The 2 comes from the failed copy; a report that cannot be sent must not change it.
  EXPECT_EQ(s.codigo, 2) << s.texto;
  const auto ultimo = registros().back();
  ASSERT_EQ(ultimo.Observacoes.size(), 1u);
  EXPECT_EQ(ultimo.Observacoes[0].rfind("Relatório de falha não enviado: ", 0), 0u) << ultimo.Observacoes[0];
  EXPECT_EQ(ultimo.Resultado, TResultado::ComFalhas);
}
