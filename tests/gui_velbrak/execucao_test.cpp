// The run started from the window: the real run against a database made with the embedded
// engine, the button's guard, progress and status, the end-of-run boxes, the cancel question,
// errors and automatic mode.
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "Auxiliar.h"
#include "RunNaJanela.h"
#include "backup/job/ArquivoJob.h"
#include "backup/run/Execucao.h"
#include "backup/run/Interrupcao.h"
#include "common/firebird/FbCliente.h"
#include "comuns_teste/bases.h"
#include "gui/velbrak/AplicacaoVelbrak.h"

using namespace janela_teste;
using velbrak::janela::TJanelaBackup;

namespace {

// The job as the window would show it: one local entry, sources, destinations.
void PrepararJob(TSessao& s, const PastaTemp& temp, const fs::path& base) {
  s.tn.Job.Bases = {EntradaLocal(base)};
  s.tn.Job.PastasOrigem = (temp / "fontes").string() + "/\r\n\r\n";
  s.tn.Job.MascaraNome = "'copia'";
  s.janela->Atualizar();
}

}  // namespace

TEST(ExecucaoNaJanela, RunPeloBotaoComBaseLocalCopiasEPerguntaDeRepeticao) {
  PastaTemp temp;
  const fs::path base = temp / "dados" / "corvane.fdb";
  teste::CriarBase(base, false, 20);
  Escrever(temp / "fontes" / "a.txt", "alfa");
  Escrever(temp / "fontes" / "docs" / "b.txt", std::string(300000, 'b'));
  Escrever(temp / "bloqueio", "um arquivo no lugar da pasta");

  TSessao s(temp / "programa");
  RodarComPassosDaJanela(s);
  TRespostas r;
  s.Abrir();
  TJanelaBackup& w = *s.janela;
  PrepararJob(s, temp, base);
  // Line 2 of the destinations cannot be written: the run lists it and offers to retry.
  s.tn.Job.PastasDestino = (temp / "destino0").string() + "\r\n" + (temp / "destino1").string() + "/\r\n" +
                           (temp / "bloqueio" / "sub").string() + "/";
  w.Atualizar();
  s.tn.Alterado = false;

  // A click that arrives while the run pumps the window's messages does nothing.
  bool vistoDuranteORun = false;
  int execucoes = 0;
  auto* iniciar = s.Controle<QPushButton>("ButtonIniciarSalvora");
  QTimer::singleShot(0, &w, [&] {
    vistoDuranteORun = w.EmExecucao();
    QTest::mouseClick(iniciar, Qt::LeftButton);
  });
  auto executar = s.tn.Executar;
  s.tn.Executar = [&](velbrak::TSessaoBackup& tn) {
    ++execucoes;
    executar(tn);
  };
  r.plano = {"ButtonOK", "ButtonNao"};
  QTest::mouseClick(iniciar, Qt::LeftButton);

  EXPECT_EQ(execucoes, 1);
  EXPECT_TRUE(vistoDuranteORun);
  EXPECT_FALSE(w.EmExecucao());
  EXPECT_TRUE(fs::exists(temp / "destino0" / "copia.zip"));
  EXPECT_TRUE(fs::exists(temp / "destino1" / "copia.zip"));
  // The summary on the status line, the bar gone again.
  EXPECT_EQ(s.Controle<QLabel>("Label7")->text().toStdString().rfind("Backup Finalizado! Com ", 0), 0u);
  EXPECT_FALSE(s.Controle<QProgressBar>("ProgressBarSalvora")->isVisible());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // The run's edits of the job are shown: the empty source line went, line 1 got its "/".
  EXPECT_EQ(s.Controle<QPlainTextEdit>("MemoBackup")->toPlainText().toStdString(),
            (temp / "fontes").string() + "/");
  EXPECT_EQ(s.Controle<QPlainTextEdit>("EditDestino")
                ->toPlainText()
                .toStdString()
                .substr(0, (temp / "destino0").string().size() + 1),
            (temp / "destino0").string() + "/");
  EXPECT_TRUE(s.tn.Alterado);
  // The error list in a plain box with the program's name, then the retry question with the
  // window's caption.
  ASSERT_EQ(r.vistas.size(), 2u);
  EXPECT_EQ(r.vistas[0].texto.rfind("Não Copiado: [2]", 0), 0u) << r.vistas[0].texto;
  EXPECT_EQ(r.vistas[0].icone, QMessageBox::NoIcon);
  EXPECT_EQ(r.vistas[0].titulo, "velbrak");
  // The question shows the same list and says what a Yes copies again.
  EXPECT_EQ(
      r.vistas[1].texto.rfind(r.vistas[0].texto + "\n\nCopiar de novo os arquivos que faltam para [2] ", 0),
      0u)
      << r.vistas[1].texto;
  EXPECT_EQ(r.vistas[1].icone, QMessageBox::Question);
  EXPECT_EQ(r.vistas[1].titulo, w.windowTitle().toStdString());
  // Editing works again after the run.
  EXPECT_FALSE(s.Controle<QPlainTextEdit>("MemoBackup")->isReadOnly());
  EXPECT_TRUE(s.Controle<QCheckBox>("CheckBoxDelLocal")->isEnabled());
}

// The status line keeps the summary and says how the run ended, already while the failures box
// is open, and again once copies tried a second time changed it.
TEST(ExecucaoNaJanela, StatusDizComoORunTerminou) {
  struct Caso {
    const char* nome;
    int bloqueados;                 // destination lines under a file: one failed copy each
    std::deque<std::string> plano;  // the failures box, then the retry question
    bool liberarAntesDeRepetir;     // the user frees the destinations before answering Sim
    const char* durante;            // the status line's end while the failures box is open
    const char* fim;
  } casos[] = {
      {"sem falhas", 0, {}, false, nullptr, " — tudo concluído"},
      {"duas falhas",
       2,
       {"ButtonOK", "ButtonNao"},
       false,
       " — com 2 falhas (código 2)",
       " — com 2 falhas (código 2)"},
      {"uma falha",
       1,
       {"ButtonOK", "ButtonNao"},
       false,
       " — com 1 falha (código 2)",
       " — com 1 falha (código 2)"},
      {"copiadas na segunda vez",
       2,
       {"ButtonOK", "ButtonSim"},
       true,
       " — com 2 falhas (código 2)",
       " — tudo concluído"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    PastaTemp temp;
    Escrever(temp / "fontes" / "a.txt", "alfa");
    Escrever(temp / "bloqueio", "um arquivo no lugar da pasta");
    TSessao s(temp / "programa");
    RodarComPassosDaJanela(s);
    TRespostas r;
    r.plano = caso.plano;
    std::string statusDuranteAsFalhas;
    r.aoVer = [&](QWidget* caixa) {
      auto* box = qobject_cast<QMessageBox*>(caixa);
      if (!box) return;
      if (box->text().startsWith(QString::fromUtf8("Não Copiado")) && !box->text().contains("Copiar de novo"))
        statusDuranteAsFalhas = s.Controle<QLabel>("Label7")->text().toStdString();
      if (box->text().contains("Copiar de novo") && caso.liberarAntesDeRepetir) fs::remove(temp / "bloqueio");
    };
    s.Abrir();
    s.tn.Job.Bases.clear();
    s.tn.Job.PastasOrigem = (temp / "fontes").string() + "/";
    s.tn.Job.MascaraNome = "'copia'";
    s.tn.Job.PastasDestino = (temp / "destino0").string();
    for (int i = 0; i < caso.bloqueados; ++i)
      s.tn.Job.PastasDestino += "\r\n" + (temp / "bloqueio" / ("sub" + std::to_string(i))).string();
    s.janela->Atualizar();
    QTest::mouseClick(s.Controle<QPushButton>("ButtonIniciarSalvora"), Qt::LeftButton);
    EXPECT_EQ(r.vistas.size(), caso.plano.size());
    const std::string status = s.Controle<QLabel>("Label7")->text().toStdString();
    EXPECT_EQ(status.rfind("Backup Finalizado! Com ", 0), 0u) << status;
    EXPECT_TRUE(status.ends_with(caso.fim)) << status;
    if (caso.durante) {
      EXPECT_EQ(statusDuranteAsFalhas.rfind("Backup Finalizado! Com ", 0), 0u) << statusDuranteAsFalhas;
      EXPECT_TRUE(statusDuranteAsFalhas.ends_with(caso.durante)) << statusDuranteAsFalhas;
    }
  }
}

TEST(ExecucaoNaJanela, HibernarAoFinalizarMostraAContagem) {
  PastaTemp temp;
  const fs::path base = temp / "dados" / "corvane.fdb";
  teste::CriarBase(base, false, 20);
  Escrever(temp / "fontes" / "a.txt", "alfa");
  TSessao s(temp / "programa");
  int hibernacoes = 0;
  s.tn.Executar = [&](velbrak::TSessaoBackup& tn) {
    auto passos = velbrak::janela::PassosDaJanela(*s.janela);
    passos.Hibernar = [&] {  // never the machine itself
      ++hibernacoes;
      return std::string();
    };
    velbrak::TExecucao(tn, passos).Executar();
  };
  TRespostas r;
  s.Abrir();
  PrepararJob(s, temp, base);
  s.tn.Job.PastasDestino = (temp / "destino0").string();
  s.tn.Job.Hibernar = true;
  s.janela->Atualizar();
  r.plano = {"ButtonNao", "ButtonSim"};
  QTest::mouseClick(s.Controle<QPushButton>("ButtonIniciarSalvora"), Qt::LeftButton);
  QTest::mouseClick(s.Controle<QPushButton>("ButtonIniciarSalvora"), Qt::LeftButton);
  ASSERT_EQ(r.vistas.size(), 2u);
  EXPECT_EQ(r.vistas[0].classe, "frmHibernar");
  EXPECT_EQ(r.vistas[1].classe, "frmHibernar");
  EXPECT_EQ(hibernacoes, 1);
}

TEST(ExecucaoNaJanela, ErroDoRunNaCaixaDeErroEBotaoDeVolta) {
  PastaTemp temp;
  TSessao s(temp / "programa");
  int execucoes = 0;
  s.tn.Executar = [&](velbrak::TSessaoBackup& tn) {
    ++execucoes;
    tn.Interacao().CursorOcupado(true);
    tn.Interacao().Progresso(3, 10);
    tn.Interacao().Status("GBAK: corvane");
    throw velbrak::TErroExecucao("7z não encontrado.");
  };
  TRespostas r;
  s.Abrir();
  auto* iniciar = s.Controle<QPushButton>("ButtonIniciarSalvora");
  auto* barra = s.Controle<QProgressBar>("ProgressBarSalvora");
  bool barraVisivel = false;
  r.aoVer = [&](QWidget*) { barraVisivel = barra->isVisible(); };
  QTest::mouseClick(iniciar, Qt::LeftButton);
  ASSERT_EQ(r.vistas.size(), 1u);
  EXPECT_EQ(r.vistas[0].texto, "7z não encontrado.");
  EXPECT_EQ(r.vistas[0].titulo, "velbrak");
  EXPECT_EQ(r.vistas[0].icone, QMessageBox::Critical);
  EXPECT_TRUE(barraVisivel);
  EXPECT_EQ(s.Controle<QLabel>("Label7")->text(), "GBAK: corvane");
  EXPECT_FALSE(barra->isVisible());
  // The handler is back: the next click runs again. A silent stop shows nothing.
  s.tn.Executar = [&](velbrak::TSessaoBackup&) {
    ++execucoes;
    throw velbrak::TParadaSilenciosa();
  };
  QTest::mouseClick(iniciar, Qt::LeftButton);
  EXPECT_EQ(execucoes, 2);
  EXPECT_EQ(r.vistas.size(), 1u);
}

TEST(ExecucaoNaJanela, CancelarPerguntaDuranteORunEParaOuAbandonaOArquivo) {
  PastaTemp temp;
  TSessao s(temp / "programa");
  // A Yes abandons the archive ZIP or 7-Zip is writing; at any other step (gbak, a copy, an
  // upload) it stops the run as a signal would.
  struct Caso {
    bool emZip, em7Zip, emFTP;
    const char* resposta;
    bool cancela, para;
  } casos[] = {
      {false, true, false, "ButtonSim", true, false},  // 7-Zip: Yes abandons its archive
      {false, true, false, "ButtonNao", false, false},
      {true, false, false, "ButtonSim", true, false},   // ZIP: the same
      {false, false, true, "ButtonSim", false, true},   // an upload: the run stops
      {false, false, false, "ButtonSim", false, true},  // gbak, a copy: the run stops
      {false, false, false, "ButtonNao", false, false},
  };
  TJanelaBackup* w = s.janela.get();
  TRespostas r;
  s.Abrir();
  auto* cancelar = s.Controle<QPushButton>("ButtonCancelarSalvora");
  // Outside a run the button asks nothing.
  QTest::mouseClick(cancelar, Qt::LeftButton);
  QTest::qWait(30);
  EXPECT_TRUE(r.vistas.empty());
  for (const auto& c : casos) {
    velbrak::TContextoExecucao execucao;
    bool parou = false, abandonou = false;
    s.tn.Executar = [&](velbrak::TSessaoBackup& tn) {
      std::optional<nutil::TCancelamento::TArquivoEmCurso> arquivo;
      if (c.emZip || c.em7Zip) arquivo.emplace(execucao.Cancelamento);
      execucao.EmFTP = c.emFTP;
      {
        std::lock_guard<std::mutex> trava(tn.TravaExecucao);
        tn.ExecucaoAtual = &execucao;
      }
      // The user clicks "&Cancelar" while the run works on its own thread; the run goes on
      // once the click was handled (the question answered).
      std::atomic<bool> clicado{false};
      QTimer::singleShot(0, w, [&] {
        QTest::mouseClick(cancelar, Qt::LeftButton);
        clicado = true;
      });
      for (int i = 0; i < 4000 && !clicado; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      parou = execucao.Cancelamento.Motivo() == nutil::TCancelamento::kParadaDoUsuario;
      abandonou = execucao.Cancelamento.ArquivoAbandonado();
      // The run is over, as TExecucao::Executar ends one.
      std::lock_guard<std::mutex> trava(tn.TravaExecucao);
      velbrak::EncerrarParada(execucao.Cancelamento);
      tn.ExecucaoAtual = nullptr;
    };
    r.vistas.clear();
    r.plano = {c.resposta};
    QTest::mouseClick(s.Controle<QPushButton>("ButtonIniciarSalvora"), Qt::LeftButton);
    ASSERT_EQ(r.vistas.size(), 1u);
    EXPECT_EQ(r.vistas[0].texto, "Cancelar Salvora?");
    EXPECT_EQ(abandonou, c.cancela);
    EXPECT_EQ(parou, c.para);
    // The stop does not outlast the run: children may start again.
    EXPECT_FALSE(plataforma::EncerramentoPedido());
    r.plano.clear();
  }
}

TEST(ExecucaoNaJanela, ModoAutomaticoExecutaEFecha) {
  PastaTemp temp;
  const fs::path job = temp / "noite.vqx";
  velbrak::TJob j;
  j.RestaurarAposBackup = true;
  velbrak::SalvarArquivo(j, job.string());
  struct Caso {
    std::vector<std::string> args;
    bool falha;
    bool restore;
  } casos[] = {
      {{job.string(), "/AUTO"}, false, false},
      {{job.string(), "/auto", "/restore"}, false, true},
      {{job.string(), "/auto"}, true, false},
  };
  // A job file that is not there: its error, no run of the built-in defaults, the window open.
  {
    TSessao s(temp / "programa", {(temp / "falta.vqx").string(), "/auto"});
    s.tn.Executar = [](velbrak::TSessaoBackup&) { FAIL() << "no run without a job file"; };
    TRespostas r;
    s.janela->show();
    ASSERT_TRUE(Esperar([&] { return s.janela->Ativado(); }));
    QTest::qWait(20);
    EXPECT_TRUE(s.janela->isVisible());
    ASSERT_EQ(r.vistas.size(), 1u);
    EXPECT_EQ(r.vistas[0].texto, "O arquivo de trabalho não existe: " + (temp / "falta.vqx").string());
    s.janela->close();
    EXPECT_EQ(r.vistas.size(), 1u);  // closing asks nothing
    EXPECT_FALSE(fs::exists(temp / "falta.vqx"));
  }
  for (const auto& c : casos) {
    TSessao s(temp / "programa", c.args);
    int execucoes = 0;
    bool restore = false, emExecucao = false;
    s.tn.Executar = [&](velbrak::TSessaoBackup& tn) {
      ++execucoes;
      restore = tn.Job.RestaurarAposBackup;
      emExecucao = s.janela->EmExecucao();
      tn.Alterado = true;  // closing asks nothing in automatic mode all the same
      if (c.falha) throw velbrak::TErroExecucao("Falha no gbak");
    };
    TRespostas r;
    s.janela->show();
    ASSERT_TRUE(Esperar([&] { return s.janela->Ativado(); }));
    EXPECT_EQ(execucoes, 1);
    EXPECT_TRUE(emExecucao);
    EXPECT_EQ(restore, c.restore);
    if (c.falha) {
      // The window stays open with the error; closing it then asks nothing.
      QTest::qWait(20);
      EXPECT_TRUE(s.janela->isVisible());
      ASSERT_EQ(r.vistas.size(), 1u);
      EXPECT_EQ(r.vistas[0].texto, "Falha no gbak");
      s.janela->close();
      EXPECT_EQ(r.vistas.size(), 1u);
    }
    EXPECT_TRUE(Esperar([&] { return !s.janela->isVisible(); }));
    if (!c.falha) {
      EXPECT_TRUE(r.vistas.empty());
    }
  }
  EXPECT_EQ(velbrak::TJob().RestaurarAposBackup, false);
}

TEST(ExecucaoNaJanela, FecharDuranteORunEsperaOFim) {
  PastaTemp temp;
  TSessao s(temp / "programa");
  TRespostas r;
  s.Abrir();
  bool abertaNoFim = false;
  s.tn.Executar = [&](velbrak::TSessaoBackup& tn) {
    // The user closes the window while a step lets it process its messages.
    QTimer::singleShot(0, s.janela.get(), [&] { s.janela->close(); });
    tn.Interacao().ProcessarMensagens();
    abertaNoFim = s.janela->isVisible();
    tn.Alterado = true;
  };
  QTest::mouseClick(s.Controle<QPushButton>("ButtonIniciarSalvora"), Qt::LeftButton);
  EXPECT_TRUE(abertaNoFim);
  // After the run the close goes on, with its question about the changed job.
  r.plano = {"ButtonNao"};
  EXPECT_TRUE(Esperar([&] { return !s.janela->isVisible(); }));
  ASSERT_EQ(r.vistas.size(), 1u);
  EXPECT_EQ(r.vistas[0].texto.rfind("Gravar Origem/Destino?", 0), 0u);
}
