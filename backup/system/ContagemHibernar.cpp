#include "backup/system/ContagemHibernar.h"

#include <chrono>
#include <iostream>

#include "common/Texto.h"

namespace velbrak {

TfrmHibernar::TfrmHibernar(int segundos) : LabelEm(std::to_string(segundos)) {}

void TfrmHibernar::Fechar(TRespostaHibernar r) {
  if (!aberta_) return;
  aberta_ = false;
  Timer1Enabled = false;
  resposta_ = r;
}

void TfrmHibernar::Timer1Timer() {
  if (!aberta_ || !Timer1Enabled) return;
  int n = 0;
  try {
    n = std::stoi(LabelEm);
  } catch (...) {
    n = 0;
  }
  --n;
  LabelEm = std::to_string(n);
  if (n <= 0) ButtonSimClick();
}

void TfrmHibernar::ButtonSimClick() { Fechar(TRespostaHibernar::Sim); }
void TfrmHibernar::ButtonNaoClick() { Fechar(TRespostaHibernar::Nao); }
void TfrmHibernar::FormClose() { Fechar(TRespostaHibernar::Nenhuma); }

TRespostaHibernar ContarHibernarConsole(TfrmHibernar& frm, std::ostream& saida, const TLerLinhaComEspera& ler) {
  using Relogio = std::chrono::steady_clock;
  auto mostrar = [&] {
    saida << "\r" << TfrmHibernar::kLabel1 << " " << frm.LabelEm << "  [s = " << TfrmHibernar::kButtonSim
          << ", n = " << TfrmHibernar::kButtonNao << "] " << std::flush;
  };
  mostrar();
  auto proximo = Relogio::now() + std::chrono::milliseconds(TfrmHibernar::kIntervaloTimer);
  bool fim = false;
  while (frm.Aberta()) {
    auto agora = Relogio::now();
    if (agora >= proximo) {
      frm.Timer1Timer();
      mostrar();
      proximo += std::chrono::milliseconds(TfrmHibernar::kIntervaloTimer);
      continue;
    }
    auto resta = static_cast<uint32_t>(
        std::chrono::ceil<std::chrono::milliseconds>(proximo - agora).count());
    if (fim) {
      plataforma::Dormir(resta);
      continue;
    }
    std::string linha;
    switch (ler(resta, linha)) {
      case plataforma::TLeituraEntrada::Linha: {
        std::string r = nutil::Maiusculas(nutil::Aparar(linha));
        if (r == "S" || r == "SIM")
          frm.ButtonSimClick();
        else if (r == "N" || r == "NAO" || r == nutil::Maiusculas("não"))
          frm.ButtonNaoClick();
        break;
      }
      case plataforma::TLeituraEntrada::Nada:
        break;
      case plataforma::TLeituraEntrada::Fim:
        fim = true;  // nobody can answer any more: the countdown decides
        break;
    }
  }
  saida << "\n" << (frm.ModalResult() == TRespostaHibernar::Sim ? TfrmHibernar::kButtonSim : TfrmHibernar::kButtonNao)
        << std::endl;
  return frm.ModalResult();
}

bool PerguntarHibernarConsole(TExecucao& execucao) {
  (void)execucao;
  TfrmHibernar frm;
  return ContarHibernarConsole(frm, std::cerr) == TRespostaHibernar::Sim;
}

}  // namespace velbrak
