// The countdown offered at the end of a run when "Hibernar ao finalizar" is checked: its texts,
// the seconds left and the answer. The Qt window shows Restantes(), calls Contar() once a
// second and closes when Aberta() turns false; the console front-end counts down on the
// terminal (ContarHibernarConsole).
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

class TContagemHibernar {
 public:
  static constexpr const char* kTitulo = "Salvora";
  static constexpr const char* kPergunta = "Hibernar em?";
  static constexpr const char* kSim = "Sim";
  static constexpr const char* kNao = "Não";
  static constexpr int kSegundos = 30;
  static constexpr uint32_t kIntervaloMs = 1000;  // one second between two ticks

  explicit TContagemHibernar(int segundos = kSegundos);

  int Restantes() const { return restantes_; }  // the seconds left
  // One second gone: one less; at 0 or less the countdown answers Sim. Nothing once it ended.
  void Contar();
  void ResponderSim();
  void ResponderNao();
  void Fechar();  // closed without an answer: neither Sim nor Não
  bool Aberta() const { return aberta_; }
  TRespostaHibernar Resposta() const { return resposta_; }

 private:
  void Encerrar(TRespostaHibernar r);
  int restantes_;
  bool aberta_ = true;
  TRespostaHibernar resposta_ = TRespostaHibernar::Nenhuma;
};

// Waits up to the given milliseconds for a line of input (plataforma::LerLinhaComEspera).
using TLerLinhaComEspera =
    std::function<plataforma::TLeituraEntrada(uint32_t milissegundos, std::string& linha)>;

// The countdown on the console: shows "Hibernar em? N" on saida, one tick a second, and reads
// the answer from the standard input between ticks: "s" or "sim" answers Sim, "n", "não" or
// "nao" answers Não, any other line is ignored. With nobody answering (also when the input has
// ended, as in an unattended run) the countdown answers Sim at 0.
TRespostaHibernar ContarHibernarConsole(TContagemHibernar& contagem, std::ostream& saida,
                                        const TLerLinhaComEspera& ler = plataforma::LerLinhaComEspera);
// The run's hook: the console countdown on the standard error; true for Sim.
bool PerguntarHibernarConsole(TExecucao& execucao);

}  // namespace velbrak
