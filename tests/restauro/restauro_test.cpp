// A real database backed up by gbak, packed into every kind of archive the runs write, and
// restored by gbak straight from 7-Zip's output; and the restore fed by a pipe this process
// writes. Every failure leaves no database under the new name.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "backup/restauro/RestaurarArquivo.h"
#include "common/Programa7Zip.h"
#include "comuns_teste/bases.h"
#include "comuns_teste/montagem.h"
#include "comuns_teste/pastas.h"
#include "comuns_teste/servidor.h"
#include "suporte/InteracaoRoteiro.h"
#include "suporte/apoio.h"
#include "zip/zipw.h"

using velbrak::TDestinoRestauro;
using velbrak::TErroArquivo;
using velbrak::TErroRestauro;
using velbrak::TFalhaArquivo;
using velbrak::TLeitorArquivo;

namespace {

namespace fs = std::filesystem;

constexpr int kLinhas = 30000;
constexpr const char* kSenha = "S3nha do arquivo";

// A database of kLinhas rows and its gbak backup, made once for every test of this file.
struct Backup {
  teste::PastaTemp pasta{"restauro"};
  std::string fbk = pasta / "BASE.FBK";
  Backup() {
    // The rows go in one statement (a commit per row would take most of the test's time).
    auto c = nutil::TFbConexao::Criar(teste::Local(pasta / "base.fdb"));
    c->Executar("create table dados (id integer not null primary key, texto varchar(100))");
    c->Executar("execute block as declare i integer = 0; begin while (i < " + std::to_string(kLinhas) +
                ") do begin insert into dados values (:i, 'linha ' || :i); i = i + 1; end end");
    c.reset();
    const auto r = teste::Rodar("gbak", {"-b", pasta / "base.fdb", fbk, "-user", "SYSDBA"});
    if (r.codigo != 0) throw std::runtime_error("gbak -b: " + r.texto + r.erro);
  }
};

const Backup& ObterBackup() {
  static const Backup b;
  return b;
}

void Rodar7Zip(const std::vector<std::string>& args) {
  const auto r = teste::Rodar(nutil::Localizar7Zip(), args);
  ASSERT_EQ(r.codigo, 0) << r.texto << r.erro;
}

// Our writer's ZIP of the backup (split when volume > 0, the traditional cipher with a password).
void ZipNosso(const std::string& arquivo, uint64_t volume, const std::string& senha) {
  zipw::Options o;
  o.splitThreshold = volume;
  zipw::Writer w(o);
  w.setEncryption(zipw::Encryption::Traditional, senha);
  ASSERT_TRUE(w.open(arquivo).ok());
  ASSERT_TRUE(w.addFile(ObterBackup().fbk, "BASE.FBK").ok());
  ASSERT_TRUE(w.close().ok());
}

TDestinoRestauro Destino(const std::string& base) {
  TDestinoRestauro d;
  d.base.Servidor.clear();
  d.base.Porta.clear();
  d.base.Banco = base;
  d.base.Usuario = "SYSDBA";
  d.base.TextoSenha.clear();
  return d;
}

int64_t Linhas(const std::string& base) {
  nutil::TFbConexao c(teste::Local(base));
  auto n = c.ValorUnico("select count(*) from dados");
  return std::get<int64_t>(n);
}

// The restore's progress, heard from the thread that reads gbak: set once gbak restores the
// rows of the table (it attached and created the database long before). gbak is never killed
// earlier: a process killed while it attaches can leave the embedded engine's shared state of
// this machine locked for every other process.
class TAoRestaurarDados : public nutil::TInteracaoRoteiro {
 public:
  std::atomic<bool> dados{false};
  void Andamento(const std::string& texto, int64_t, int64_t) override {
    if (texto.find("tabela DADOS") != std::string::npos) dados = true;
  }
  void Status(const std::string&) override {}
};

class Restauro : public ::testing::Test {
 protected:
  teste::PastaTemp alvo{"nova"};
  nutil::TConfig config;
  // The folder holds nothing but what the test put there: no base, no hidden partial one.
  void SemBase(const std::vector<std::string>& esperado = {}) {
    EXPECT_EQ(teste::NomesNaPasta(alvo.caminho()), esperado);
  }
  // The restore of BASE.FBK from the archive zip into nova, which must be refused: its message.
  std::string Recusa(const std::string& zip, const std::string& nova) {
    try {
      velbrak::RestaurarDoArquivo(TLeitorArquivo(zip), "BASE.FBK", config, Destino(nova));
    } catch (const TErroRestauro& e) {
      return e.what();
    }
    ADD_FAILURE() << "restaurou";
    return {};
  }
};

}  // namespace

TEST_F(Restauro, DeCadaTipoDeArquivoVoltamTodasAsLinhas) {
  const Backup& b = ObterBackup();
  teste::PastaTemp arquivos("arquivos");
  ZipNosso(arquivos / "simples.zip", 0, "");
  ZipNosso(arquivos / "dividido.zip", 16u << 10, "");
  ZipNosso(arquivos / "tradicional.zip", 0, kSenha);
  ZipNosso(arquivos / "dividido-cifrado.zip", 16u << 10, kSenha);
  Rodar7Zip({"a", "-tzip", "-mem=AES256", "-p" + std::string(kSenha), arquivos / "aes.zip", b.fbk});
  Rodar7Zip({"a", "-t7z", "-mhe=on", "-p" + std::string(kSenha), arquivos / "nomes.7z", b.fbk});
  ASSERT_TRUE(fs::exists(arquivos / "dividido.z02"));
  struct Caso {
    std::string arquivo, senha;
  } casos[] = {{"simples.zip", ""},
               {"dividido.zip", ""},
               {"dividido.z01", ""},
               {"tradicional.zip", kSenha},
               {"dividido-cifrado.zip", kSenha},
               {"aes.zip", kSenha},
               {"nomes.7z", kSenha}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.arquivo);
    const std::string nova = alvo / (c.arquivo + ".fdb");
    nutil::TInteracaoRoteiro interacao;
    const auto r = velbrak::RestaurarDoArquivo(TLeitorArquivo(arquivos / c.arquivo, c.senha), "BASE.FBK",
                                               config, Destino(nova), &interacao);
    EXPECT_EQ(r.base, nova);
    EXPECT_EQ(r.tabelas, 1);
    EXPECT_EQ(r.registros, kLinhas);
    ASSERT_EQ(r.porTabela.size(), 1u);
    EXPECT_EQ(r.porTabela[0].Nome, "DADOS");
    EXPECT_EQ(r.porTabela[0].Registros, kLinhas);
    EXPECT_EQ(Linhas(nova), kLinhas);
    // gbak's progress went to the seam, and its log was written beside the new database.
    EXPECT_NE(teste::Ler(nova + ".log").find("finishing, closing, and going home"), std::string::npos);
    bool tabela = false;
    for (const auto& l : interacao.status) tabela = tabela || l.find("DADOS") != std::string::npos;
    EXPECT_TRUE(tabela);
  }
}

TEST_F(Restauro, CadaFalhaDizOQueENaoDeixaBase) {
  const Backup& b = ObterBackup();
  teste::PastaTemp arquivos("falhas");
  Rodar7Zip({"a", "-tzip", "-mem=AES256", "-p" + std::string(kSenha), arquivos / "aes.zip", b.fbk});
  ZipNosso(arquivos / "dividido.zip", 16u << 10, "");
  fs::remove(arquivos.caminho() / "dividido.z02");
  ZipNosso(arquivos / "cortado.zip", 0, "");
  {
    const std::string z = teste::Ler(arquivos / "cortado.zip");
    teste::Gravar(arquivos / "cortado.zip", z.substr(0, z.size() * 2 / 3));
    // A changed byte in the middle of the encrypted backup: AES's authentication code fails.
    std::string a = teste::Ler(arquivos / "aes.zip");
    a[a.size() / 2] = static_cast<char>(a[a.size() / 2] ^ 0x40);
    teste::Gravar(arquivos / "alterado.zip", a);
  }
  struct Caso {
    std::string arquivo, senha;
    TFalhaArquivo falha;
  } casos[] = {{"aes.zip", "errada", TFalhaArquivo::SenhaErrada},
               {"dividido.zip", "", TFalhaArquivo::VolumeFaltando},
               {"cortado.zip", "", TFalhaArquivo::Truncado},
               {"alterado.zip", kSenha, TFalhaArquivo::Corrompido},
               {"aes.zip", kSenha, TFalhaArquivo::EntradaFaltando}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.arquivo + " " + c.senha);
    const std::string entrada = c.falha == TFalhaArquivo::EntradaFaltando ? "OUTRA.FBK" : "BASE.FBK";
    try {
      velbrak::RestaurarDoArquivo(TLeitorArquivo(arquivos / c.arquivo, c.senha), entrada, config,
                                  Destino(alvo / "nova.fdb"));
      ADD_FAILURE() << "restaurou";
    } catch (const TErroArquivo& e) {
      EXPECT_EQ(static_cast<int>(e.Falha()), static_cast<int>(c.falha)) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.arquivo), std::string::npos) << e.what();
    } catch (const TErroRestauro& e) {
      // A changed byte may also make gbak stop first: the restore fails all the same.
      EXPECT_EQ(c.falha, TFalhaArquivo::Corrompido) << e.what();
    }
    SemBase(teste::NomesNaPasta(alvo.caminho()).empty() ? std::vector<std::string>{}
                                                        : std::vector<std::string>{"nova.fdb.log"});
    fs::remove(alvo.caminho() / "nova.fdb.log");
  }
}

TEST_F(Restauro, UmaBaseQueJaExisteNuncaEhTocada) {
  teste::PastaTemp arquivos("existe");
  ZipNosso(arquivos / "simples.zip", 0, "");
  teste::Gravar(alvo / "nova.fdb", "minha base");
  const std::string motivo = Recusa(arquivos / "simples.zip", alvo / "nova.fdb");
  EXPECT_NE(motivo.find("já existe"), std::string::npos) << motivo;
  EXPECT_EQ(teste::Ler(alvo / "nova.fdb"), "minha base");
  SemBase({"nova.fdb"});
}

TEST_F(Restauro, AlimentadaPorUmCanoQueEsteProcessoEscreve) {
  const std::string backup = teste::Ler(ObterBackup().fbk);
  const std::string nova = alvo / "nova.fdb";
  velbrak::TRestauroFluxo r(config, Destino(nova));
  plataforma::TEscritaCano escrita = std::move(r.IniciarComEscrita());
  bool escreveu = false;
  std::thread t([&] {
    escreveu = true;
    for (size_t i = 0; i < backup.size() && escreveu; i += 65536)
      escreveu = escrita.Escrever(backup.data() + i, std::min<size_t>(65536, backup.size() - i));
    escrita.Fechar();
  });
  const auto res = r.Concluir();
  t.join();
  EXPECT_TRUE(escreveu);
  EXPECT_EQ(res.registros, kLinhas);
  EXPECT_EQ(Linhas(nova), kLinhas);
  SemBase({"nova.fdb", "nova.fdb.log"});
}

TEST_F(Restauro, UmGbakMortoOuUmBackupIncompletoNaoDeixamBase) {
  const std::string backup = teste::Ler(ObterBackup().fbk);
  const std::string nova = alvo / "nova.fdb";
  {
    // gbak is killed while it restores the rows: the writer learns it from its next write
    // (no SIGPIPE here).
    TAoRestaurarDados progresso;
    velbrak::TRestauroFluxo r(config, Destino(nova), &progresso);
    plataforma::TEscritaCano& escrita = r.IniciarComEscrita();
    std::string falha;
    std::atomic<bool> acabou{false};
    std::thread t([&] {
      try {
        r.Concluir();
      } catch (const TErroRestauro& e) {
        falha = e.what();
      }
      acabou = true;
    });
    const int pid = r.PidGbak();
    ASSERT_TRUE(escrita.Escrever(backup.data(), backup.size() * 3 / 4));
    while (!progresso.dados && !acabou) plataforma::Dormir(10);
    ASSERT_TRUE(progresso.dados);
    ::kill(pid, SIGKILL);
    bool falhou = false;
    for (int i = 0; i < 1000 && !falhou; ++i) falhou = !escrita.Escrever(backup.data(), 65536);
    EXPECT_TRUE(falhou);
    EXPECT_EQ(plataforma::UltimoErro(), EPIPE);
    escrita.Fechar();
    t.join();
    EXPECT_NE(falha.find("sinal 9"), std::string::npos) << falha;
    EXPECT_NE(falha.find(nova), std::string::npos) << falha;
  }
  SemBase({"nova.fdb.log"});
  {
    // The backup ends too soon: gbak's question for the next volume goes unanswered.
    velbrak::TRestauroFluxo r(config, Destino(nova));
    plataforma::TEscritaCano escrita = std::move(r.IniciarComEscrita());
    std::thread t([&] {
      escrita.Escrever(backup.data(), backup.size() / 2);
      escrita.Fechar();
    });
    try {
      r.Concluir();
      ADD_FAILURE() << "restaurou";
    } catch (const TErroRestauro& e) {
      EXPECT_NE(std::string(e.what()).find("gbak terminou com o código"), std::string::npos) << e.what();
    }
    t.join();
  }
  SemBase({"nova.fdb.log"});
}

TEST_F(Restauro, CanceladaEncerraOGbakEO7Zip) {
  teste::PastaTemp arquivos("cancelada");
  ZipNosso(arquivos / "simples.zip", 0, "");
  // The cancel comes once gbak restores the rows; however far gbak got by the time it is
  // heard, the restore is cancelled and leaves nothing.
  TAoRestaurarDados progresso;
  try {
    velbrak::RestaurarDoArquivo(TLeitorArquivo(arquivos / "simples.zip"), "BASE.FBK", config,
                                Destino(alvo / "nova.fdb"), &progresso,
                                [&] { return progresso.dados.load(); });
    ADD_FAILURE() << "restaurou";
  } catch (const TErroRestauro& e) {
    EXPECT_TRUE(e.Cancelado()) << e.what();
  }
  EXPECT_TRUE(progresso.dados);
  SemBase({"nova.fdb.log"});
}

TEST_F(Restauro, DiscoCheioDizAPastaENaoDeixaBase) {
  teste::PastaTemp p("cheio");
  teste::Montagem disco(p / "pequeno", "2m");
  if (!disco.Ok()) GTEST_SKIP() << "a small file system needs root and mount";
  teste::PastaTemp arquivos("arquivos-cheio");
  ZipNosso(arquivos / "simples.zip", 0, "");
  const std::string motivo = Recusa(arquivos / "simples.zip", p / "pequeno/nova.fdb");
  EXPECT_NE(motivo.find("disco ficou cheio"), std::string::npos) << motivo;
  const auto nomes = teste::NomesNaPasta(p.caminho() / "pequeno");
  EXPECT_TRUE(std::none_of(nomes.begin(), nomes.end(), [](const auto& n) {
    return n.find(".fdb") != std::string::npos && n.find(".log") == std::string::npos;
  })) << nomes.size();
}

class RestauroNoServidor : public teste::TesteNoServidor {};

// Through a server the password matters: gbak takes it from /dev/fd/3, and a wrong one is refused.
TEST_F(RestauroNoServidor, OGbakLeASenhaDeUmDescritorProprio) {
  teste::PastaTemp arquivos("servidor");
  ZipNosso(arquivos / "simples.zip", 0, "");
  nutil::TConfig config;
  const std::string nova = srv.pasta + "/restaurada-" + std::to_string(::getpid()) + ".fdb";
  TDestinoRestauro d = Destino(nova);
  d.base.Servidor = srv.host;
  d.base.Porta = srv.porta;
  d.base.Usuario = srv.usuario;
  d.base.TextoSenha = "errada";
  try {
    velbrak::RestaurarDoArquivo(TLeitorArquivo(arquivos / "simples.zip"), "BASE.FBK", config, d);
    ADD_FAILURE() << "restaurou com a senha errada";
  } catch (const TErroRestauro& e) {
    EXPECT_NE(std::string(e.what()).find("password"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(nova));
  d.base.TextoSenha = srv.senha;
  const auto r = velbrak::RestaurarDoArquivo(TLeitorArquivo(arquivos / "simples.zip"), "BASE.FBK", config, d);
  EXPECT_EQ(r.registros, kLinhas);
  nutil::TFbConexao c(teste::ParametrosNoServidor(srv, nova));
  EXPECT_EQ(std::get<int64_t>(c.ValorUnico("select count(*) from dados")), kLinhas);
  fs::remove(nova);
  fs::remove(nova + ".log");
}
