// What a run does when its tools fail: gbak and 7-Zip replaced by small stand-ins that exit
// non-zero, die by a signal, write half a file or send the run a signal, around the real gbak,
// the embedded engine and the real archive readers.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "Ambiente.h"
#include "backup/historico/Historico.h"
#include "backup/historico/RegistroDaExecucao.h"
#include "backup/programa/Passos.h"
#include "backup/run/Execucao.h"
#include "backup/sevenzip/Compactador7Zip.h"
#include "common/Marcadores.h"
#include "common/Texto.h"
#include "common/platform/plataforma.h"
#include "comuns_teste/servidor.h"
#include "suporte/InteracaoRoteiro.h"

using namespace velbrak;
using namespace teste;

namespace {

// A gbak that runs the real one unless the file "modo" beside it names the stage ("backup" or
// "restore") and what goes wrong there:
//   sai     writes an error line of its report and half its output file, exits 1
//   sinal   writes half its output file and dies by SIGKILL
//   metade  writes half its output file and a log without the closing line, exits 0
//   ilegivel writes half its output file, leaves a folder where its log (beside the backup)
//            should be, exits 0
//   termina writes half its output file, sends SIGTERM to the run (the pid in the file "pid"),
//           then waits to be ended (a restore that reads its standard input first reads it to
//           its end: the backup it restores is then written)
//   espera  (either stage) a backup runs the real gbak, then leaves the file "backup-fim"; a
//           restore reads nothing until that file is there (a restore slower than any backup),
//           then runs the real gbak
//   lento   waits two seconds, then runs the real gbak
//   corta   runs the real gbak, then cuts its output file to half (its log stays complete)
//   recusa-servico  fails as a server that refuses its backup service when called with "-se"
// Every call's arguments are appended to the file "chamadas".
const char* kGbak = R"SH(#!/bin/sh
dir=$(dirname "$0")
modo=$(cat "$dir/modo" 2>/dev/null)
echo "$*" >> "$dir/chamadas"
etapa=backup; [ "$1" = "-c" ] && etapa=restore
alvo=$4
case "$modo" in
  "$etapa sai") echo "gbak: ERROR:disco de teste cheio" >&2; head -c 5000 /dev/zero > "$alvo"; exit 1 ;;
  "$etapa sinal") echo "gbak:writing data"; head -c 5000 /dev/zero > "$alvo"; kill -KILL $$ ;;
  "$etapa metade") echo "gbak:writing tables"; head -c 5000 /dev/zero > "$alvo"; exit 0 ;;
  "$etapa ilegivel")
    # Written into the archive as it comes, the output is the pipe ".NAME.cano" beside NAME.
    log="$alvo.log"
    if [ -p "$alvo" ]; then n=$(basename "$alvo" .cano); log="$(dirname "$alvo")/${n#.}.log"; fi
    head -c 5000 /dev/zero > "$alvo"; rm -f "$log"; mkdir "$log"; exit 0 ;;
  "$etapa termina")
    [ "$3" = stdin ] && cat > /dev/null
    head -c 5000 /dev/zero > "$alvo"; kill -TERM "$(cat "$dir/pid")"; sleep 30; exit 0 ;;
  espera)
    if [ $etapa = backup ]; then "$(cat "$dir/real")" "$@"; st=$?; touch "$dir/backup-fim"; exit $st; fi
    n=0
    while [ ! -e "$dir/backup-fim" ]; do
      n=$((n + 1)); [ $n -gt 1200 ] && { echo "gbak: ERROR:o backup esperou pelo restauro"; exit 1; }
      sleep 0.1
    done ;;
  "$etapa lento") sleep 2 ;;
  "$etapa corta")
    if [ -p "$alvo" ]; then
      # Written into the archive as it comes: the real backup goes to a file, half of it to the pipe.
      t="$dir/corte.fbk"; a1=$1; a2=$2; a3=$3; shift 4
      "$(cat "$dir/real")" "$a1" "$a2" "$a3" "$t" "$@"; st=$?
      head -c $(( $(stat -c %s "$t") / 2 )) "$t" > "$alvo"; rm -f "$t"; exit $st
    fi
    "$(cat "$dir/real")" "$@"; st=$?; truncate -s $(( $(stat -c %s "$alvo") / 2 )) "$alvo"; exit $st ;;
  recusa-servico) case " $* " in *" -se "*) echo "gbak: ERROR:service refused (test)"; exit 1 ;; esac ;;
esac
exec "$(cat "$dir/real")" "$@"
)SH";

class Falhas : public SessaoEmPasta {
 protected:
  void SetUp() override {
    SessaoEmPasta::SetUp();
    ferramentas = raiz / "ferramentas";
    fs::create_directories(ferramentas);
    Escrever(ferramentas / "real", plataforma::LocalizarPrograma("gbak"));
    Escrever(ferramentas / "pid", std::to_string(::getpid()));
    Escrever(ferramentas / "gbak", kGbak);
    fs::permissions(ferramentas / "gbak", fs::perms::owner_all);
    path = plataforma::VariavelAmbiente("PATH");
    ::setenv("PATH", (ferramentas.string() + ":" + path).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", path.c_str(), 1);
    SessaoEmPasta::TearDown();
  }
  void Modo(const std::string& m) { Escrever(ferramentas / "modo", m); }
  TExecucao Nova(TPassosExternos passos = {}) {
    TExecucao ex(tn, std::move(passos));
    ex.Relogio = [] { return TDataHora{2021, 9, 8, 15, 30, 0, 0}; };
    ex.Contexto().DirDestino = dirDestino;  // for the steps run one by one
    return ex;
  }
  fs::path ferramentas;
  std::string dirDestino;
  std::string path;
};

std::vector<std::string> Assuntos(const fs::path& base) {
  nutil::TFbConexao c(Local(base));
  std::vector<std::string> r;
  for (auto& l : c.Consultar("select ASSUNTO from KRDAVISO order by NUMEROKRDAVISO"))
    r.push_back(std::get<std::string>(l[0]));
  return r;
}

int64_t Linhas(const fs::path& base) {
  nutil::TFbConexao c(Local(base));
  return std::get<int64_t>(c.ValorUnico("select count(*) from dados"));
}

// The scratch databases of test restores left in a folder.
std::vector<std::string> BasesDeTeste(const fs::path& pasta) {
  std::vector<std::string> r;
  if (fs::exists(pasta))
    for (const auto& f : fs::directory_iterator(pasta))
      if (f.path().filename().string().rfind(".teste-", 0) == 0 && f.path().extension() == ".fdb")
        r.push_back(f.path().filename().string());
  return r;
}

}  // namespace

// An unattended run whose gbak fails at the backup or at the restore, in each way: the entry
// fails with its notice and gbak's own reason, nothing half-made goes into the archive, the
// database is back at its path, and the run ends with failures (exit 2).
TEST_F(Falhas, GbakQueFalhaNoBackupOuNoRestore) {
  struct Caso {
    const char* modo;
    const char* titulo;  // the entry's notice
    const char* motivo;  // in the error line
    bool backupNoArquivo;
  } casos[] = {
      {"backup sai", "Falha ao realizar o backup Automático", "gbak: ERROR:disco de teste cheio", false},
      {"backup sinal", "Falha ao realizar o backup Automático", "gbak terminou pelo sinal 9.", false},
      {"backup metade", "Falha ao realizar o backup Automático", "O backup ficou incompleto", false},
      {"backup ilegivel", "Falha ao realizar o backup Automático",
       ".log) não pôde ser lido: Erro 21 - Is a directory.", false},
      {"restore sai", "Falha ao realizar o Restore Automático", "gbak: ERROR:disco de teste cheio", true},
      {"restore sinal", "Falha ao realizar o Restore Automático", "gbak terminou pelo sinal 9.", true},
      {"restore metade", "Falha ao realizar o Restore Automático", "A base restaurada não abre", true},
  };
  const fs::path base = raiz / "dados" / "produto.fdb";
  const fs::path zip = raiz / "destino0" / "2109081530.zip";
  Escrever(raiz / "fontes" / "a.txt", "alfa");
  const std::string backup = (raiz / "destino0" / "Firebird" / NomeArquivoBackup(base.string())).string();
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.modo);
    fs::remove_all(raiz / "dados");
    fs::remove_all(raiz / "destino0");
    CriarBase(base);
    Modo(c.modo);
    tn.Job.Bases = {EntradaLocal(base)};
    tn.Job.PastasOrigem = (raiz / "fontes").string() + "/";
    tn.Job.RestaurarAposBackup = std::string(c.modo).rfind("restore", 0) == 0;
    tn.ModoAutomatico = true;
    TExecucao ex = Nova();
    EXPECT_EQ(ex.Executar(), TResultadoExecucao::ComFalhas);

    EXPECT_EQ(Assuntos(base), std::vector<std::string>{c.titulo});
    EXPECT_NE(ex.TextoFalhas().find(c.motivo), std::string::npos) << ex.TextoFalhas();
    EXPECT_EQ(ex.TextoFalhas().find("não Encontrado"), std::string::npos) << ex.TextoFalhas();
    EXPECT_FALSE(ui.Contar("SimNao: ")) << "nobody is asked in an unattended run";
    // The database is at its own path with its rows; no old copy is left.
    EXPECT_EQ(Linhas(base), 50);
    EXPECT_FALSE(fs::exists(raiz / "dados" / "produtovelho.fdb"));
    // The archive holds the sources, and the database backup only when gbak made it whole.
    ASSERT_TRUE(fs::exists(zip));
    EXPECT_EQ(Rodar("unzip -tq " + Citar(zip.string())).codigo, 0);
    std::vector<std::string> esperado{"a.txt"};
    if (c.backupNoArquivo) esperado.insert(esperado.begin(), NomeArquivoBackup(base.string()));
    EXPECT_EQ(NomesNoZip(zip), esperado);
    EXPECT_FALSE(fs::exists(backup)) << "a half backup is not kept either";
    for (const auto& a : fs::recursive_directory_iterator(raiz / "destino0"))
      EXPECT_NE(a.path().filename().string()[0], '.') << a.path();
  }
}

// The database backup is made readable by its owner only, and the notice of an entry without a
// password logs in with the password gbak got.
TEST_F(Falhas, BackupSoDoDonoEAvisoComASenhaPadrao) {
  const fs::path base = raiz / "dados" / "produto.fdb";
  CriarBase(base);
  tn.Job.Bases = {EntradaLocal(base)};
  dirDestino = (raiz / "destino0").string() + "/";
  ::umask(022);
  TExecucao ex = Nova();
  auto caminhos = ex.BackupFirebird();
  ASSERT_EQ(caminhos.size(), 1u);
  EXPECT_EQ(fs::status(caminhos[0]).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  Servidor s = ServidorDeTeste();
  if (s.porta.empty()) GTEST_SKIP() << "the test server is started by tests/run";
  // A user of the server whose password is the default administrator password: its entry
  // leaves the password empty, as a job made for such a server does.
  const std::string usuario = "AVISO" + std::to_string(::getpid() % 100000);
  const std::string remota = s.pasta + "/aviso-" + std::to_string(::getpid()) + ".fdb";
  const nutil::TParametrosConexao adm =
      ParametrosNoServidor(s, s.pasta + "/aviso-adm-" + std::to_string(::getpid()) + ".fdb");
  {
    auto c = nutil::TFbConexao::Criar(adm);
    c->Executar("create user " + usuario + " password '" CORVANE_ADMIN_PASSWORD "'");
    c->Executar("grant create database to user " + usuario);
  }
  nutil::TParametrosConexao p = adm;
  p.base = remota;
  p.usuario = usuario;
  p.senha = CORVANE_ADMIN_PASSWORD;
  {
    auto c = nutil::TFbConexao::Criar(p);
    CriarTabelasProduto(*c);
  }
  tn.Job.Bases = {Entrada(s.host, s.porta, remota, usuario, "")};
  tn.ModoAutomatico = true;
  TExecucao ex2 = Nova();
  EXPECT_EQ(ex2.BackupFirebird().size(), 1u);
  EXPECT_TRUE(ex2.Falhas.empty()) << ex2.TextoFalhas();
  {
    nutil::TFbConexao c(p);
    EXPECT_EQ(std::get<int64_t>(c.ValorUnico(
                  "select count(*) from KRDAVISO where ASSUNTO = 'Backup realizado com sucesso'")),
              1);
    c.Executar("drop table KRDAVISODESTIN");
  }
  // A notice that cannot be written is a failure line; the backup is not lost.
  TExecucao ex3 = Nova();
  EXPECT_EQ(ex3.BackupFirebird().size(), 1u);
  ASSERT_EQ(ex3.Falhas.size(), 1u);
  EXPECT_EQ(ex3.Falhas[0].Mensagem.rfind("Aviso não gravado em " + remota, 0), 0u) << ex3.Falhas[0].Mensagem;
  {
    nutil::TFbConexao c(adm);
    c.Executar("drop user " + usuario);
  }
  fs::remove(remota);
  fs::remove(adm.base);
}

// Automatic mode: an entry that cannot be restored is a failed entry with its notice and the
// others go on; interactive mode stops at it.
TEST_F(Falhas, RestauroImpossivelNoAutomaticoNaoParaOsOutros) {
  const fs::path produto = raiz / "dados" / "produto.fdb";
  const fs::path gdb = raiz / "dados" / "velha.gdb";
  CriarBase(produto);
  CriarBase(gdb, false);
  tn.Job.Bases = {EntradaLocal(produto), EntradaLocal(gdb)};
  // A database the server holds open: gbak backs it up through the server, the restore cannot
  // move it aside.
  Servidor s = ServidorDeTeste();
  std::unique_ptr<nutil::TFbConexao> segura;
  nutil::TParametrosConexao p;
  if (!s.porta.empty()) {
    p = ParametrosNoServidor(s, s.pasta + "/aberta-" + std::to_string(::getpid()) + ".fdb");
    nutil::TFbConexao::Criar(p);
    segura = std::make_unique<nutil::TFbConexao>(p);
    tn.Job.Bases.push_back(Entrada(s.host, s.porta, p.base, s.usuario, s.senha));
  }
  tn.Job.RestaurarAposBackup = true;
  tn.ModoAutomatico = true;
  dirDestino = (raiz / "destino0").string() + "/";
  TExecucao ex = Nova();
  EXPECT_EQ(ex.BackupFirebird().size(), tn.Job.Bases.size());
  std::vector<std::string> esperado{"Backup e restauração realizados com sucesso",
                                    "Falha ao realizar o Restore Automático"};
  if (segura) esperado.push_back("Falha ao realizar o Restore Automático");
  EXPECT_EQ(Assuntos(produto), esperado);
  EXPECT_EQ(ex.Falhas.size(), esperado.size() - 1) << ex.TextoFalhas();
  if (segura) {
    EXPECT_NE(ex.TextoFalhas().find("em uso"), std::string::npos) << ex.TextoFalhas();
  }
  EXPECT_TRUE(fs::exists(gdb));
  tn.ModoAutomatico = false;
  TExecucao ex2 = Nova();
  EXPECT_THROW(ex2.BackupFirebird(), TErroExecucao);
  if (segura) {
    segura.reset();
    fs::remove(p.base);
  }
}

// An attended run whose 7-Zip fails and whose FTP step is missing: each failure is a record of
// its step and of what it concerns, the archive for 7-Zip, and the error box shows their lines
// in order, 7-Zip's noise ("Creating archive") left out.
TEST_F(Falhas, FalhasDoSeteZipEDoFtpSaoRegistrosDoPasso) {
  const fs::path sete = ferramentas / "7z";
  Escrever(sete, "#!/bin/sh\necho 'Creating archive: x'\necho 'ERROR: disco de teste cheio'\nexit 2\n");
  fs::permissions(sete, fs::perms::owner_all);
  Escrever(raiz / "fontes" / "a.txt", "alfa");
  tn.Job.PastasOrigem = (raiz / "fontes").string() + "/";
  tn.Job.Usar7Zip = true;
  tn.Job.EnviarPorFtp = true;
  TPassosExternos passos = PassosDoPrograma();
  passos.Localizar7Zip = [sete] { return sete.string(); };
  passos.Destinos = nullptr;
  TExecucao ex = Nova(passos);
  EXPECT_EQ(ex.Executar(), TResultadoExecucao::ComFalhas);

  const std::string d0 = (raiz / "destino0").string() + "/";
  const std::vector<TFalha> esperadas{
      {TPasso::SeteZip, "2109081530.7z",
       "Erro 2 executando: " + d0 + "7zcomand.sh\r\nERROR: disco de teste cheio"},
      {TPasso::SeteZip, "2109081530.7z", "Arquivo não foi criado: " + d0 + "2109081530.7z"},
      {TPasso::FTP, "", "FTP: envio por FTP não disponível nesta versão."},
  };
  ASSERT_EQ(ex.Falhas.size(), esperadas.size()) << ex.TextoFalhas();
  std::string texto;
  for (size_t k = 0; k < esperadas.size(); ++k) {
    EXPECT_EQ(ex.Falhas[k].Passo, esperadas[k].Passo) << k;
    EXPECT_EQ(ex.Falhas[k].Item, esperadas[k].Item) << k;
    EXPECT_EQ(ex.Falhas[k].Mensagem, esperadas[k].Mensagem) << k;
    texto += (k ? "\r\n" : "") + esperadas[k].Mensagem;
  }
  EXPECT_EQ(ui.Contar("Mensagem: " + texto), 1) << ex.TextoFalhas();
  EXPECT_FALSE(fs::exists(d0 + "2109081530.7z"));
}

// SIGTERM during a restore: gbak is ended, the half-restored file goes and the database is
// back at its path before the run stops. SIGTERM during archiving (ZIP and 7-Zip): no partial
// archive under a final name, the earlier archive stays, the database backups stay.
TEST_F(Falhas, SinalDuranteORestoreEDuranteOArquivamento) {
  struct Caso {
    const char* nome;
    const char* modo;
    bool seteZip;
    bool zipSinal;  // the ZIP writer's progress sends the signal
    bool teste;     // the restore is the test restore into a scratch database
  } casos[] = {
      {"restore", "restore termina", false, false, false},
      {"teste de restauro", "restore termina", false, false, true},
      {"backup written into the archive", "backup termina", false, false, false},
      {"7-Zip", "", true, false, false},
      {"ZIP", "", false, true, false},
  };
  const fs::path base = raiz / "dados" / "corvane.fdb";
  Escrever(raiz / "fontes" / "grande.bin", std::string(8 << 20, 'g'));
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(raiz / "dados");
    fs::remove_all(raiz / "destino0");
    CriarBase(base, false);
    Modo(c.modo);
    const std::string ext = c.seteZip ? ".7z" : ".zip";
    const fs::path arquivo = raiz / "destino0" / ("2109081530" + ext);
    Escrever(arquivo, "o arquivo de ontem");
    tn.Job.Bases = {EntradaLocal(base)};
    tn.Job.PastasOrigem = (raiz / "fontes").string() + "/";
    tn.Job.RestaurarAposBackup = !c.teste && std::string(c.modo).rfind("restore", 0) == 0;
    tn.Job.TestarBackups = c.teste;
    tn.Job.Usar7Zip = c.seteZip;
    TPassosExternos passos = PassosDoPrograma();
    if (c.seteZip) {
      const fs::path sete = ferramentas / "7z";
      Escrever(sete, "#!/bin/sh\nprintf '7z' > \"$2\"\nkill -TERM \"$(cat " +
                         Citar((ferramentas / "pid").string()) + ")\"\nsleep 30\n");
      fs::permissions(sete, fs::perms::owner_all);
      passos.Localizar7Zip = [sete] { return sete.string(); };
    }
    // The signal comes once the writer has blocks of the archive in flight, so that its
    // clean-up reports progress again on the way out.
    bool enviado = false;
    int bombeados = 0;
    ui.aoBombear = [&] {
      if (c.zipSinal && tn.ExecucaoAtual && tn.ExecucaoAtual->Cancelamento.EmArquivo() && !enviado &&
          ++bombeados == 3) {
        enviado = true;
        ::kill(::getpid(), SIGTERM);
      }
    };
    TExecucao ex = Nova(passos);
    const auto inicio = std::chrono::steady_clock::now();
    try {
      ex.Executar();
      ADD_FAILURE() << "the run should stop";
    } catch (const TErroExecucao& e) {
      EXPECT_NE(std::string(e.what()).find("interrompida pelo sinal 15"), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(20)) << "the tool was ended";
    EXPECT_EQ(std::get<int64_t>(nutil::TFbConexao(Local(base)).ValorUnico("select count(*) from dados")), 50);
    EXPECT_FALSE(fs::exists(raiz / "dados" / "corvanevelho.fdb"));
    EXPECT_EQ(Ler(arquivo), "o arquivo de ontem");
    EXPECT_FALSE(fs::exists(NomeTemporario(arquivo.string())));
    // No pipe or archive of the backup being written is left.
    for (const auto& a : fs::recursive_directory_iterator(raiz / "destino0"))
      EXPECT_NE(a.path().filename().string()[0], '.') << a.path();
    // The database backup stays when no archive holds it; a half backup never.
    EXPECT_EQ(fs::exists(raiz / "destino0" / "Firebird" / NomeArquivoBackup(base.string())),
              std::string(c.modo) != "backup termina");
    EXPECT_EQ(BasesDeTeste(raiz / "destino0" / "Firebird"), std::vector<std::string>{});
  }
  tn.Job.TestarBackups = false;
  ui.aoBombear = nullptr;
}

// Two runs of one job at once: the second finds the working folder busy and stops (exit 1);
// the first is not disturbed.
TEST_F(Falhas, DuasExecucoesDoMesmoTrabalho) {
  const fs::path base = raiz / "dados" / "b.fdb";
  CriarBase(base);
  const fs::path job = raiz / "job.vqx";
  ASSERT_TRUE(JobDeUmaBase(job, raiz, base));
  Modo("backup lento");
  Saida primeira;
  std::thread t([&] { primeira = Rodar(Velbrak(job, "/auto </dev/null")); });
  // The second starts while the first waits for its gbak.
  for (int i = 0; i < 100 && !fs::exists(raiz / "destino" / "Firebird"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Saida segunda = Rodar(Velbrak(job, "/auto </dev/null"));
  t.join();
  EXPECT_EQ(segunda.codigo, 1) << segunda.texto;
  EXPECT_NE(segunda.texto.find("já está em execução"), std::string::npos) << segunda.texto;
  // The reason once: in the summary's "Parou:" line, not again as an error after it.
  size_t vezes = 0;
  for (size_t p = segunda.texto.find("já está em execução"); p != std::string::npos;
       p = segunda.texto.find("já está em execução", p + 1))
    ++vezes;
  EXPECT_EQ(vezes, 1u) << segunda.texto;
  EXPECT_EQ(primeira.codigo, 0) << primeira.texto;
  EXPECT_EQ(Rodar("unzip -tq " + Citar((raiz / "destino").string()) + "/*.zip").codigo, 0);
}

// CheckBoxTestarBackup: each backup is restored into a scratch database of the working folder,
// which is checked and counted, then deleted. A backup whose file is cut, a restore that fails
// or dies: a failed entry (notice, failure line naming the archive, exit 2), the archive still
// made with the backup. No room for the scratch database: a warning, no failure. Never is a
// scratch database left, nor a file of the scratch name touched.
TEST_F(Falhas, TesteDeRestauroDoBackup) {
  struct Caso {
    const char* nome;
    const char* modo;
    double margem;      // free room asked for, in times the backup's size
    bool falha;         // the entry fails
    const char* texto;  // in the failure line, or in the status line and summary
  } casos[] = {
      {"restaura", "", 3, false, "testado: "},
      {"backup cortado", "backup corta", 3, true,
       "O backup não pôde ser restaurado: ERROR: Backup incomplete"},
      {"gbak falha", "restore sai", 3, true, "gbak: ERROR:disco de teste cheio"},
      {"gbak morre", "restore sinal", 3, true, "gbak terminou pelo sinal 9."},
      {"sem espaço", "", 1e15, false, "backup não testado: não há espaço para a base de teste em "},
  };
  const fs::path base = raiz / "dados" / "produto.fdb";
  const fs::path zip = raiz / "destino0" / "2109081530.zip";
  const fs::path pasta = raiz / "destino0" / "Firebird";
  const std::string nomeBackup = NomeArquivoBackup(base.string());
  Escrever(raiz / "fontes" / "a.txt", "alfa");
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(raiz / "dados");
    fs::remove_all(raiz / "destino0");
    CriarBase(base);
    // What the restored database must hold: the source's tables and rows before the run; a
    // view is no table, and a table's name may need quoting.
    int64_t tabelas = 0, registros = 0;
    {
      nutil::TFbConexao fonte(Local(base));
      fonte.Executar("create table \"Pedidos \"\"do\"\" mês\" (id integer)");
      fonte.Executar("insert into \"Pedidos \"\"do\"\" mês\" values (1)");
      fonte.Executar("create view resumo as select count(*) n from dados");
      for (auto& l :
           fonte.Consultar("select trim(rdb$relation_name) from rdb$relations where rdb$system_flag = 0 and "
                           "rdb$view_blr is null")) {
        ++tabelas;
        registros += std::get<int64_t>(
            fonte.ValorUnico("select count(*) from " + NomeSqlCitado(std::get<std::string>(l[0]))));
      }
    }
    // A file that has the scratch name this run would take first.
    const fs::path alheio = CaminhoBaseDeTeste(pasta.string() + "/", nomeBackup);
    Escrever(alheio, "de outra pessoa");
    Modo(c.modo);
    ui.status.clear();
    tn.Job.Bases = {EntradaLocal(base)};
    tn.Job.PastasOrigem = (raiz / "fontes").string() + "/";
    tn.Job.TestarBackups = true;
    tn.ModoAutomatico = true;
    TExecucao ex = Nova();
    ex.MargemEspacoTeste = c.margem;
    EXPECT_EQ(ex.Executar(), c.falha ? TResultadoExecucao::ComFalhas : TResultadoExecucao::Sucesso)
        << ex.TextoFalhas();

    EXPECT_EQ(Assuntos(base), std::vector<std::string>{c.falha ? "Falha ao testar o backup Automático"
                                                               : "Backup realizado com sucesso"});
    ASSERT_EQ(ex.TestesRestauro.size(), 1u);
    const TTesteDoBackup& t = ex.TestesRestauro[0];
    std::string esperado = c.texto;
    if (std::string(c.nome) == "restaura") {
      EXPECT_EQ(t.Estado, TEstadoTeste::Testado);
      // The test's progress line names the entry's database, never the scratch one.
      bool andamento = false;
      for (const auto& st : ui.status)
        andamento = andamento || st.rfind("GBAK teste de restauração: produto.fdb — ", 0) == 0;
      EXPECT_TRUE(andamento);
      esperado =
          "testado: " + std::to_string(tabelas) + " tabelas, " + std::to_string(registros) + " registros";
    }
    if (c.falha) {
      ASSERT_EQ(ex.Falhas.size(), 1u) << ex.TextoFalhas();
      const std::string& m = ex.Falhas[0].Mensagem;
      EXPECT_EQ(m.rfind("Teste de restauro:\r\nError cod: ", 0), 0u) << m;
      EXPECT_NE(m.find("O backup não pôde ser restaurado: "), std::string::npos) << m;
      EXPECT_NE(m.find(esperado), std::string::npos) << m;
      EXPECT_TRUE(nutil::TerminaCom(m, "O backup foi guardado mesmo assim em " + zip.string() + ".")) << m;
      EXPECT_NE(ex.TextoFalhas().find(m), std::string::npos) << ex.TextoFalhas();
    } else {
      EXPECT_TRUE(ex.Falhas.empty()) << ex.TextoFalhas();
      bool linha = false;
      for (const auto& st : ui.status)
        linha = linha || st.find(base.string() + ": " + esperado) != std::string::npos;
      EXPECT_TRUE(linha) << "a status line for the entry";
      EXPECT_NE(ex.Resumo().find("; " + base.string() + ": " + esperado), std::string::npos) << ex.Resumo();
    }
    // The history holds the result.
    const auto r = historico::LerLinhaJson(
        historico::LinhaJson(historico::RegistroDe(ex, 0, 1, TResultadoExecucao::Sucesso, "")));
    ASSERT_TRUE(r && r->TestesRestauro.size() == 1u);
    EXPECT_EQ(r->TestesRestauro[0].Ok, !c.falha && c.margem < 10);
    EXPECT_EQ(r->TestesRestauro[0].Feito, c.margem < 10);
    EXPECT_EQ(r->Entradas.at(0).Ok, !c.falha);

    // The live database is untouched; the archive holds the backup in every case.
    EXPECT_EQ(Linhas(base), 50);
    ASSERT_TRUE(fs::exists(zip));
    EXPECT_EQ(Rodar("unzip -tq " + Citar(zip.string())).codigo, 0);
    EXPECT_EQ(Rodar("7zz t " + Citar(zip.string())).codigo, 0);
    EXPECT_EQ(NomesNoZip(zip), (std::vector<std::string>{nomeBackup, "a.txt"}));
    EXPECT_EQ(Ler(alheio), "de outra pessoa");
    fs::remove(alheio);
    EXPECT_EQ(BasesDeTeste(pasta), std::vector<std::string>{});
  }
}

// The test restore beside the backup written into the archive: gbak -c reads the backup on its
// standard input while gbak -b writes it. A restore that reads nothing until the backup ended
// still completes: the backup never waits for it. A backup that fails or dies ends the test as
// the backup's failure, never the test's, and leaves nothing of the scratch database. A restore
// after the backup leaves the test to the backup file once written, as before.
TEST_F(Falhas, TesteDeRestauroAoLadoDoBackup) {
  struct Caso {
    const char* nome;
    const char* modo;
    bool restoreDepois;      // CheckBoxRestore
    const char* origem;      // what the test restore reads: "stdin", the backup "arquivo", or ""
    const char* passoFalho;  // the one failure's step, "" for none
  } casos[] = {
      {"ao lado", "", false, "stdin", ""},
      {"restauro mais lento que o backup", "espera", false, "stdin", ""},
      {"backup falha", "backup sai", false, "", "Backup"},
      {"backup morre", "backup sinal", false, "", "Backup"},
      {"restore depois do backup", "", true, "arquivo", ""},
  };
  const fs::path base = raiz / "dados" / "produto.fdb";
  const fs::path zip = raiz / "destino0" / "2109081530.zip";
  const fs::path pasta = raiz / "destino0" / "Firebird";
  const std::string nomeBackup = NomeArquivoBackup(base.string());
  Escrever(raiz / "fontes" / "a.txt", "alfa");
  int64_t registros = 0;  // of every table of the source
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::remove_all(raiz / "dados");
    fs::remove_all(raiz / "destino0");
    fs::remove(ferramentas / "chamadas");
    fs::remove(ferramentas / "backup-fim");
    CriarBase(base);
    {
      // A backup of several megabytes: far more than a pipe holds, so that a backup fed to a
      // restore that does not read would wait.
      nutil::TFbConexao fonte(Local(base));
      fonte.Executar("create table grande (id integer, texto varchar(400))");
      fonte.Executar(
          "execute block as declare i integer = 0; begin while (i < 12000) do begin "
          "insert into grande values (:i, lpad('', 400, uuid_to_char(gen_uuid()))); i = i + 1; end end");
      registros = 0;
      for (auto& l : fonte.Consultar("select trim(rdb$relation_name) from rdb$relations where "
                                     "rdb$system_flag = 0 and rdb$view_blr is null"))
        registros += std::get<int64_t>(
            fonte.ValorUnico("select count(*) from " + NomeSqlCitado(std::get<std::string>(l[0]))));
    }
    Modo(c.modo);
    tn.Job.Bases = {EntradaLocal(base)};
    tn.Job.PastasOrigem = (raiz / "fontes").string() + "/";
    tn.Job.TestarBackups = true;
    tn.Job.RestaurarAposBackup = c.restoreDepois;
    tn.ModoAutomatico = true;
    TExecucao ex = Nova();
    const bool falha = *c.passoFalho != 0;
    EXPECT_EQ(ex.Executar(), falha ? TResultadoExecucao::ComFalhas : TResultadoExecucao::Sucesso)
        << ex.TextoFalhas();

    // What the test restore read, from gbak's calls: "-c -v SOURCE NEW ...".
    std::vector<std::string> origens;
    std::stringstream ss(Ler(ferramentas / "chamadas"));
    for (std::string l; std::getline(ss, l);) {
      std::stringstream campos(l);
      std::string op, v, origem, alvo;
      campos >> op >> v >> origem >> alvo;
      if (op == "-c" && alvo.find("/.teste-") != std::string::npos)
        origens.push_back(origem == "stdin"                         ? "stdin"
                          : origem == (pasta / nomeBackup).string() ? "arquivo"
                                                                    : origem);
    }
    if (falha) {
      ASSERT_EQ(ex.Falhas.size(), 1u) << ex.TextoFalhas();
      EXPECT_EQ(TextoPasso(ex.Falhas[0].Passo), c.passoFalho) << ex.TextoFalhas();
      EXPECT_TRUE(ex.TestesRestauro.empty());
      EXPECT_FALSE(fs::exists(pasta / (nomeBackup + ".teste.log"))) << "the log of a test given up";
    } else {
      EXPECT_EQ(origens, std::vector<std::string>{c.origem});
      EXPECT_TRUE(ex.Falhas.empty()) << ex.TextoFalhas();
      ASSERT_EQ(ex.TestesRestauro.size(), 1u);
      EXPECT_EQ(ex.TestesRestauro[0].Estado, TEstadoTeste::Testado) << ex.TestesRestauro[0].Motivo;
      EXPECT_EQ(ex.TestesRestauro[0].Registros, registros) << TextoTeste(ex.TestesRestauro[0]);
      ASSERT_TRUE(fs::exists(zip));
      EXPECT_EQ(NomesNoZip(zip), (std::vector<std::string>{nomeBackup, "a.txt"}));
    }
    if (fs::exists(zip)) {
      EXPECT_EQ(Rodar("unzip -tq " + Citar(zip.string())).codigo, 0);
      EXPECT_EQ(Rodar("7zz t " + Citar(zip.string())).codigo, 0);
    }
    EXPECT_EQ(Linhas(base), 50);
    // Nothing hidden is left beside the backups (no scratch database under either name, no
    // pipe), nor a database in the folder above.
    for (const auto& f : fs::recursive_directory_iterator(raiz / "destino0")) {
      EXPECT_NE(f.path().filename().string()[0], '.') << f.path();
      EXPECT_NE(f.path().extension(), ".fdb") << f.path();
    }
  }
  tn.Job.TestarBackups = false;
  tn.Job.RestaurarAposBackup = false;
}

// A server on this machine: the backup and the restore go through its backup service; when the
// service refuses, the entry's own connection does each, the status line says so and the run
// succeeds with the same archive.
TEST_F(Falhas, ServicoDoServidorERecusaDoServico) {
  Servidor s = ServidorDeTeste();
  if (s.porta.empty()) GTEST_SKIP() << "the test server is started by tests/run";
  const std::string caminho = s.pasta + "/falhas-servico-" + std::to_string(::getpid()) + ".fdb";
  const nutil::TParametrosConexao p = teste::CriarBaseNoServidor(s, caminho, 20);
  struct Caso {
    const char* modo;
    const char* status;
    std::vector<bool> pelosServico;  // each gbak call, in order: with "-se"
  } casos[] = {
      {"", " (gbak pelo serviço do servidor)", {true, true}},
      {"recusa-servico",
       " (o serviço do servidor recusou; gbak pela conexão da entrada)",
       {true, false, true, false}},
  };
  const std::string servico = s.host + "/" + s.porta + ":service_mgr";
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.modo);
    fs::remove_all(raiz / "destino0");
    fs::remove(ferramentas / "chamadas");
    Modo(c.modo);
    ui.status.clear();
    tn.Job.Bases = {Entrada(s.host, s.porta, caminho, s.usuario, s.senha)};
    tn.Job.RestaurarAposBackup = true;
    TExecucao ex = Nova();
    EXPECT_EQ(ex.Executar(), TResultadoExecucao::Sucesso) << ex.TextoFalhas();
    EXPECT_NE(std::find(ui.status.begin(), ui.status.end(), "GBAK: " + caminho + c.status), ui.status.end());
    std::vector<bool> chamadas;
    std::stringstream ss(Ler(ferramentas / "chamadas"));
    for (std::string l; std::getline(ss, l);) {
      chamadas.push_back(l.find(" -se " + servico) != std::string::npos);
      EXPECT_EQ(l.find(s.senha), std::string::npos) << "the password goes on standard input";
    }
    EXPECT_EQ(chamadas, c.pelosServico);
    const fs::path zip = raiz / "destino0" / "2109081530.zip";
    EXPECT_EQ(Rodar("unzip -tq " + Citar(zip.string())).codigo, 0);
    EXPECT_EQ(Rodar("7zz t " + Citar(zip.string())).codigo, 0);
    EXPECT_EQ(NomesNoZip(zip),
              std::vector<std::string>{NomeArquivoBackup(s.host + "/" + s.porta + ":" + caminho)});
    EXPECT_EQ(std::get<int64_t>(nutil::TFbConexao(p).ValorUnico("select count(*) from t")), 20);
    EXPECT_FALSE(fs::exists(CaminhoBaseVelha(caminho)));
  }
  fs::remove(caminho);
}
