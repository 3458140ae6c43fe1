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

using Modelo = velbrak::TfrmHibernar;

TfrmHibernar::TfrmHibernar(QWidget* dono) : QDialog(dono) {
  setObjectName("frmHibernar");
  setWindowTitle(QString::fromUtf8(Modelo::kCaption));
  setWindowIcon(IconeVelbrak());
  setWindowFlag(Qt::WindowStaysOnTopHint, Modelo::kSempreNaFrente);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setFixedSize(kLargura, kAltura);

  Label1 = new QLabel(QString::fromUtf8(Modelo::kLabel1), this);
  Label1->setObjectName("Label1");
  LabelEm = new QLabel(this);
  LabelEm->setObjectName("LabelEm");
  QFont grande = LabelEm->font();
  grande.setPixelSize(Modelo::kAlturaFonteLabelEm);
  grande.setBold(true);
  LabelEm->setFont(grande);
  LabelEm->setAlignment(Qt::AlignCenter);

  // "Não" comes first in the tab order, so it has the focus when the window opens.
  ButtonNao = new QPushButton(QString::fromUtf8(Modelo::kButtonNao), this);
  ButtonNao->setObjectName("ButtonNao");
  ButtonSim = new QPushButton(QString::fromUtf8(Modelo::kButtonSim), this);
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
    FModelo.ButtonSimClick();
    Mostrar();
  });
  connect(ButtonNao, &QPushButton::clicked, this, [this] {
    FModelo.ButtonNaoClick();
    Mostrar();
  });

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(static_cast<int>(Modelo::kIntervaloTimer));
  connect(Timer1, &QTimer::timeout, this, &TfrmHibernar::Timer1Timer);
  Timer1->start();
  ButtonNao->setDefault(true);
  ButtonNao->setFocus(Qt::OtherFocusReason);
  Mostrar();
}

void TfrmHibernar::Mostrar() {
  LabelEm->setText(QString::fromStdString(FModelo.LabelEm));
  if (FModelo.Aberta()) return;
  Timer1->stop();
  if (FModelo.ModalResult() == velbrak::TRespostaHibernar::Sim)
    done(QDialog::Accepted);
  else
    done(QDialog::Rejected);
}

void TfrmHibernar::Timer1Timer() {
  FModelo.Timer1Timer();
  Mostrar();
}

void TfrmHibernar::reject() {
  // Escape or the frame: neither answer, unless one was given already.
  if (FModelo.Aberta()) FModelo.FormClose();
  Timer1->stop();
  QDialog::reject();
}

void TfrmHibernar::closeEvent(QCloseEvent* evento) {
  if (FModelo.Aberta()) FModelo.FormClose();
  Timer1->stop();
  QDialog::closeEvent(evento);
}

bool PerguntarHibernar(QWidget* dono) {
  if (dono) {
    dono->raise();
    dono->activateWindow();
  }
  TfrmHibernar janela(dono);
  janela.exec();
  return janela.Resposta() == velbrak::TRespostaHibernar::Sim;
}

}  // namespace velbrak::janela
