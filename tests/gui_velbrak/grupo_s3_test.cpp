// The object storage group of the window's "FTP " page: it shows the job's values, an edit of
// each field reaches the job, and at the window's smallest size every field can still be
// scrolled into view.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>

#include "Auxiliar.h"
#include "backup/job/ArquivoJob.h"

using namespace janela_teste;
using velbrak::janela::TJanelaBackup;

namespace {

// The group's fields in the order the eye reads them.
const char* const kCampos[] = {
    "CheckBoxEnviarS3", "CheckBoxS3EstiloCaminho", "EditS3Endereco", "EditS3Bucket",
    "EditS3Regiao",     "EditS3Prefixo",           "EditS3Chave",    "EditS3Segredo",
    "ComboS3Classe",    "EditS3Bloqueio",          "EditS3Parte"};

TEST(GrupoS3NaJanela, MostraOJobEEdicoesChegamAoJob) {
  PastaTemp temp;
  const fs::path arquivo = temp / "loja.vqx";
  velbrak::TJob job;
  job.EnviarS3 = true;
  job.EnderecoS3 = "https://minio.loja.local:9000";
  job.BucketS3 = "copias";
  job.PrefixoS3 = "velbrak/loja1";
  job.ChaveS3 = "AKIAEXEMPLO";
  job.SegredoS3 = "segredo-de-teste";
  job.ClasseS3 = "GLACIER_IR";
  job.DiasBloqueioS3 = 30;
  job.ParteMiBS3 = 128;
  velbrak::SalvarArquivo(job, arquivo.string());

  TSessao s(temp / "programa", {arquivo.string()});
  TRespostas r;
  s.Abrir();
  // The group sits on the "FTP " page, under its caption.
  auto* grupo = s.Controle<QGroupBox>("GroupBoxS3");
  ASSERT_NE(grupo, nullptr);
  EXPECT_EQ(grupo->title().toStdString(), "Armazenamento de objetos (S3)");
  auto* paginas = s.Controle<QTabWidget>("PageControl1");
  EXPECT_TRUE(paginas->widget(0)->isAncestorOf(grupo));
  for (const char* nome : kCampos) EXPECT_TRUE(grupo->isAncestorOf(s.Controle<QWidget>(nome))) << nome;

  EXPECT_TRUE(s.Controle<QCheckBox>("CheckBoxEnviarS3")->isChecked());
  EXPECT_FALSE(s.Controle<QCheckBox>("CheckBoxS3EstiloCaminho")->isChecked());
  EXPECT_EQ(s.Controle<QLineEdit>("EditS3Endereco")->text(), "https://minio.loja.local:9000");
  EXPECT_EQ(s.Controle<QLineEdit>("EditS3Prefixo")->text(), "velbrak/loja1");
  EXPECT_EQ(s.Controle<QComboBox>("ComboS3Classe")->currentText(), "GLACIER_IR");
  EXPECT_EQ(s.Controle<QSpinBox>("EditS3Bloqueio")->value(), 30);
  EXPECT_EQ(s.Controle<QSpinBox>("EditS3Parte")->value(), 128);
  auto* segredo = s.Controle<QLineEdit>("EditS3Segredo");
  EXPECT_EQ(segredo->echoMode(), QLineEdit::Password);

  // Each kind of field, edited, changes the job and marks it changed.
  s.tn.Alterado = false;
  s.Controle<QLineEdit>("EditS3Bucket")->setText("copias-trava");
  s.Controle<QComboBox>("ComboS3Classe")->setCurrentText("STANDARD_IA");
  s.Controle<QSpinBox>("EditS3Bloqueio")->setValue(7);
  s.Controle<QCheckBox>("CheckBoxS3EstiloCaminho")->setChecked(true);
  segredo->setText("outro-segredo");
  EXPECT_EQ(s.tn.Job.BucketS3, "copias-trava");
  EXPECT_EQ(s.tn.Job.ClasseS3, "STANDARD_IA");
  EXPECT_EQ(s.tn.Job.DiasBloqueioS3, 7);
  EXPECT_TRUE(s.tn.Job.EstiloCaminhoS3);
  EXPECT_EQ(s.tn.Job.SegredoS3, "outro-segredo");
  EXPECT_TRUE(s.tn.Alterado);
  s.tn.Alterado = false;
}

// A new job: STANDARD, parts of 64 MiB, no lock. At the window's smallest size the page
// scrolls up and down (never sideways) and brings every field of the group into view.
TEST(GrupoS3NaJanela, PadroesEUsavelNoTamanhoMinimo) {
  PastaTemp temp;
  TSessao s(temp / "programa");
  s.Abrir();
  EXPECT_EQ(s.Controle<QComboBox>("ComboS3Classe")->currentText(), "STANDARD");
  EXPECT_EQ(s.Controle<QSpinBox>("EditS3Parte")->value(), 64);
  EXPECT_EQ(s.Controle<QSpinBox>("EditS3Bloqueio")->value(), 0);
  EXPECT_EQ(s.Controle<QSpinBox>("EditS3Bloqueio")->text().toStdString(), "nenhum");

  TJanelaBackup& w = *s.janela;
  w.resize(1, 1);
  ASSERT_TRUE(Esperar([&] { return w.size() == w.minimumSize(); }));
  auto* paginas = s.Controle<QTabWidget>("PageControl1");
  paginas->setCurrentIndex(0);
  auto* rolagem = s.Controle<QScrollArea>("ScrollBoxFTP");
  ASSERT_TRUE(Esperar([&] { return rolagem->isVisible(); }));
  EXPECT_FALSE(rolagem->horizontalScrollBar()->isVisible());
  const QRect vista = rolagem->viewport()->rect();
  for (const char* nome : kCampos) {
    QWidget* campo = s.Controle<QWidget>(nome);
    // Scrolled so that the field's top is at the view's top, as far as the page goes.
    const int topo = campo->mapTo(rolagem->widget(), QPoint(0, 0)).y();
    rolagem->verticalScrollBar()->setValue(std::min(topo, rolagem->verticalScrollBar()->maximum()));
    QApplication::processEvents();
    const QRect onde(campo->mapTo(rolagem->viewport(), QPoint(0, 0)), campo->size());
    EXPECT_TRUE(vista.contains(onde)) << nome << ": the field does not fit in the page's view";
  }
  s.tn.Alterado = false;
}

}  // namespace
