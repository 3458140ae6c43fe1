// A run of the backup program, recorded in the job's history when it ends, however it ends,
// with the failure report mailed when the job asks for it.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "common/Interacao.h"

#include "backup/historico/Historico.h"
#include "backup/run/Execucao.h"

namespace velbrak::historico {

// The record of a run that ended (erro empty) or was stopped (erro its message), from what
// the run and its job know: entries, archives of this run with their size and the places that
// hold whole copies, failures, the summary line.
TRegistro RegistroDe(TExecucao& ex, int64_t inicio, int64_t fim, std::optional<TResultadoExecucao> resultado,
                     const std::string& erro);

// Whether the failure report goes out: an unattended run that did not succeed, of a job with
// CheckBoxAvisarFalha, a mail server and addresses.
// The summary that ends an unattended run on the console, line by line with its weight: every
// database entry, archive, destination, FTP and e-mail, the notices, the failures left, the
// "Backup Finalizado!" line, what stopped the run and what the exit status means.
std::vector<std::pair<nutil::TNivel, std::string>> LinhasResumo(const TJob& job, const TRegistro& r);

bool DeveAvisarFalha(const TJob& job, bool automatico, const TRegistro& r);
// Sends the report (no attachment) to the job's addresses, by the mail the run sends
// (TExecucao::AvisarPorEmail). A report that cannot be sent adds a line to r.Observacoes; it
// never throws.
void EnviarRelatorioFalha(TExecucao& ex, TRegistro& r);

// Runs ex.Executar() and records it: the record is appended to the job's history (and the
// failure report sent) before the result is returned or the run's stopping error raised
// again. A history that cannot be written is said on the status line; it never changes the
// run's result.
TResultadoExecucao ExecutarComHistorico(TExecucao& ex);

}  // namespace velbrak::historico
