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

// What the check knows besides the history's lines.
struct TSituacao {
  bool EmCurso = false;               // a run of the job holds its lock now
  std::optional<int64_t> NaoGravado;  // when a run could not write its record (its mark)
};

// The check of the last run, at the time agora (seconds, UTC), the history's last lines oldest
// first. By the last line:
//   UNKNOWN   no run is recorded; a run could not write its record (NaoGravado: its outcome is
//             not known); the last run ends (or began) after agora ("relógio": the clock was
//             set back; a negative age is never fresh);
//   WARNING   the last line is no record ("histórico danificado", the line named: cut, not
//             JSON, an unknown result); a run still going after idadeMaxima ("em execução
//             há ..."); the last run went to its end with failures, or one of its backups is
//             "backup não testado";
//   CRITICAL  a start with no end whose run is gone ("execução interrompida": killed, a power
//             loss); the last run was stopped by an error; every database entry of it failed;
//             it ended longer ago than idadeMaxima (the timer stopped, the machine was off);
//   OK        the last run succeeded within idadeMaxima (a run going on within the age adds
//             "em execução desde ..." to the line of the run before it).
// The line is one line (no line break, no "|" of its own) and says why: the first line of a
// failure that gives a reason (gbak's error line, the copy's system error), never a bare
// heading. After " | " the performance data of the last run that ended:
// "idade=Ns;MAX;MAX duracao=Ns tamanho=NB falhas=N" (MAX: idadeMaxima in seconds).
TVerificacao VerificarUltimo(const std::vector<TLinhaLida>& linhas, int64_t agora, int64_t idadeMaxima,
                             const TSituacao& situacao = {});
TVerificacao VerificarUltimo(const std::vector<TRegistro>& registros, int64_t agora, int64_t idadeMaxima);

// The line of a failure text that says why: a line with gbak's or a tool's "ERROR:", else the
// first line that is no heading ("Backup:"), no exit code ("Error cod: 1") and no connection
// text; line ends stripped, at most 200 characters.
std::string MotivoDe(const std::string& texto);
// A text for the check's line: line breaks as blanks, every "|" as "¦".
std::string Limpo(const std::string& texto);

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
