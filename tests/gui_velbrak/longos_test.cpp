// The window during long steps: the run works on its own thread while the window keeps its
// events going, shows the run's progress, answers the run's questions, and "&Cancelar" stops
// gbak (backup or restore) and an FTP upload with everything put back. gbak is the real one
// behind a small stand-in that waits before or after it; the FTP server is the loopback test
// server, made to stall.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <set>
#include <thread>

extern char** environ;

#include "Auxiliar.h"
#include "backup/run/Execucao.h"
#include "common/firebird/FbCliente.h"
#include "common/platform/plataforma.h"
#include "comuns_teste/bases.h"
#include "gui/velbrak/AplicacaoVelbrak.h"

using namespace janela_teste;

namespace {

const char* kLinhaCancelada = "Execução cancelada pelo usuário; nada foi deixado pela metade.";

// A gbak that runs the real one (its path in the file "real" beside it). The file "espera"
// names a stage, when and how long: "backup antes 30" waits 30 s before the backup, "restore
// depois 2" 2 s after the restore; it touches "dormindo" as it starts to wait.
const char* kGbakLento = R"SH(#!/bin/sh
dir=$(dirname "$0")
etapa=backup; [ "$1" = "-c" ] && etapa=restore
read qual quando segundos < "$dir/espera" 2>/dev/null
if [ "$qual" = "$etapa" ] && [ "$quando" = antes ]; then touch "$dir/dormindo"; sleep "$segundos"; fi
"$(cat "$dir/real")" "$@"; st=$?
if [ "$qual" = "$etapa" ] && [ "$quando" = depois ]; then touch "$dir/dormindo"; sleep "$segundos"; fi
exit $st
)SH";

int64_t LinhasDaBase(const fs::path& caminho) {
  nutil::TFbConexao c(teste::Local(caminho));
  return std::get<int64_t>(c.ValorUnico("select count(*) from dados"));
}

// Both archive readers accept the archive whole.
void ConferirZip(const fs::path& zip) {
  ASSERT_TRUE(fs::exists(zip)) << zip;
  const teste::Saida unzip = teste::Rodar("unzip", {"-tq", zip.string()});
  EXPECT_EQ(unzip.codigo, 0) << unzip.texto << unzip.erro;
  const teste::Saida seteZip = teste::Rodar("7zz", {"t", zip.string()});
  EXPECT_EQ(seteZip.codigo, 0) << seteZip.texto << seteZip.erro;
}

// Every file under pasta, relative to it.
std::vector<std::string> Arquivos(const fs::path& pasta) {
  std::vector<std::string> r;
  if (fs::exists(pasta))
    for (const auto& e : fs::recursive_directory_iterator(pasta))
      if (!e.is_directory()) r.push_back(fs::relative(e.path(), pasta).string());
  std::sort(r.begin(), r.end());
  return r;
}

// A file written whole or not at all has no partial name and no archive or backup of this
// run under its final name.
bool SemArquivosDaExecucao(const std::vector<std::string>& arquivos) {
  for (const auto& a : arquivos)
    if (a.find(".zip") != std::string::npos || a.find(".fbk") != std::string::npos ||
        a.find(".parcial") != std::string::npos || a.find(".cano") != std::string::npos)
      return false;
  return true;
}

// A loopback test server started apart from the program's children: the run's stop order ends
// every child the program started (its tools), and a server started the usual way would be
// one of them.
class TServidorAParte {
 public:
  ~TServidorAParte() { Parar(); }
  bool Iniciar(const std::string& script, const std::vector<std::string>& argumentos, std::string& erro) {
    if (std::string(DELIVERY_PYTHON).empty()) {
      erro = "no Python 3 with the servers' modules";
      return false;
    }
    std::vector<std::string> args{std::string(DELIVERY_PYTHON),
                                  std::string(CORVANE_TEST_DIR) + "/services/" + script};
    args.insert(args.end(), argumentos.begin(), argumentos.end());
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int cano[2];
    if (::pipe(cano) != 0) return false;
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, cano[1], 1);
    posix_spawn_file_actions_addclose(&acoes, cano[0]);
    const int r = ::posix_spawn(&pid_, args[0].c_str(), &acoes, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acoes);
    ::close(cano[1]);
    if (r != 0) {
      ::close(cano[0]);
      pid_ = -1;
      erro = "cannot start " + args[0];
      return false;
    }
    // "PORT=<n>" once it listens.
    std::string saida;
    char buf[256];
    ssize_t n;
    while (saida.find('\n') == std::string::npos && (n = ::read(cano[0], buf, sizeof buf)) > 0)
      saida.append(buf, static_cast<size_t>(n));
    ::close(cano[0]);
    if (saida.rfind("PORT=", 0) != 0) {
      erro = script + " ended before it listened: " + saida;
      Parar();
      return false;
    }
    porta_ = std::stoi(saida.substr(5));
    return true;
  }
  int Porta() const { return porta_; }
  void Parar() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int st;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int porta_ = 0;
};

// A mail server on loopback that takes the connection and never says a word: without a stop
// the mail would wait for the stall timeout. It is a thread of the test, not a child the run's
// stop order would end.
class TServidorMudo {
 public:
  TServidorMudo() {
    ouvinte_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(ouvinte_, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(ouvinte_, 4) != 0 ||
        ::getsockname(ouvinte_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      return;
    porta_ = ntohs(a.sin_port);
    fio_ = std::thread([this] {
      while (!fim_) {
        const int c = ::accept(ouvinte_, nullptr, nullptr);
        if (c < 0) break;
        conexoes_.push_back(c);  // held open, silent
        ++aceitas_;
      }
    });
  }
  ~TServidorMudo() {
    fim_ = true;
    ::shutdown(ouvinte_, SHUT_RDWR);
    ::close(ouvinte_);
    if (fio_.joinable()) fio_.join();
    for (int c : conexoes_) ::close(c);
  }
  int Porta() const { return porta_; }
  int Conexoes() const { return aceitas_; }

 private:
  int ouvinte_ = -1;
  int porta_ = 0;
  std::atomic<bool> fim_{false};
  std::atomic<int> aceitas_{0};
  std::vector<int> conexoes_;
  std::thread fio_;
};

// A window session whose job backs up one local database and a source folder into destino0,
// with the slow gbak in the program's folder and the run of the program's window.
struct TJanelaLonga {
  PastaTemp temp;
  fs::path base = temp / "dados" / "corvane.fdb";
  fs::path programa = temp / "programa";
  fs::path destino = temp / "destino0";
  TSessao s{programa};
  TRespostas r;

  TJanelaLonga() {
    teste::CriarBase(base, false, 20);
    Escrever(temp / "fontes" / "a.txt", "alfa");
    Escrever(programa / "real", plataforma::LocalizarPrograma("gbak"));
    Escrever(programa / "gbak", kGbakLento);
    fs::permissions(programa / "gbak", fs::perms::owner_all);
    s.tn.Executar = [this](velbrak::TSessaoBackup& tn) {
      velbrak::TExecucao ex(tn, velbrak::janela::PassosDaJanela(*s.janela));
      ex.Executar();
    };
    s.Abrir();
    s.tn.Job.Bases = {EntradaLocal(base)};
    s.tn.Job.PastasOrigem = (temp / "fontes").string() + "/";
    s.tn.Job.MascaraNome = "'copia'";
    s.tn.Job.PastasDestino = destino.string();
    s.janela->Atualizar();
  }
  void Espera(const std::string& texto) { Escrever(programa / "espera", texto); }
  bool Dormindo() const { return fs::exists(programa / "dormindo"); }
  QLabel* Status() { return s.Controle<QLabel>("Label7"); }
  void Iniciar() { QTest::mouseClick(s.Controle<QPushButton>("ButtonIniciarSalvora"), Qt::LeftButton); }
  void Cancelar() { QTest::mouseClick(s.Controle<QPushButton>("ButtonCancelarSalvora"), Qt::LeftButton); }
  // After a stop: the database is at its path, whole; nothing of the run under a final name
  // (the backup of a restore run was whole before the restore began and stays); and the window
  // is ready for another run, which goes to its end.
  void ConferirDevolvidoEProntoDeNovo(bool restore) {
    EXPECT_EQ(LinhasDaBase(base), 20);
    EXPECT_FALSE(fs::exists(velbrak::CaminhoBaseVelha(base.string())));
    std::vector<std::string> deixados = Arquivos(destino);
    if (restore) std::erase_if(deixados, [](const std::string& a) { return a == "Firebird/corvane.fbk"; });
    EXPECT_TRUE(SemArquivosDaExecucao(deixados)) << ::testing::PrintToString(deixados);
    fs::remove(programa / "espera");
    r.vistas.clear();
    Iniciar();
    EXPECT_TRUE(r.vistas.empty());
    EXPECT_EQ(Status()->text().toStdString().rfind("Backup Finalizado! Com ", 0), 0u);
    ConferirZip(destino / "copia.zip");
    EXPECT_EQ(LinhasDaBase(base), 20);
  }
  // Runs the job and, once pronto() holds, clicks "&Cancelar" and answers Sim. The run must end
  // within limite seconds with the question as the only box and the cancel line on the status.
  void CancelarQuando(const std::function<bool()>& pronto, double limite) {
    bool clicou = false;
    QTimer relogio;
    relogio.setInterval(20);
    QObject::connect(&relogio, &QTimer::timeout, [&] {
      if (clicou || !pronto()) return;
      clicou = true;
      r.plano = {"ButtonSim"};
      Cancelar();
    });
    relogio.start();
    const auto inicio = std::chrono::steady_clock::now();
    Iniciar();
    relogio.stop();
    EXPECT_TRUE(clicou);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count(), limite)
        << "the step was not stopped";
    // The question, then a line: no error box.
    ASSERT_EQ(r.vistas.size(), 1u);
    EXPECT_EQ(r.vistas[0].texto, "Cancelar Salvora?");
    EXPECT_EQ(Status()->text().toStdString(), kLinhaCancelada);
    EXPECT_FALSE(s.janela->EmExecucao());
  }
};

double Segundos(std::chrono::steady_clock::time_point desde) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - desde).count();
}

}  // namespace

TEST(JanelaDuranteOsPassosLongos, GbakLentoNaoCongelaAJanelaEOStatusMostraOProgresso) {
  TJanelaLonga j;
  j.Espera("backup depois 2");  // gbak's log is complete while the tool still runs
  // A timer of the window's thread: it fires while gbak runs and looks at the status line
  // and the bar as the user sees them.
  int batidas = 0;
  bool barraVisivel = false, barraOcupada = false;
  std::set<std::string> linhas;
  QTimer relogio;
  relogio.setInterval(50);
  QObject::connect(&relogio, &QTimer::timeout, [&] {
    if (!j.s.janela->EmExecucao() || !j.Dormindo()) return;
    ++batidas;
    auto* barra = j.s.Controle<QProgressBar>("ProgressBarSalvora");
    barraVisivel = barraVisivel || barra->isVisible();
    // gbak's end cannot be known: the bar shows work going on (a busy bar), never a still 0%.
    barraOcupada = barraOcupada || (barra->isVisible() && barra->minimum() == 0 && barra->maximum() == 0);
    linhas.insert(j.Status()->text().toStdString());
  });
  relogio.start();
  j.Iniciar();
  relogio.stop();
  EXPECT_GE(batidas, 10) << "the window's events stood still while gbak ran";
  EXPECT_TRUE(barraVisivel);
  EXPECT_TRUE(barraOcupada);
  bool progressoDoGbak = false;
  for (const auto& l : linhas)
    progressoDoGbak = progressoDoGbak || l.rfind("GBAK: corvane.fdb — tabela DADOS", 0) == 0;
  EXPECT_TRUE(progressoDoGbak) << ::testing::PrintToString(linhas);
  ASSERT_TRUE(j.r.vistas.empty()) << j.r.vistas[0].texto;
  EXPECT_EQ(j.Status()->text().toStdString().rfind("Backup Finalizado! Com ", 0), 0u);
  ConferirZip(j.destino / "copia.zip");
}

TEST(JanelaDuranteOsPassosLongos, CancelarDuranteOGbakEncerraOGbakEDevolveTudo) {
  struct Caso {
    const char* espera;
    bool restore;
  } casos[] = {{"backup antes 30", false}, {"restore antes 30", true}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.espera);
    TJanelaLonga j;
    j.Espera(c.espera);
    j.s.tn.Job.RestaurarAposBackup = c.restore;
    j.s.janela->Atualizar();
    j.CancelarQuando([&] { return j.Dormindo(); }, 20);
    j.ConferirDevolvidoEProntoDeNovo(c.restore);
  }
}

// A SIGTERM that reaches the window's thread while the run works on its own: the run hears it,
// ends gbak, puts the database back and says so in its error box; the signal is not raised
// again afterwards, and the window is ready for another run.
TEST(JanelaDuranteOsPassosLongos, SinalNoFioDaJanelaDuranteOGbakParaORunEDevolveTudo) {
  TJanelaLonga j;
  j.Espera("restore antes 30");
  j.s.tn.Job.RestaurarAposBackup = true;
  j.s.janela->Atualizar();
  // Were the signal raised again, it would be ignored here instead of ending the tests.
  struct TIgnorar {
    void (*antes)(int) = std::signal(SIGTERM, SIG_IGN);
    ~TIgnorar() { std::signal(SIGTERM, antes); }
  } ignorar;
  const pthread_t janela = pthread_self();
  bool enviou = false;
  QTimer relogio;
  relogio.setInterval(20);
  QObject::connect(&relogio, &QTimer::timeout, [&] {
    if (enviou || !j.Dormindo()) return;
    enviou = true;
    // The signal is the point of the test: the window's thread must hear it and stop the run.
    // NOLINTNEXTLINE(bugprone-bad-signal-to-kill-thread)
    pthread_kill(janela, SIGTERM);
  });
  relogio.start();
  const auto inicio = std::chrono::steady_clock::now();
  j.Iniciar();
  relogio.stop();
  EXPECT_TRUE(enviou);
  EXPECT_LT(Segundos(inicio), 20) << "gbak was not ended";
  ASSERT_EQ(j.r.vistas.size(), 1u);
  EXPECT_EQ(j.r.vistas[0].icone, QMessageBox::Critical);
  EXPECT_NE(j.r.vistas[0].texto.find("Execução interrompida pelo sinal 15; nada foi deixado pela metade."),
            std::string::npos)
      << j.r.vistas[0].texto;
  EXPECT_FALSE(j.s.janela->EmExecucao());
  j.ConferirDevolvidoEProntoDeNovo(true);
}

TEST(JanelaDuranteOsPassosLongos, CancelarDuranteOEnvioPorFTPNaoDeixaParcialNoServidor) {
  PastaTemp servidorTemp;
  const fs::path raiz = servidorTemp.Caminho() / "raiz";
  fs::create_directories(raiz);
  TServidorAParte servidor;
  std::string erro;
  // The server stops reading the upload after 200 kB and holds the connection open: without a
  // stop the upload would wait for the stall timeout.
  if (!servidor.Iniciar(
          "ftp_server.py",
          {"--root", raiz.string(), "--user", "copias", "--password", "Senha#Ftp:42", "--stall-after",
           "200000", "--log", (servidorTemp.Caminho() / "comandos.log").string(), "--stderr",
           (servidorTemp.Caminho() / "servidor.err").string()},
          erro))
    GTEST_SKIP() << erro;
  TJanelaLonga j;
  j.s.tn.Job.Bases.clear();
  Escrever(j.temp / "fontes" / "grande.bin", teste::Bytes(3 << 20, 7));
  j.s.tn.Job.EnviarPorFtp = true;
  j.s.tn.Job.HostFtp = "127.0.0.1:" + std::to_string(servidor.Porta());
  j.s.tn.Job.UsuarioFtp = "copias";
  j.s.tn.Job.SenhaFtp = "Senha#Ftp:42";
  j.s.tn.Job.FtpPassivo = true;
  j.s.janela->Atualizar();
  j.CancelarQuando([&] { return j.Status()->text().indexOf("por FTP") >= 0; }, 30);
  // The archive itself was whole before the upload began.
  ConferirZip(j.destino / "copia.zip");
  servidor.Parar();  // the stalled session lets go of its file
  EXPECT_EQ(Arquivos(raiz), std::vector<std::string>{}) << Ler(servidorTemp.Caminho() / "comandos.log");
}

TEST(JanelaDuranteOsPassosLongos, CancelarDuranteOEmailParaAEsperaPeloServidor) {
  TServidorMudo servidor;
  ASSERT_GT(servidor.Porta(), 0);
  TJanelaLonga j;
  j.s.tn.Job.Bases.clear();
  j.s.tn.Job.EnviarPorEmail = true;
  j.s.tn.Job.HostEmail = "127.0.0.1:" + std::to_string(servidor.Porta());
  j.s.tn.Job.Destinatarios = "copias@exemplo.test";
  j.s.janela->Atualizar();
  // Once the mail waits for the server's greeting.
  j.CancelarQuando([&] { return j.Status()->text().indexOf("Email") >= 0 && servidor.Conexoes() > 0; }, 30);
  // The archive stays whole in its folder.
  ConferirZip(j.destino / "copia.zip");
}

TEST(JanelaDuranteOsPassosLongos, PerguntaDaExecucaoERespondidaNaJanelaEAExecucaoSegueComAResposta) {
  TJanelaLonga j;
  j.s.tn.Job.Bases.clear();
  // Line 1 of the destinations lies under a file: its copy fails until the file goes.
  Escrever(j.temp / "bloqueio", "um arquivo no lugar da pasta");
  j.s.tn.Job.PastasDestino = j.destino.string() + "\r\n" + (j.temp / "bloqueio" / "sub").string() + "/";
  j.s.janela->Atualizar();
  std::thread::id fioDaExecucao;
  auto executar = j.s.tn.Executar;
  j.s.tn.Executar = [&](velbrak::TSessaoBackup& tn) {
    fioDaExecucao = std::this_thread::get_id();
    executar(tn);
  };
  bool perguntaNaJanela = false;
  j.r.aoVer = [&](QWidget* caixa) {
    auto* box = qobject_cast<QMessageBox*>(caixa);
    if (!box || !box->text().contains("Copiar de novo")) return;
    perguntaNaJanela = QThread::currentThread() == qApp->thread() && caixa->thread() == qApp->thread();
    fs::remove(j.temp / "bloqueio");  // the user frees the destination before answering
  };
  j.r.plano = {"ButtonOK", "ButtonSim"};
  j.Iniciar();
  EXPECT_NE(fioDaExecucao, std::thread::id());
  EXPECT_NE(fioDaExecucao, std::this_thread::get_id());
  ASSERT_EQ(j.r.vistas.size(), 2u);
  EXPECT_EQ(j.r.vistas[0].texto.rfind("Não Copiado: [1]", 0), 0u) << j.r.vistas[0].texto;
  EXPECT_TRUE(perguntaNaJanela);
  // The run copied again on the Yes it waited for.
  ConferirZip(j.temp / "bloqueio" / "sub" / "copia.zip");
  ConferirZip(j.destino / "copia.zip");
}
