// The window's sessions of these tests run the real backup run, with the window's steps.
#pragma once

#include "Auxiliar.h"
#include "backup/run/Execucao.h"
#include "gui/velbrak/AplicacaoVelbrak.h"

namespace janela_teste {

// "&Iniciar" then starts a TExecucao with every step the window plugs in.
inline void RodarComPassosDaJanela(TSessao& s) {
  s.tn.Executar = [&s](velbrak::TSessaoBackup& tn) {
    velbrak::TExecucao ex(tn, velbrak::janela::PassosDaJanela(*s.janela));
    ex.Executar();
  };
}

}  // namespace janela_teste
