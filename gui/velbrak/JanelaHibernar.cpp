/*
 * Runs the countdown dialog that decides whether the machine hibernates. The countdown model holds
 * the remaining seconds and the answer; the buttons and the timer only change the model and then
 * call Mostrar, which refreshes the label and ends the dialog once an answer exists. Escape and
 * the window frame take another path, closing the model without an answer. PerguntarHibernar wraps
 * this in one blocking call and reads the result from the model.
 */
#include "gui/velbrak/JanelaHibernar.h"

#include <QCloseEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/velbrak/IconeVelbrak.h"

namespace velbrak::janela {

using TModelo = velbrak::TContagemHibernar;

TJanelaHibernar::TJanelaHibernar(QWidget* dono) : QDialog(dono) {
  setObjectName("frmHibernar");
  setWindowTitle(QString::fromUtf8(TModelo::kTitulo));
  setWindowIcon(IconeVelbrak());
  setWindowFlag(Qt::WindowStaysOnTopHint, true);  // over the main window
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFixedSize(kLargura, kAltura);

  Label1 = new QLabel(QString::fromUtf8(TModelo::kPergunta), this);
  Label1->setObjectName("Label1");
  LabelEm = new QLabel(this);
  LabelEm->setObjectName("LabelEm");
  QFont grande = LabelEm->font();
  grande.setPixelSize(kAlturaFonteSegundos);
  grande.setBold(true);
  LabelEm->setFont(grande);
  LabelEm->setAlignment(Qt::AlignCenter);

  // "Não" comes first in the tab order, so it has the focus when the window opens.
  ButtonNao = new QPushButton(QString::fromUtf8(TModelo::kNao), this);
  ButtonNao->setObjectName("ButtonNao");
  ButtonSim = new QPushButton(QString::fromUtf8(TModelo::kSim), this);
  ButtonSim->setObjectName("ButtonSim");
  setTabOrder(ButtonNao, ButtonSim);

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(16, 12, 16, 14);
  v->addWidget(Label1);
  v->addWidget(LabelEm, 1);
  auto* botoes = new QHBoxLayout;
  botoes->addStretch(1);
  botoes->addWidget(ButtonSim);
  botoes->addWidget(ButtonNao);
  botoes->addStretch(1);
  v->addLayout(botoes);

  connect(ButtonSim, &QPushButton::clicked, this, [this] {
    FModelo.ResponderSim();
    Mostrar();
  });
  connect(ButtonNao, &QPushButton::clicked, this, [this] {
    FModelo.ResponderNao();
    Mostrar();
  });

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(static_cast<int>(TModelo::kIntervaloMs));
  connect(Timer1, &QTimer::timeout, this, &TJanelaHibernar::Timer1Timer);
  Timer1->start();
  // Enter in the freshly opened window therefore answers "Não".
  ButtonNao->setDefault(true);
  ButtonNao->setFocus(Qt::OtherFocusReason);
  // Comes last because Mostrar uses LabelEm and Timer1; it puts the starting number on screen
  // before the first tick.
  Mostrar();
}

void TJanelaHibernar::Mostrar() {
  LabelEm->setText(QString::number(FModelo.Restantes()));
  // While the model is open there is no answer yet, so a tick merely updates the number.
  if (FModelo.Aberta()) return;
  Timer1->stop();
  if (FModelo.Resposta() == velbrak::TRespostaHibernar::Sim) done(QDialog::Accepted);
  else done(QDialog::Rejected);
}

void TJanelaHibernar::Timer1Timer() {
  FModelo.Contar();
  Mostrar();
}

void TJanelaHibernar::reject() {
  // Escape or the frame: neither answer, unless one was given already.
  if (FModelo.Aberta()) FModelo.Fechar();
  Timer1->stop();
  QDialog::reject();
}

void TJanelaHibernar::closeEvent(QCloseEvent* evento) {
  // QDialog::closeEvent calls reject() on a visible dialog, so the model is closed here first and
  // the check in reject() then finds nothing left to do.
  if (FModelo.Aberta()) FModelo.Fechar();
  Timer1->stop();
  QDialog::closeEvent(evento);
}

bool PerguntarHibernar(QWidget* dono) {
  if (dono) {
    dono->raise();
    dono->activateWindow();
  }
  TJanelaHibernar janela(dono);
  janela.exec();
  // Closing by the frame leaves an answer other than Sim, so it counts as no.
  return janela.Resposta() == velbrak::TRespostaHibernar::Sim;
}

}  // namespace velbrak::janela
