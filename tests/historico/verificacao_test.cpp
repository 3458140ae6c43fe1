// The monitoring check over real history files: runs that died, runs still going, damaged
// records, a clock set back, names that are no file, the reason shown, the performance data;
// and the real program killed in the middle of a run or left without room for its history.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "auxiliar.h"
#include "backup/historico/ComandosHistorico.h"
#include "backup/historico/Verificacao.h"
#include "common/platform/plataforma.h"
#include "comuns_teste/montagem.h"

using namespace hist;

namespace {

constexpr int64_t kAgora = 1797040800;  // 2026-12-12T02:00:00Z
constexpr int64_t kHora = 3600;
constexpr int64_t kIdade = 26 * kHora;

// A history file of a test: the lines as given, each with its line break unless cortada.
class ArquivoHistorico {
 public:
  ArquivoHistorico() : arquivo_((tmp_.caminho() / "velbrak" / "job.jsonl").string()) {}
  ArquivoHistorico& Com(const TRegistro& r) {
    Acrescentar(arquivo_, r);
    return *this;
  }
  ArquivoHistorico& ComInicio(int64_t inicio, int pid = 4242) {
    AcrescentarInicio(arquivo_, {inicio, pid, "/srv/jobs/diario.vqx"});
    return *this;
  }
  ArquivoHistorico& ComTexto(const std::string& t) {
    teste::Gravar(arquivo_, (fs::exists(arquivo_) ? teste::Ler(fs::path(arquivo_)) : "") + t);
    return *this;
  }
  TVerificacao Verificar(const TSituacao& s = {}) const {
    return VerificarUltimo(UltimasLinhas(arquivo_, 100), kAgora, kIdade, s);
  }
  const std::string& Caminho() const { return arquivo_; }

 private:
  teste::PastaTemp tmp_;
  std::string arquivo_;
};

TRegistro ComBases(TResultado resultado, int64_t fim, std::vector<TEntrada> entradas) {
  TRegistro r = Registro(resultado, fim);
  for (const auto& e : entradas)
    if (!e.Ok) r.Falhas.push_back({TPasso::Backup, e.Base, e.Mensagem});
  r.Entradas = std::move(entradas);
  return r;
}

const char* kFalhaGbak =
    "Backup:\r\nError cod: 1\r\n/srv/b.fdb -USER SYSDBA\r\ngbak: ERROR:I/O error during \"open\" "
    "operation\r\n";

// The job of a test's folder: its sources in fontes/, its one destination destino/. The exit
// status of velbrak --definir.
int DefinirJob(const fs::path& estado, const fs::path& job, const teste::PastaTemp& tmp) {
  return Velbrak(estado, job,
                 "--definir " + Citar("MemoBackup=" + (tmp.caminho() / "fontes").string() + "/") + " " +
                     Citar("EditDestino=" + (tmp.caminho() / "destino").string() + "/"))
      .codigo;
}

}  // namespace

// Every last line the history can end with, after a success of an hour ago: what the check
// answers, never an OK drawn from that older success.
TEST(Verificacao, CadaFimDoHistorico) {
  const TRegistro sucesso = Registro(TResultado::Sucesso, kAgora - kHora);
  TRegistro futuro = Registro(TResultado::Sucesso, kAgora + 2 * kHora);
  TRegistro naoTestado = Registro(TResultado::Sucesso, kAgora - 60);
  naoTestado.TestesRestauro = {{"/srv/a.fdb", false, 0, 0, "sem espaço livre para a base de teste", false}};
  TRegistro copia = Registro(TResultado::ComFalhas, kAgora - 60);
  copia.Falhas = {{TPasso::Copiar, "x.zip", "Não Copiado: [1]/mnt/a|b/x.zip (No space left on device)\r\n"}};
  struct Caso {
    const char* nome;
    std::function<void(ArquivoHistorico&)> depois;
    TSituacao situacao;
    TEstadoMonitor estado;
    std::vector<std::string> trechos;
  } casos[] = {
      {"linha cortada",
       [](ArquivoHistorico& h) { h.ComTexto("{\"versao\":1,\"inicio\":\"2026-12-12T01:"); },
       {},
       TEstadoMonitor::Warning,
       {"WARNING - histórico danificado", "foi cortada", "{\"versao\":1,"}},
      {"não é JSON",
       [](ArquivoHistorico& h) { h.ComTexto("isto não é um registro\n"); },
       {},
       TEstadoMonitor::Warning,
       {"histórico danificado", "não é um registro: \"isto não é um registro\""}},
      {"resultado desconhecido",
       [&](ArquivoHistorico& h) {
         std::string l = LinhaJson(Registro(TResultado::Sucesso, kAgora - 60));
         l.replace(l.find("\"sucesso\""), 9, "\"talvez\"");
         h.ComTexto(l);
       },
       {},
       TEstadoMonitor::Warning,
       {"histórico danificado"}},
      {"fim no futuro",
       [&](ArquivoHistorico& h) { h.Com(futuro); },
       {},
       TEstadoMonitor::Unknown,
       {"UNKNOWN - relógio", "depois de agora"}},
      {"início no futuro",
       [](ArquivoHistorico& h) { h.ComInicio(kAgora + kHora); },
       {true, {}},
       TEstadoMonitor::Unknown,
       {"UNKNOWN - relógio"}},
      {"morta sem registrar o fim",
       [](ArquivoHistorico& h) { h.ComInicio(kAgora - 600, 777); },
       {},
       TEstadoMonitor::Critical,
       {"CRITICAL - execução interrompida", "(pid 777)", "último sucesso: "}},
      {"em execução além da idade",
       [](ArquivoHistorico& h) { h.ComInicio(kAgora - 30 * kHora); },
       {true, {}},
       TEstadoMonitor::Warning,
       {"WARNING - em execução há 1d 6h"}},
      {"em execução dentro da idade",
       [](ArquivoHistorico& h) { h.ComInicio(kAgora - 600); },
       {true, {}},
       TEstadoMonitor::Ok,
       {"OK - último backup bem-sucedido em ", "; em execução desde "}},
      {"histórico não gravado",
       [](ArquivoHistorico&) {},
       {false, kAgora - 60},
       TEstadoMonitor::Unknown,
       {"não pôde gravar o histórico"}},
      {"todas as bases falharam",
       [&](ArquivoHistorico& h) {
         h.Com(ComBases(TResultado::ComFalhas, kAgora - 60,
                        {{"/srv/a.fdb -USER SYSDBA", false, kFalhaGbak},
                         {"/srv/b.fdb -USER SYSDBA", false, kFalhaGbak}}));
       },
       {},
       TEstadoMonitor::Critical,
       {"CRITICAL - a última execução",
        "nenhuma base (2 falharam): gbak: ERROR:I/O error during \"open\" operation"}},
      {"uma base falhou",
       [&](ArquivoHistorico& h) {
         h.Com(ComBases(
             TResultado::ComFalhas, kAgora - 60,
             {{"/srv/a.fdb -USER SYSDBA", true, ""}, {"/srv/b.fdb -USER SYSDBA", false, kFalhaGbak}}));
       },
       {},
       TEstadoMonitor::Warning,
       {"1 falha: gbak: ERROR:I/O error during \"open\" operation;"}},
      {"backup não testado",
       [&](ArquivoHistorico& h) { h.Com(naoTestado); },
       {},
       TEstadoMonitor::Warning,
       {"/srv/a.fdb: backup não testado: sem espaço livre"}},
      {"cópia recusada",
       [&](ArquivoHistorico& h) { h.Com(copia); },
       {},
       TEstadoMonitor::Warning,
       {"1 falha: Não Copiado: [1]/mnt/a¦b/x.zip (No space left on device);"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    ArquivoHistorico h;
    h.Com(sucesso);
    c.depois(h);
    const TVerificacao v = h.Verificar(c.situacao);
    EXPECT_EQ(v.Estado, c.estado) << v.Linha;
    for (const auto& t : c.trechos) EXPECT_NE(v.Linha.find(t), std::string::npos) << t << "\n" << v.Linha;
    EXPECT_EQ(v.Linha.find_first_of("\r\n"), std::string::npos) << v.Linha;
    EXPECT_EQ(v.Linha.find("Backup:"), std::string::npos) << v.Linha;
    // One "|" at most: the one that starts the performance data.
    const size_t barra = v.Linha.find('|');
    if (barra != std::string::npos) {
      EXPECT_EQ(v.Linha.find('|', barra + 1), std::string::npos) << v.Linha;
    }
  }
}

// The performance data after "|": the age with its limits, the duration, the size and the
// failures of the last run that ended.
TEST(Verificacao, DadosDeDesempenho) {
  ArquivoHistorico h;
  h.Com(Registro(TResultado::Sucesso, kAgora - 2 * kHora));
  EXPECT_EQ(h.Verificar().Linha.substr(h.Verificar().Linha.find(" | ")),
            " | idade=7200s;93600;93600 duracao=30s tamanho=2500000B falhas=0");
  h.Com(Registro(TResultado::ComFalhas, kAgora - kHora, "Não Copiado: [1]/x.zip"));
  const std::string l = h.Verificar().Linha;
  EXPECT_NE(l.find(" | idade=3600s;93600;93600 duracao=30s tamanho=2500000B falhas=1"), std::string::npos)
      << l;
  EXPECT_EQ(VerificarUltimo(std::vector<TLinhaLida>{}, kAgora, kIdade).Linha,
            "UNKNOWN - nenhuma execução registrada");
}

TEST(Verificacao, MotivoEhALinhaQueDizPorque) {
  const std::pair<const char*, const char*> casos[] = {
      {kFalhaGbak, "gbak: ERROR:I/O error during \"open\" operation"},
      {"Restore:\r\nError cod: 1\r\n/srv/b.fdb\r\nA base restaurada não abre: conexão recusada.\r\n",
       "A base restaurada não abre: conexão recusada"},
      {"Não Copiado: [1]/mnt/x.zip (No space left on device)\r\n",
       "Não Copiado: [1]/mnt/x.zip (No space left on device)"},
      {"Erro 2 executando: /d/7zcomand.sh\r\n\r\nERROR: /srv/x : Permission denied\r\n",
       "ERROR: /srv/x : Permission denied"},
      {"Backup:\r\n", "Backup:"},
      {"", ""},
  };
  for (const auto& [texto, motivo] : casos) EXPECT_EQ(MotivoDe(texto), motivo) << texto;
}

// A history that is a FIFO, a folder or a device is never opened: UNKNOWN at once. A run
// never waits on one either.
TEST(Verificacao, HistoricoQueNaoEhArquivo) {
  teste::PastaTemp tmp;
  teste::AmbienteTemp estado{"XDG_STATE_HOME", (tmp.caminho() / "estado").c_str()};
  const std::string job = (tmp.caminho() / "diario.vqx").string();
  const std::string arquivo = CaminhoHistorico(job);
  fs::create_directories(fs::path(arquivo).parent_path());
  struct Caso {
    const char* nome;
    std::function<void()> fazer;
    const char* trecho;
  } casos[] = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(arquivo.c_str(), 0600), 0); }, "FIFO, dispositivo ou socket"},
      {"pasta", [&] { fs::create_directories(arquivo); }, "é uma pasta"},
      // A device node of the test's own (the machine's /dev/null is shared with every test).
      {"dispositivo", [&] { ASSERT_EQ(::mknod(arquivo.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0); },
       "FIFO, dispositivo ou socket"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    if (std::string(c.nome) == "dispositivo" && ::geteuid() != 0) continue;  // mknod needs root
    fs::remove_all(arquivo);
    c.fazer();
    std::ostringstream saida;
    EXPECT_EQ(ComandoVerificarUltimo(job, kIdade, saida), 3);
    EXPECT_EQ(saida.str().rfind("UNKNOWN - o histórico ", 0), 0u) << saida.str();
    EXPECT_NE(saida.str().find(c.trecho), std::string::npos) << saida.str();
    EXPECT_THROW(Acrescentar(arquivo, Registro(TResultado::Sucesso, kAgora)), std::runtime_error);
  }
}

// The lock of a run going on and the mark of a record not written, as the check finds them.
TEST(Verificacao, TravaDaExecucaoEMarcaDoHistoricoNaoGravado) {
  teste::PastaTemp tmp;
  teste::AmbienteTemp estado{"XDG_STATE_HOME", (tmp.caminho() / "estado").c_str()};
  const std::string job = (tmp.caminho() / "diario.vqx").string();
  const std::string arquivo = CaminhoHistorico(job);
  const int64_t agora = AgoraUtc();
  Acrescentar(arquivo, Registro(TResultado::Sucesso, agora - 60));
  AcrescentarInicio(arquivo, {agora - 10, 4242, job});
  auto verificar = [&] {
    std::ostringstream saida;
    const int codigo = ComandoVerificarUltimo(job, kIdade, saida);
    return std::make_pair(codigo, saida.str());
  };
  {
    plataforma::TTravaExclusiva emCurso;
    ASSERT_TRUE(emCurso.Tentar(CaminhoEmCurso(arquivo), true));
    const auto [codigo, linha] = verificar();
    EXPECT_EQ(codigo, 0) << linha;
    EXPECT_NE(linha.find("em execução desde"), std::string::npos) << linha;
  }
  auto [codigo, linha] = verificar();
  EXPECT_EQ(codigo, 2) << linha;
  EXPECT_EQ(linha.rfind("CRITICAL - execução interrompida", 0), 0u) << linha;
  // A FIFO in the lock's place is never waited on.
  fs::remove(CaminhoEmCurso(arquivo));
  ASSERT_EQ(::mkfifo(CaminhoEmCurso(arquivo).c_str(), 0600), 0);
  std::tie(codigo, linha) = verificar();
  EXPECT_EQ(codigo, 2) << linha;
  plataforma::TTravaExclusiva outra;
  EXPECT_FALSE(outra.Tentar(CaminhoEmCurso(arquivo), true));
  teste::Gravar(CaminhoNaoGravado(arquivo), "");
  std::tie(codigo, linha) = verificar();
  EXPECT_EQ(codigo, 3) << linha;
}

// The real program killed with SIGKILL in the middle of its run: its start is in the history,
// the check first tells the run going on, then the run that died.
TEST(VerificacaoPrograma, ExecucaoMortaComSigkill) {
  teste::PastaTemp tmp;
  const fs::path estado = tmp.caminho() / "estado", job = tmp.caminho() / "diario.vqx";
  teste::Gravar(tmp.caminho() / "fontes" / "a.txt", "alfa");
  const fs::path pidComando = tmp.caminho() / "comando.pid", script = tmp.caminho() / "espera.sh";
  teste::Gravar(script, "echo $$ > " + Citar(pidComando.string() + ".tmp") + "; mv " +
                            Citar(pidComando.string() + ".tmp") + " " + Citar(pidComando.string()) +
                            "; exec sleep 300\n");
  ASSERT_EQ(DefinirJob(estado, job, tmp), 0);
  ASSERT_EQ(Velbrak(estado, job, "/auto").codigo, 0);
  ASSERT_EQ(Velbrak(estado, job, "--definir " + Citar("MemoLinhaComando=/bin/sh " + script.string())).codigo,
            0);
  const fs::path pidVelbrak = tmp.caminho() / "velbrak.pid";
  ASSERT_EQ(teste::Rodar("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_STATE_HOME=" +
                         Citar(estado.string()) + " " + Citar(VELBRAK) + " " + Citar(job.string()) +
                         " /auto </dev/null >/dev/null 2>&1 & echo $! > " + Citar(pidVelbrak.string()))
                .codigo,
            0);
  // The run reached its command line: it is working.
  for (int i = 0; i < 6000 && !fs::exists(pidComando); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(pidComando));
  const int velbrak = std::stoi(teste::Ler(pidVelbrak)), comando = std::stoi(teste::Ler(pidComando));
  auto v = Velbrak(estado, job, "--verificar-ultimo");
  EXPECT_EQ(v.codigo, 0) << v.texto;
  EXPECT_NE(v.texto.find("em execução desde"), std::string::npos) << v.texto;

  ASSERT_EQ(::kill(velbrak, SIGKILL), 0);
  for (int i = 0; i < 6000 && ::kill(velbrak, 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(comando, SIGKILL);
  v = Velbrak(estado, job, "--verificar-ultimo");
  EXPECT_EQ(v.codigo, 2) << v.texto;
  EXPECT_EQ(v.texto.rfind("CRITICAL - execução interrompida", 0), 0u) << v.texto;
  EXPECT_NE(v.texto.find("(pid " + std::to_string(velbrak) + ")"), std::string::npos) << v.texto;
  EXPECT_EQ(teste::Linhas(v.texto, "\n").size(), 2u) << v.texto;
}

// No room for the history: the run goes on and says so, and the check never answers OK from
// the success recorded before.
TEST(VerificacaoPrograma, HistoricoSemEspacoNuncaViraOk) {
  teste::PastaTemp tmp;
  const fs::path estado = tmp.caminho() / "estado", job = tmp.caminho() / "diario.vqx";
  const teste::Montagem disco(estado.string(), "64k");
  if (!disco.Ok()) GTEST_SKIP() << "a small file system needs root and mount";
  teste::Gravar(tmp.caminho() / "fontes" / "a.txt", "alfa");
  ASSERT_EQ(DefinirJob(estado, job, tmp), 0);
  ASSERT_EQ(Velbrak(estado, job, "/auto").codigo, 0);
  ASSERT_EQ(Velbrak(estado, job, "--verificar-ultimo").codigo, 0);
  // The history's last page full too (empty lines are no records), then the disk.
  const std::string arquivo = (estado / "velbrak" / NomeArquivoHistorico(job.string())).string();
  teste::Gravar(arquivo,
                teste::Ler(fs::path(arquivo)) + std::string(4096 - fs::file_size(arquivo) % 4096, '\n'));
  {
    std::ofstream f(estado / "enchimento", std::ios::binary);
    const std::string bloco(4096, 'x');
    while (f.write(bloco.data(), static_cast<std::streamsize>(bloco.size())) && f.flush()) {
    }
  }
  const auto execucao = Velbrak(estado, job, "/auto");
  EXPECT_EQ(execucao.codigo, 0) << execucao.texto;
  EXPECT_NE(execucao.texto.find("Histórico não gravado"), std::string::npos) << execucao.texto;
  const auto v = Velbrak(estado, job, "--verificar-ultimo");
  EXPECT_NE(v.codigo, 0) << v.texto;
  EXPECT_EQ(v.texto.rfind("OK", 0), std::string::npos) << v.texto;
  // Room again: the next run's record takes the mark away.
  fs::remove(estado / "enchimento");
  ASSERT_EQ(Velbrak(estado, job, "/auto").codigo, 0);
  EXPECT_EQ(Velbrak(estado, job, "--verificar-ultimo").codigo, 0);
}
