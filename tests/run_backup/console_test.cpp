// The velbrak program run unattended from the console: what a scheduler sees.
#include <gtest/gtest.h>

#include "Ambiente.h"

using namespace teste;

namespace {

std::string Velbrak(const fs::path& job, const std::string& resto) {
  return std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") + Citar(VELBRAK) + " " +
         Citar(job.string()) + " " + resto;
}

}  // namespace

TEST(ConsoleAutomatico, CodigosDeSaidaParaOAgendador) {
  fs::path raiz = PastaTemporaria("console");
  const fs::path produto = raiz / "dados" / "produto.fdb";
  CriarBase(produto);
  Escrever(raiz / "fontes" / "a.txt", "alfa");
  const fs::path job = raiz / "job.vqx";
  ASSERT_EQ(Rodar(Velbrak(job, "--definir " + Citar("MemoBackup=" + (raiz / "fontes").string() + "/") + " " +
                                   Citar("EditDestino=" + (raiz / "destino").string() + "/")))
                .codigo,
            0);
  ASSERT_EQ(Rodar("printf 'x\\n' | " + Velbrak(job, "--adicionar-base '' '' " + Citar(produto.string()) + " SYSDBA")).codigo, 0);

  // Everything succeeded.
  auto ok = Rodar(Velbrak(job, "/auto </dev/null"));
  EXPECT_EQ(ok.codigo, 0) << ok.texto;
  EXPECT_NE(ok.texto.find("Backup Finalizado! Com "), std::string::npos) << ok.texto;

  // A second entry that fails: the run goes to its end, its notice is written, exit 2.
  ASSERT_EQ(Rodar("printf 'x\\n' | " + Velbrak(job, "--adicionar-base '' '' " + Citar((raiz / "falta.fdb").string()) + " SYSDBA")).codigo, 0);
  auto falhas = Rodar(Velbrak(job, "/auto </dev/null"));
  EXPECT_EQ(falhas.codigo, 2) << falhas.texto;

  // The first entry's database cannot take notices: the run goes on, says so, exit 2.
  ASSERT_EQ(Rodar(Velbrak(job, "--remover-base 0")).codigo, 0);
  auto semAviso = Rodar(Velbrak(job, "/auto </dev/null"));
  EXPECT_EQ(semAviso.codigo, 2) << semAviso.texto;
  EXPECT_NE(semAviso.texto.find("Aviso não gravado em "), std::string::npos) << semAviso.texto;
  {
    nutil::FbConexao c(Local(produto));
    auto n = c.ValorUnico("select count(*) from KRDAVISO");
    EXPECT_EQ(std::get<int64_t>(n), 3);  // one success, then a success and a failure
  }
  fs::remove_all(raiz);
}

// The test restore asked for from the console: the job key set by --definir, the run's lines
// name the tables and rows, and the scratch database is gone.
TEST(ConsoleAutomatico, TesteDeRestauroPeloConsole) {
  fs::path raiz = PastaTemporaria("console");
  const fs::path base = raiz / "dados" / "b.fdb";
  CriarBase(base);
  const fs::path job = raiz / "job.vqx";
  ASSERT_EQ(Rodar(Velbrak(job, "--definir MemoBackup= " + Citar("EditDestino=" + (raiz / "destino").string() + "/") +
                                   " CheckBoxTestarBackup=1"))
                .codigo,
            0);
  EXPECT_NE(Ler(job).find("CheckBoxTestarBackup=1\r\n"), std::string::npos);
  ASSERT_EQ(Rodar("printf 'x\\n' | " + Velbrak(job, "--adicionar-base '' '' " + Citar(base.string()) + " SYSDBA")).codigo, 0);
  auto s = Rodar(Velbrak(job, "/auto </dev/null"));
  EXPECT_EQ(s.codigo, 0) << s.texto;
  EXPECT_NE(s.texto.find(base.string() + ": testado: "), std::string::npos) << s.texto;
  for (const auto& f : fs::directory_iterator(raiz / "destino" / "Firebird"))
    EXPECT_EQ(f.path().filename().string().rfind(".teste-", 0), std::string::npos) << f.path();
  fs::remove_all(raiz);
}
