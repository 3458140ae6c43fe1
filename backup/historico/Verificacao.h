// What the history tells: the table of the last runs, the check made for monitoring (the
// monitoring plugins' exit convention) and the short failure report of one run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backup/historico/Historico.h"

namespace velbrak::historico {

// An age: "26h", "90m", "2d", "45s" or plain seconds ("3600"); a positive whole number and at
// most one unit letter. nullopt for anything else (zero, a sign, a fraction, another unit).
std::optional<int64_t> LerIdade(const std::string& texto);
inline constexpr const char* kIdadePadrao = "26h";  // a daily run, with room for a late one

// The monitoring plugins' states, as exit codes.
enum class TEstadoMonitor { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

struct TVerificacao {
  TEstadoMonitor Estado = TEstadoMonitor::Unknown;
  std::string Linha;  // "OK - ...", "WARNING - ...", "CRITICAL - ...", "UNKNOWN - ..."
};

// The check of the last run, at the time agora (seconds, UTC), records oldest first:
//   UNKNOWN   no run is recorded;
//   CRITICAL  the last run was stopped by an error, or it ended longer ago than idadeMaxima
//             (the daily timer stopped, or the machine was off);
//   WARNING   the last run went to its end but left failures;
//   OK        the last run succeeded within idadeMaxima.
// The line says why, when the last run ended and, when it was no success, when the last
// success was.
TVerificacao VerificarUltimo(const std::vector<TRegistro>& registros, int64_t agora, int64_t idadeMaxima);

// "3d 4h", "2h 05m", "4m 10s", "12s".
std::string TextoDuracao(int64_t segundos);
// "1,2 MB", "830 kB", "512 B" (decimal units).
std::string TextoTamanho(int64_t bytes);
// A time as local "2026-12-21 02:05:03".
std::string TextoLocal(int64_t segundos);

// The last runs as a short table, oldest first: when, how long, result, exit status,
// archives and their size.
std::string TabelaEstado(const std::vector<TRegistro>& registros);

// The plain-text report of a run that ended with failures or was stopped: the job, when, the
// result and exit status, what stopped it, each failure, each entry, each archive and the
// summary line. Never holds a password: entries are kept without theirs.
std::string AssuntoRelatorio(const TRegistro& r);
std::string TextoRelatorio(const TRegistro& r);

}  // namespace velbrak::historico
