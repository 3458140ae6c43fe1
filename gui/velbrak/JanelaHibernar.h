// The question at the end of a run whose job asks to hibernate: "Hibernar em?" with a countdown
// from 30 that answers "Sim" by itself when it reaches 0. The window shows the countdown model
// (velbrak::TContagemHibernar): its seconds in LabelEm, its one-second timer and its answer.
#pragma once

#include <QDialog>

#include "backup/system/ContagemHibernar.h"

class QLabel;
class QPushButton;
class QTimer;

namespace velbrak::janela {

class TJanelaHibernar : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kLargura = 318;  // client area, pixels
  static constexpr int kAltura = 170;
  static constexpr int kAlturaFonteSegundos = 32;  // pixels, centred across the window

  explicit TJanelaHibernar(QWidget* dono = nullptr);

  velbrak::TContagemHibernar& Modelo() { return FModelo; }
  // One tick of the countdown (the timer's event): the model counts, the label follows, and
  // the window closes when the model has its answer.
  void Timer1Timer();
  velbrak::TRespostaHibernar Resposta() const { return FModelo.Resposta(); }

  QLabel* Label1 = nullptr;
  QLabel* LabelEm = nullptr;
  QPushButton* ButtonSim = nullptr;
  QPushButton* ButtonNao = nullptr;
  QTimer* Timer1 = nullptr;

 protected:
  void closeEvent(QCloseEvent* evento) override;
  void reject() override;

 private:
  void Mostrar();
  velbrak::TContagemHibernar FModelo;
};

// Shows the window modally over dono (brought to the front first) and answers whether it ended
// with "Sim", by the button or by the countdown.
bool PerguntarHibernar(QWidget* dono);

}  // namespace velbrak::janela
