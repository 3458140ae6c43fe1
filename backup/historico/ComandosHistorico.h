// The console commands of the history: "--estado" and "--verificar-ultimo".
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace velbrak::historico {

inline constexpr size_t kLinhasEstado = 10;

// Prints the job's last runs as a table on saida, the history file's name first. 0, or 1
// (message on erro) when the history cannot be read.
int ComandoEstado(const std::string& arquivoJob, std::ostream& saida, std::ostream& erro);

// Prints the one line of the check of the last run on saida and returns the monitoring
// plugins' code: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN (also when the history cannot be read
// or is no regular file). See VerificarUltimo.
int ComandoVerificarUltimo(const std::string& arquivoJob, int64_t idadeMaxima, std::ostream& saida);

// The check's answer to a bad command line (a bad --max-idade among them): its one UNKNOWN
// line for the standard output, with exit code 3.
std::string LinhaUsoDaVerificacao(const std::string& mensagem);

}  // namespace velbrak::historico
