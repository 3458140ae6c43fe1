/*
 * Runs a countdown that ends in yes, no or no answer, and drives it on a terminal. The class holds
 * only the seconds and the outcome, and its endings all pass through Encerrar.
 * ContarHibernarConsole supplies the clock: it waits for input no longer than the time left to the
 * next tick.
 */
#include "backup/system/ContagemHibernar.h"

#include <chrono>
#include <iostream>

#include "common/Texto.h"

namespace velbrak {

TContagemHibernar::TContagemHibernar(int segundos) : restantes_(segundos) {}

void TContagemHibernar::Encerrar(TRespostaHibernar r) {
  // The first ending wins: a later answer finds the count closed and changes nothing.
  if (!aberta_) return;
  aberta_ = false;
  resposta_ = r;
}

void TContagemHibernar::Contar() {
  if (!aberta_) return;
  --restantes_;
  if (restantes_ <= 0) ResponderSim();
}

void TContagemHibernar::ResponderSim() { Encerrar(TRespostaHibernar::Sim); }
void TContagemHibernar::ResponderNao() { Encerrar(TRespostaHibernar::Nao); }
void TContagemHibernar::Fechar() { Encerrar(TRespostaHibernar::Nenhuma); }

TRespostaHibernar ContarHibernarConsole(TContagemHibernar& contagem, std::ostream& saida,
                                        const TLerLinhaComEspera& ler) {
  using TRelogio = std::chrono::steady_clock;
  auto mostrar = [&] {
    saida << "\r" << TContagemHibernar::kPergunta << " " << contagem.Restantes()
          << "  [s = " << TContagemHibernar::kSim << ", n = " << TContagemHibernar::kNao << "] "
          << std::flush;
  };
  mostrar();
  auto proximo = TRelogio::now() + std::chrono::milliseconds(TContagemHibernar::kIntervaloMs);
  bool fim = false;
  while (contagem.Aberta()) {
    auto agora = TRelogio::now();
    if (agora >= proximo) {
      contagem.Contar();
      mostrar();
      // Counted from the planned instant, not from now, so small delays do not add up; after a
      // stall the overdue ticks follow without waiting.
      proximo += std::chrono::milliseconds(TContagemHibernar::kIntervaloMs);
      continue;
    }
    // Rounded up: 0.4 ms left waits 1 ms, where 0 would make the loop spin until the tick.
    auto resta = static_cast<uint32_t>(std::chrono::ceil<std::chrono::milliseconds>(proximo - agora).count());
    if (fim) {
      plataforma::Dormir(resta);
      continue;
    }
    std::string linha;
    switch (ler(resta, linha)) {
      case plataforma::TLeituraEntrada::Linha: {
        std::string r = nutil::Maiusculas(nutil::Aparar(linha));
        // The accented literal goes through the same Maiusculas as the input, so both sides get
        // the same treatment of "ã".
        if (r == "S" || r == "SIM") contagem.ResponderSim();
        else if (r == "N" || r == "NAO" || r == nutil::Maiusculas("não")) contagem.ResponderNao();
        break;
      }
      case plataforma::TLeituraEntrada::Nada:
        break;
      case plataforma::TLeituraEntrada::Fim:
        fim = true;  // nobody can answer any more: the countdown decides
        break;
    }
  }
  saida << "\n"
        << (contagem.Resposta() == TRespostaHibernar::Sim ? TContagemHibernar::kSim : TContagemHibernar::kNao)
        << std::endl;
  return contagem.Resposta();
}

bool PerguntarHibernarConsole(TExecucao& execucao) {
  (void)execucao;
  TContagemHibernar contagem;
  return ContarHibernarConsole(contagem, std::cerr) == TRespostaHibernar::Sim;
}

}  // namespace velbrak
