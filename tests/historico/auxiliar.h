// What the history tests share: the real velbrak program run from the console with its own
// state folder, and records made directly.
#pragma once

#include <string>

#include "backup/historico/Historico.h"
#include "comuns_teste/shell.h"
#include "delivery/servicos.h"

namespace hist {

using namespace velbrak::historico;
using velbrak::TPasso;
namespace fs = std::filesystem;

using teste::Citar;
using teste::Saida;

// velbrak on the console (no display), or in its window on the offscreen platform, with its
// history under estado; resto is shell text. Its standard output and error come together.
inline Saida Velbrak(const fs::path& estado, const fs::path& job, const std::string& resto,
                     bool janela = false) {
  const std::string cmd = std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") +
                          (janela ? "QT_QPA_PLATFORM=offscreen" : "-u QT_QPA_PLATFORM") +
                          " XDG_STATE_HOME=" + Citar(estado.string()) + " " + Citar(VELBRAK) + " " +
                          Citar(job.string()) + " " + resto + " </dev/null";
  return teste::Rodar(cmd);
}

inline TRegistro Registro(TResultado resultado, int64_t fim, const std::string& falha = "") {
  TRegistro r;
  r.Inicio = fim - 30;
  r.Fim = fim;
  r.Resultado = resultado;
  r.Saida = SaidaDe(resultado);
  r.Trabalho = "/srv/jobs/diario.vqx";
  if (resultado == TResultado::Parada) r.Erro = falha;
  else if (!falha.empty()) r.Falhas.push_back({TPasso::Copiar, "x.zip", falha});
  r.Arquivos.push_back({"2612210200.zip", 2500000, {"/backup/"}});
  return r;
}

}  // namespace hist
