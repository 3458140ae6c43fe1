// The countdown window offered at the end of a run when "Hibernar ao finalizar" is checked,
// without the window: its texts, the seconds left and the answer. The Qt window binds its
// label to LabelEm, calls Timer1Timer from a one-second timer and closes when Aberta() turns
// false; the console front-end counts down on the terminal (ContarHibernarConsole).
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "common/platform/plataforma.h"

namespace velbrak {

class TExecucao;

enum class TRespostaHibernar {
  Nenhuma,  // still open, or closed by its frame: no hibernation
  Sim,
  Nao
};

class TfrmHibernar {
 public:
  static constexpr const char* kCaption = "Salvora";
  static constexpr const char* kLabel1 = "Hibernar em?";
  static constexpr const char* kButtonSim = "Sim";
  static constexpr const char* kButtonNao = "Não";
  static constexpr int kLarguraCliente = 318;
  static constexpr int kAlturaCliente = 170;
  static constexpr int kAlturaFonteLabelEm = 32;  // pixels, centred across the window
  static constexpr bool kSempreNaFrente = true;   // centred over the main window
  // ButtonNao comes first in the tab order, so it has the focus when the window opens.
  static constexpr const char* kFocoInicial = "ButtonNao";
  static constexpr int kSegundos = 30;
  static constexpr uint32_t kIntervaloTimer = 1000;  // milliseconds between two Timer1Timer

  explicit TfrmHibernar(int segundos = kSegundos);

  std::string LabelEm;        // the seconds left
  bool Timer1Enabled = true;  // false once the window closed

  // One tick: LabelEm read as a whole number, less 1, shown again; at 0 or less ButtonSim is
  // pressed. Nothing once the window closed.
  void Timer1Timer();
  void ButtonSimClick();  // closes with Sim
  void ButtonNaoClick();  // closes with Não
  void FormClose();       // closed by its frame: neither answer
  bool Aberta() const { return aberta_; }
  TRespostaHibernar ModalResult() const { return resposta_; }

 private:
  void Fechar(TRespostaHibernar r);
  bool aberta_ = true;
  TRespostaHibernar resposta_ = TRespostaHibernar::Nenhuma;
};

// Waits up to the given milliseconds for a line of input (plataforma::LerLinhaComEspera).
using TLerLinhaComEspera = std::function<plataforma::TLeituraEntrada(uint32_t milissegundos, std::string& linha)>;

// The countdown on the console: shows "Hibernar em? N" on saida, one tick a second, and reads
// the answer from the standard input between ticks: "s" or "sim" answers Sim, "n", "não" or
// "nao" answers Não, any other line is ignored. With nobody answering (also when the input has
// ended, as in an unattended run) the countdown answers Sim at 0.
TRespostaHibernar ContarHibernarConsole(TfrmHibernar& frm, std::ostream& saida,
                                        const TLerLinhaComEspera& ler = plataforma::LerLinhaComEspera);
// The run's hook: the console countdown on the standard error; true for Sim.
bool PerguntarHibernarConsole(TExecucao& execucao);

}  // namespace velbrak
