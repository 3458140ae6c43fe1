// The window's run meets an SFTP server (a real OpenSSH sshd on loopback) whose host key this
// computer has never seen: the question shows the key's type and fingerprint, Sim trusts it and
// the upload goes on, Não refuses as before; a changed key is never offered, and an unattended
// run of the window never asks.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "Auxiliar.h"
#include "RunNaJanela.h"
#include "backup/job/ArquivoJob.h"
#include "backup/run/Execucao.h"
#include "common/platform/plataforma.h"
#include "delivery/servicos.h"
#include "gui/velbrak/AplicacaoVelbrak.h"

using namespace janela_teste;

namespace {

const char* kSenha = "Senha#Sftp-31";

bool Tem(const std::string& texto, const std::string& parte) {
  return texto.find(parte) != std::string::npos;
}

class ChaveSftpNaJanela : public ::testing::Test {
 protected:
  void SetUp() override {
    keygen = plataforma::LocalizarPrograma("ssh-keygen");
    if (keygen.empty()) GTEST_SKIP() << "no ssh-keygen";
    fs::create_directories(raiz());
    fs::create_directories(casa());
    Escrever(temp / "entrega.conf", "");
    Escrever(temp / "fontes" / "a.txt", "alfa");
    ASSERT_TRUE(GerarChave(temp / "host_key"));
    std::string erro;
    if (!servidor.Iniciar(
            "sftp_server.py",
            {"--dir", (temp / "sshd").string(), "--host-key", (temp / "host_key").string(), "--root",
             raiz().string(), "--password", kSenha, "--stderr", (temp / "sshd.err").string()},
            erro))
      GTEST_SKIP() << erro;
    nome = "[127.0.0.1]:" + std::to_string(servidor.Porta());
  }

  bool GerarChave(const fs::path& arquivo) {
    return teste::Executar(keygen,
                           {"-q", "-t", "ed25519", "-N", "", "-C", "teste", "-f", arquivo.string()}) == 0;
  }

  // "ssh-ed25519 SHA256:..." of the server's key, as ssh-keygen shows it.
  std::string TipoEImpressao() const {
    std::string saida;
    teste::Executar(keygen, {"-l", "-E", "sha256", "-f", (temp / "host_key.pub").string()}, &saida);
    const size_t a = saida.find("SHA256:");
    return a == std::string::npos ? "?" : "ssh-ed25519 " + saida.substr(a, saida.find(' ', a) - a);
  }

  // The job: the source folder archived into destino and uploaded to the server.
  velbrak::TJob Job() const {
    velbrak::TJob j;
    j.PastasOrigem = (temp / "fontes").string() + "/";
    j.MascaraNome = "'copia'";
    j.PastasDestino = (temp / "destino").string();
    j.EnviarPorFtp = true;
    j.HostFtp = "sftp://127.0.0.1:" + std::to_string(servidor.Porta());
    j.UsuarioFtp = plataforma::NomeUsuario();
    j.SenhaFtp = kSenha;
    return j;
  }

  // Runs the job from the window's button while the answers (alive for the call) take the
  // boxes. The status line at the end.
  std::string ExecutarPeloBotao(TRespostas& /*respostas*/) {
    TSessao s(temp / "programa");
    RodarComPassosDaJanela(s);
    s.Abrir();
    s.tn.Job = Job();
    s.janela->Atualizar();
    QTest::mouseClick(s.Controle<QPushButton>("ButtonIniciarSalvora"), Qt::LeftButton);
    EXPECT_FALSE(s.janela->EmExecucao());
    return s.Controle<QLabel>("Label7")->text().toStdString();
  }

  fs::path casa() const { return temp / "casa"; }
  fs::path raiz() const { return temp / "raiz"; }
  fs::path knownHosts() const { return casa() / ".ssh" / "known_hosts"; }

  PastaTemp temp;
  // ~/.ssh and the installation's delivery settings of the run are the test's own.
  teste::AmbienteTemp home{"HOME", (temp / "casa").c_str()};
  teste::AmbienteTemp conf{"CORVANE_ENTREGA_CONF", (temp / "entrega.conf").c_str()};
  std::string keygen, nome;
  teste::ServidorScript servidor;
};

}  // namespace

TEST_F(ChaveSftpNaJanela, SimConfiaNaChaveMostradaEOEnvioSegue) {
  TRespostas r;
  r.plano = {"ButtonSim"};
  std::string padrao;
  r.aoVer = [&](QWidget* caixa) {
    if (auto* box = qobject_cast<QMessageBox*>(caixa))
      if (box->defaultButton()) padrao = box->defaultButton()->objectName().toStdString();
  };
  const std::string status = ExecutarPeloBotao(r);
  // One box, the question; no failure at the end.
  ASSERT_EQ(r.vistas.size(), 1u) << r.vistas.back().texto;
  const TCaixa& pergunta = r.vistas[0];
  EXPECT_EQ(pergunta.icone, QMessageBox::Warning);
  EXPECT_EQ(padrao, "ButtonNao");  // Enter alone trusts nothing
  EXPECT_TRUE(Tem(pergunta.texto, nome)) << pergunta.texto;
  EXPECT_TRUE(Tem(pergunta.texto, TipoEImpressao())) << pergunta.texto;
  EXPECT_TRUE(Tem(pergunta.texto, knownHosts().string())) << pergunta.texto;
  EXPECT_TRUE(pergunta.texto.ends_with("Confiar nesta chave e continuar?")) << pergunta.texto;
  EXPECT_EQ(pergunta.resposta, "ButtonSim");
  EXPECT_EQ(Ler(raiz() / "copia.zip"), Ler(temp / "destino" / "copia.zip"));
  EXPECT_EQ(status.rfind("Backup Finalizado! Com ", 0), 0u) << status;
  // The key is the one line of ~/.ssh/known_hosts, owner-only in an owner-only folder.
  const std::string linha = Ler(knownHosts());
  EXPECT_EQ(linha.rfind(nome + " ssh-ed25519 AAAA", 0), 0u) << linha;
  EXPECT_EQ(fs::status(knownHosts()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(casa() / ".ssh").permissions() & fs::perms::all, fs::perms::owner_all);

  // The next run knows the server: no question.
  fs::remove(raiz() / "copia.zip");
  TRespostas depois;
  ExecutarPeloBotao(depois);
  EXPECT_TRUE(depois.vistas.empty()) << depois.vistas.front().texto;
  EXPECT_TRUE(fs::exists(raiz() / "copia.zip"));
  EXPECT_EQ(Ler(knownHosts()), linha);
}

// Não, and a key other than the one known: the failures box names the refused key as before,
// nothing reaches the server and the known keys stay as they were. A changed key is not asked
// about.
TEST_F(ChaveSftpNaJanela, NaoOuChaveMudadaRecusamComoAntes) {
  ASSERT_TRUE(GerarChave(temp / "outra_key"));
  const std::string outra = Ler(temp / "outra_key.pub");
  struct Caso {
    const char* nome;
    std::string knownHosts;
    std::deque<std::string> plano;
    bool pergunta;
    const char* linha;
  } casos[] = {
      {"Não", "", {"ButtonNao", "ButtonOK"}, true, "desconhecida"},
      {"chave mudou", nome + " " + outra.substr(0, outra.rfind(' ')) + "\n", {"ButtonOK"}, false, "mudou"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    fs::remove_all(casa() / ".ssh");
    if (!caso.knownHosts.empty()) Escrever(knownHosts(), caso.knownHosts);
    TRespostas r;
    r.plano = caso.plano;
    ExecutarPeloBotao(r);
    ASSERT_EQ(r.vistas.size(), caso.pergunta ? 2u : 1u);
    if (caso.pergunta) {
      EXPECT_TRUE(Tem(r.vistas[0].texto, "Confiar nesta chave e continuar?"));
    }
    const std::string& falhas = r.vistas.back().texto;
    EXPECT_EQ(falhas.rfind("FTP: ", 0), 0u) << falhas;
    EXPECT_TRUE(Tem(falhas, caso.linha)) << falhas;
    EXPECT_TRUE(Tem(falhas, TipoEImpressao())) << falhas;
    EXPECT_FALSE(Tem(falhas, "Confiar")) << falhas;
    EXPECT_TRUE(fs::is_empty(raiz()));
    EXPECT_EQ(fs::exists(knownHosts()) ? Ler(knownHosts()) : std::string(), caso.knownHosts);
  }
}

// "/auto" in the window: nobody answers, so nobody is asked; the key stays unknown and the
// upload is refused.
TEST_F(ChaveSftpNaJanela, ExecucaoAutomaticaNaoPergunta) {
  const fs::path job = temp / "noite.vqx";
  velbrak::TJob j = Job();
  velbrak::SalvarArquivo(j, job.string());
  TSessao s(temp / "programa", {job.string(), "/auto"});
  RodarComPassosDaJanela(s);
  TRespostas r;
  s.janela->show();
  ASSERT_TRUE(Esperar([&] { return s.janela->Ativado() && !s.janela->isVisible(); }));
  EXPECT_TRUE(r.vistas.empty()) << r.vistas.front().texto;
  const std::string status = s.Controle<QLabel>("Label7")->text().toStdString();
  EXPECT_TRUE(Tem(status, "desconhecida")) << status;
  EXPECT_TRUE(fs::exists(temp / "destino" / "copia.zip"));
  EXPECT_TRUE(fs::is_empty(raiz()));
  EXPECT_FALSE(fs::exists(knownHosts()));
}
