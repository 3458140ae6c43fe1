// The question at the end of a run whose job asks to hibernate: "Hibernar em?" with a countdown
// from 30 that answers "Sim" by itself when it reaches 0.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

namespace velbrak::janela {

class TfrmHibernar : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kLargura = 318;
  static constexpr int kAltura = 170;
  static constexpr int kSegundos = 30;

  enum class TResposta {
    Nenhuma,  // the window was closed by its frame: neither Yes nor No
    Sim,
    Nao
  };

  explicit TfrmHibernar(QWidget* dono = nullptr);

  // One tick of the countdown: the number shown goes down by one; at 0 "Sim" is pressed.
  void Timer1Timer();
  TResposta Resposta() const { return FResposta; }

  QLabel* Label1 = nullptr;
  QLabel* LabelEm = nullptr;
  QPushButton* ButtonSim = nullptr;
  QPushButton* ButtonNao = nullptr;
  QTimer* Timer1 = nullptr;

 private:
  TResposta FResposta = TResposta::Nenhuma;
};

// Shows the window modally over dono (the main window is brought to the front first) and
// answers whether it ended with "Sim", by the button or by the countdown.
bool PerguntarHibernar(QWidget* dono);

}  // namespace velbrak::janela
