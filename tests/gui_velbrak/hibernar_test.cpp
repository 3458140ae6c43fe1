// The hibernation question at the end of a run: its window, its countdown and its answers.
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "Auxiliar.h"
#include "gui/velbrak/JanelaHibernar.h"

using namespace janela_teste;
using velbrak::janela::TJanelaHibernar;

// Timer1Timer is called directly, once per simulated second, so the whole countdown from 30 to 0
// is checked without waiting half a minute.
TEST(JanelaHibernar, JanelaEContagem) {
  TJanelaHibernar h;
  EXPECT_EQ(h.size(), QSize(TJanelaHibernar::kLargura, TJanelaHibernar::kAltura));
  EXPECT_EQ(h.windowTitle(), "Salvora");
  EXPECT_TRUE(h.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(h.Label1->text(), "Hibernar em?");
  EXPECT_EQ(h.LabelEm->text(), "30");
  EXPECT_EQ(h.LabelEm->font().pixelSize(), 32);
  EXPECT_EQ(h.ButtonSim->text(), "Sim");
  EXPECT_EQ(h.ButtonNao->text(), QString::fromUtf8("Não"));
  EXPECT_TRUE(h.Timer1->isActive());
  EXPECT_EQ(h.Timer1->interval(), 1000);
  h.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&h));
  EXPECT_EQ(h.focusWidget(), h.ButtonNao);

  // 29 after the first tick, 1 after the twenty-ninth; the thirtieth answers "Sim".
  h.Timer1Timer();
  EXPECT_EQ(h.LabelEm->text(), "29");
  // The label stands at 29 here, so 28 more ticks bring it to 1, the last value at which the
  // window must still be open and unanswered.
  for (int i = 0; i < 28; ++i) h.Timer1Timer();
  EXPECT_EQ(h.LabelEm->text(), "1");
  EXPECT_EQ(h.Resposta(), velbrak::TRespostaHibernar::Nenhuma);
  EXPECT_TRUE(h.isVisible());
  h.Timer1Timer();
  EXPECT_EQ(h.LabelEm->text(), "0");
  EXPECT_EQ(h.Resposta(), velbrak::TRespostaHibernar::Sim);
  EXPECT_FALSE(h.isVisible());
  EXPECT_EQ(h.result(), QDialog::Accepted);
}

TEST(JanelaHibernar, ContagemNoLacoModalResponderSim) {
  // The window's own timer, made fast, runs the countdown inside the modal loop.
  TJanelaHibernar h;
  // Changing the interval of an active QTimer restarts it, so thirty ticks take milliseconds
  // instead of 30 seconds. Nothing else closes the window, so exec() returns only if the countdown
  // itself answers.
  h.Timer1->setInterval(1);
  EXPECT_EQ(h.exec(), QDialog::Accepted);
  EXPECT_EQ(h.Resposta(), velbrak::TRespostaHibernar::Sim);
  EXPECT_EQ(h.LabelEm->text(), "0");
}

TEST(JanelaHibernar, NaoEFecharNaoHibernam) {
  struct {
    // Either the object name of the button to click, or "Enter" or "fechar", which the lambda
    // handles separately.
    const char* acao;
    velbrak::TRespostaHibernar esperada;
  } casos[] = {{"ButtonNao", velbrak::TRespostaHibernar::Nao},
               {"Enter", velbrak::TRespostaHibernar::Nao},  // the focus is on "Não"
               {"ButtonSim", velbrak::TRespostaHibernar::Sim},
               {"fechar", velbrak::TRespostaHibernar::Nenhuma}};
  for (const auto& c : casos) {
    TJanelaHibernar h;
    const std::string acao = c.acao;
    // Queued before exec() blocks and run once its modal loop starts. Capturing h by reference
    // holds because exec() returns before h leaves scope.
    QTimer::singleShot(0, &h, [&h, acao] {
      if (acao == "fechar") h.close();
      else if (acao == "Enter") QTest::keyClick(h.focusWidget(), Qt::Key_Return);
      else h.findChild<QPushButton*>(QString::fromStdString(acao))->click();
    });
    h.exec();
    // Closing leaves Nenhuma rather than Nao, so a caller must test for Sim to hibernate.
    EXPECT_EQ(h.Resposta(), c.esperada) << c.acao;
    // Still "30" because the answer comes before the first 1000 ms tick.
    EXPECT_EQ(h.LabelEm->text(), "30") << c.acao;
  }
}

TEST(JanelaHibernar, PerguntarHibernarSobreAJanela) {
  PastaTemp temp;
  TSessao s(temp / "programa");
  s.Abrir();
  TRespostas r;
  r.plano = {"ButtonSim"};
  EXPECT_TRUE(velbrak::janela::PerguntarHibernar(s.janela.get()));
  r.plano = {"ButtonNao"};
  EXPECT_FALSE(velbrak::janela::PerguntarHibernar(s.janela.get()));
  // The record of boxes seen accumulates over both questions, one entry for each call.
  ASSERT_EQ(r.vistas.size(), 2u);
  EXPECT_EQ(r.vistas[0].classe, "frmHibernar");
  EXPECT_EQ(r.vistas[0].titulo, "Salvora");
}
