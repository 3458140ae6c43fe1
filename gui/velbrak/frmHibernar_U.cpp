/*
 * Asks whether to hibernate and reduces the outcome to a bool. The constructor builds the dialog
 * and starts a one-second timer; the number on the label is itself the countdown's state. When it
 * runs out, the tick clicks the Sim button, so a timeout and a real click share one path. Both
 * buttons record the answer, stop the timer and end the modal loop in which PerguntarHibernar
 * waits.
 */
#include "gui/velbrak/frmHibernar_U.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/velbrak/IconeVelbrak.h"

namespace velbrak::janela {

TfrmHibernar::TfrmHibernar(QWidget* dono) : QDialog(dono) {
  setObjectName("frmHibernar");
  setWindowTitle("Salvora");
  setWindowIcon(IconeVelbrak());
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFixedSize(kLargura, kAltura);

  Label1 = new QLabel(QString::fromUtf8("Hibernar em?"), this);
  Label1->setObjectName("Label1");
  LabelEm = new QLabel(QString::number(kSegundos), this);
  LabelEm->setObjectName("LabelEm");
  QFont grande = LabelEm->font();
  grande.setPixelSize(32);
  grande.setBold(true);
  LabelEm->setFont(grande);
  LabelEm->setAlignment(Qt::AlignCenter);

  // "Não" comes first in the tab order, so it has the focus when the window opens.
  ButtonNao = new QPushButton(QString::fromUtf8("Não"), this);
  ButtonNao->setObjectName("ButtonNao");
  ButtonSim = new QPushButton(QString::fromUtf8("Sim"), this);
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
    FResposta = TResposta::Sim;
    Timer1->stop();
    accept();
  });
  connect(ButtonNao, &QPushButton::clicked, this, [this] {
    FResposta = TResposta::Nao;
    Timer1->stop();
    reject();
  });

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  // The first tick comes a full second after the start, so the opening number stays visible for
  // that second.
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TfrmHibernar::Timer1Timer);
  Timer1->start();
  // As the default button, this one makes a plain Enter answer "Não".
  ButtonNao->setDefault(true);
  ButtonNao->setFocus(Qt::OtherFocusReason);
}

void TfrmHibernar::Timer1Timer() {
  // Reads the label back as a number: "30" becomes 29, and "1" becomes 0, which clicks Sim.
  const int resta = LabelEm->text().toInt() - 1;
  LabelEm->setText(QString::number(resta));
  if (resta <= 0) ButtonSim->click();
}

bool PerguntarHibernar(QWidget* dono) {
  if (dono) {
    dono->raise();
    dono->activateWindow();
  }
  TfrmHibernar janela(dono);
  janela.exec();
  // A window closed by its frame leaves Nenhuma, which counts as false just as Nao does.
  return janela.Resposta() == TfrmHibernar::TResposta::Sim;
}

}  // namespace velbrak::janela
