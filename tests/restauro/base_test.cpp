// The restore of a backup file over a database, or into a new one, called on its own, without a
// run: whatever happens the database is as it was unless the new one is restored and opens.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backup/run/Restauro.h"
#include "common/platform/plataforma.h"
#include "comuns_teste/bases.h"
#include "comuns_teste/pastas.h"
#include "suporte/InteracaoRoteiro.h"
#include "suporte/apoio.h"

using velbrak::RestaurarBase;
using velbrak::TDesfechoRestauro;
using velbrak::TEntradaBase;
using velbrak::TOpcoesRestauro;
using velbrak::TRestauroFeito;

namespace {

namespace fs = std::filesystem;

int64_t Linhas(const fs::path& base) {
  nutil::TFbConexao c(teste::Local(base));
  return std::get<int64_t>(c.ValorUnico("select count(*) from dados"));
}

TEntradaBase EntradaLocal(const fs::path& base) {
  TEntradaBase e;
  e.Servidor.clear();
  e.Porta.clear();
  e.Banco = base.string();
  e.Usuario = "SYSDBA";
  e.TextoSenha.clear();
  return e;
}

class RestauroDeBase : public ::testing::Test {
 protected:
  void SetUp() override {
    teste::CriarBase(raiz / "origem.fdb", false, 40);
    const auto r = teste::Rodar("gbak", {"-b", (raiz / "origem.fdb").string(), backup, "-user", "SYSDBA"});
    ASSERT_EQ(r.codigo, 0) << r.texto << r.erro;
    teste::CriarBase(base, false, 3);  // the database a restore replaces
    teste::Escrever(lixo, std::string(4096, 'z'));
  }
  TRestauroFeito Restaurar(const fs::path& alvo, const fs::path& de, const std::function<bool()>& parar,
                           const TOpcoesRestauro& opcoes = {}) {
    return RestaurarBase(EntradaLocal(alvo), de.string(), config, ui, parar, opcoes);
  }
  teste::PastaTemp pasta{"restauro-base"};
  const fs::path raiz = pasta.caminho();
  const std::string backup = (raiz / "ORIGEM.FBK").string();
  const fs::path base = raiz / "dados" / "base.fdb";
  const fs::path velha = raiz / "dados" / "basevelho.fdb";
  const std::string lixo = (raiz / "lixo.fbk").string();  // a file that is no backup
  nutil::TConfig config;
  nutil::TInteracaoRoteiro ui;
};

auto nunca = [] { return false; };

}  // namespace

TEST_F(RestauroDeBase, SobreABaseSoFicaANovaQuandoEstaAbre) {
  const TRestauroFeito r = Restaurar(base, backup, nunca);
  ASSERT_EQ(r.Desfecho, TDesfechoRestauro::Restaurada) << r.Motivo << r.Saida;
  EXPECT_EQ(r.Codigo, 0);
  EXPECT_EQ(Linhas(base), 40);
  EXPECT_FALSE(fs::exists(velha));
  EXPECT_EQ(r.Log, base.string() + ".log");
  EXPECT_NE(teste::Ler(r.Log).find("finishing, closing, and going home"), std::string::npos);
  EXPECT_NE(r.Comando.find("gbak -c -v \"" + backup + "\" "), std::string::npos) << r.Comando;
}

// Every way a restore over a database fails leaves the database at its path as it was and no
// old copy beside it.
TEST_F(RestauroDeBase, FalhaOuParadaDevolveABase) {
  struct Caso {
    const char* nome;
    std::string backup;
    int paradaNaChamada;  // parar answers true from this call on (0: never)
    TDesfechoRestauro desfecho;
  };
  const std::vector<Caso> casos = {
      {"gbak falha", lixo, 0, TDesfechoRestauro::FalhaGbak},
      {"parada antes do gbak", backup, 1, TDesfechoRestauro::Interrompida},
      // gbak restored the database, the stop came after: the old one comes back all the same.
      {"parada depois do gbak", backup, 2, TDesfechoRestauro::Interrompida},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    int chamadas = 0;
    const TRestauroFeito r = Restaurar(base, c.backup, [&] {
      ++chamadas;
      return c.paradaNaChamada > 0 && chamadas >= c.paradaNaChamada;
    });
    EXPECT_EQ(r.Desfecho, c.desfecho);
    EXPECT_EQ(Linhas(base), 3);
    EXPECT_FALSE(fs::exists(velha));
    if (c.desfecho == TDesfechoRestauro::FalhaGbak) {
      EXPECT_NE(r.Codigo, 0);
    }
  }
}

TEST_F(RestauroDeBase, RecusaSemMexerEmNada) {
  const fs::path semFdb = raiz / "dados" / "base.gdb";
  teste::Escrever(semFdb.string(), "gdb");
  {
    // The engine holds the database: it is never moved aside.
    nutil::TFbConexao aberta(teste::Local(base));
    const TRestauroFeito r = Restaurar(base, backup, nunca);
    EXPECT_EQ(r.Desfecho, TDesfechoRestauro::Recusada);
    EXPECT_NE(r.Motivo.find("em uso"), std::string::npos) << r.Motivo;
    EXPECT_EQ(r.Codigo, -1);  // gbak never ran
  }
  EXPECT_EQ(Restaurar(raiz / "dados" / "falta.fdb", backup, nunca).Desfecho, TDesfechoRestauro::Recusada);
  EXPECT_EQ(Restaurar(semFdb, backup, nunca).Desfecho, TDesfechoRestauro::Recusada);  // no old-copy name
  EXPECT_EQ(teste::Ler(semFdb.string()), "gdb");
  // An old copy already there is never replaced.
  teste::Escrever(velha.string(), "cópia antiga");
  EXPECT_EQ(Restaurar(base, backup, nunca).Desfecho, TDesfechoRestauro::Recusada);
  EXPECT_EQ(teste::Ler(velha.string()), "cópia antiga");
  EXPECT_EQ(Linhas(base), 3);
}

TEST_F(RestauroDeBase, NovaBaseNuncaFicaPelaMetadeNemSubstitui) {
  const fs::path nova = raiz / "nova" / "nova.fdb";
  fs::create_directories(nova.parent_path());
  const TOpcoesRestauro comoNova{.Substituir = false, .Log = (raiz / "nova.log").string()};
  EXPECT_EQ(Restaurar(nova, lixo, nunca, comoNova).Desfecho, TDesfechoRestauro::FalhaGbak);
  EXPECT_EQ(teste::NomesNaPasta(nova.parent_path()), std::vector<std::string>{});
  const TRestauroFeito r = Restaurar(nova, backup, nunca, comoNova);
  ASSERT_EQ(r.Desfecho, TDesfechoRestauro::Restaurada) << r.Saida;
  EXPECT_EQ(Linhas(nova), 40);
  EXPECT_EQ(r.Log, comoNova.Log);
  // A file of the new name is refused before gbak and kept.
  const TRestauroFeito outra = Restaurar(base, backup, nunca, comoNova);
  EXPECT_EQ(outra.Desfecho, TDesfechoRestauro::Recusada);
  EXPECT_EQ(Linhas(base), 3);
}

// The restored database is the one the server opened before: its owner, group and mode are the
// old file's (the owner as far as this user may give it).
TEST_F(RestauroDeBase, ANovaTemODonoEOModoDaAntiga) {
  fs::permissions(base, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(base.c_str(), 65534, 65534), 0);
  }
  const TRestauroFeito r = Restaurar(base, backup, nunca);
  ASSERT_EQ(r.Desfecho, TDesfechoRestauro::Restaurada) << r.Saida;
  const auto depois = plataforma::LerDono(base.string());
  ASSERT_TRUE(depois);
  EXPECT_EQ(depois->modo, 0640u);
  if (root) {
    EXPECT_EQ(depois->usuario, 65534u);
    EXPECT_EQ(depois->grupo, 65534u);
  }
}
