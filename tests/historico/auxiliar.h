// What the history tests share: the real velbrak program run from the console with its own
// state folder, and records made directly.
#pragma once

#include <sys/wait.h>
#include <cstdio>
#include <string>

#include "backup/historico/Historico.h"
#include "delivery/servicos.h"

namespace hist {

using namespace velbrak::historico;
namespace fs = std::filesystem;

inline std::string Citar(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

struct Saida {
  int codigo = -1;
  std::string texto;  // standard output and error together
};

// velbrak on the console (no display), or in its window on the offscreen platform, with its
// history under estado; resto is shell text.
inline Saida Velbrak(const fs::path& estado, const fs::path& job, const std::string& resto,
                     bool janela = false) {
  const std::string cmd = std::string("env -u DISPLAY -u WAYLAND_DISPLAY ") +
                          (janela ? "QT_QPA_PLATFORM=offscreen" : "-u QT_QPA_PLATFORM") +
                          " XDG_STATE_HOME=" + Citar(estado.string()) + " " + Citar(VELBRAK) + " " +
                          Citar(job.string()) + " " + resto + " </dev/null 2>&1";
  Saida s;
  FILE* f = ::popen(cmd.c_str(), "r");
  if (!f) return s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.texto.append(buf, n);
  const int st = ::pclose(f);
  s.codigo = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return s;
}

inline TRegistro Registro(TResultado resultado, int64_t fim, const std::string& falha = "") {
  TRegistro r;
  r.Inicio = fim - 30;
  r.Fim = fim;
  r.Resultado = resultado;
  r.Saida = SaidaDe(resultado);
  r.Trabalho = "/srv/jobs/diario.vqx";
  if (resultado == TResultado::Parada) r.Erro = falha;
  else if (!falha.empty()) r.Falhas.push_back({"Copiar", "x.zip", falha});
  r.Arquivos.push_back({"2612210200.zip", 2500000, {"/backup/"}});
  return r;
}

}  // namespace hist
