// gbak as a child of this process. gbak writes the report of a -y file in blocks of a few
// kilobytes but its output line by line: it runs without -y, and its output becomes its log here
// as it comes, and the progress line. The lines that are not its report (a loader's error) and
// its errors are kept as the call's output, which says why gbak failed where its log does not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/Cancelamento.h"
#include "common/Interacao.h"
#include "common/LinhasGuardadas.h"
#include "common/Marcadores.h"
#include "common/firebird/ProgressoGbak.h"
#include "common/platform/SemCopia.h"

namespace velbrak {

// What gbak's lines become as they come: the log, the kept output, the progress line.
class TSaidaGbak : private plataforma::TSemCopia {
 public:
  // interacao, when given, hears the progress line (Andamento); saida receives the kept lines,
  // CR LF between them, when the log is closed: the first and the last few KiB of them (a gbak
  // that prints without end costs no memory), each line at most a few hundred bytes.
  TSaidaGbak(nutil::TInteracao* interacao, nutil::TProgressoGbak progresso, std::string& saida);

  // Creates the log; false with ErroLog() when it cannot.
  bool AbrirLog(const std::string& log);
  // One line of gbak's output (without its line end).
  void Linha(const std::string& linha);
  // The progress line again (while gbak is quiet), or at the end of the work (fim).
  void MostrarLinha(bool fim = false);
  // Closes the log; false with ErroLog() when a line could not be written.
  bool FecharLog();
  // "Impossível gravar o log do gbak: " and the system's reason.
  std::string ErroLog() const;

 private:
  nutil::TInteracao* interacao_;
  nutil::TProgressoGbak progresso_;
  std::string& saida_;
  nutil::TLinhasGuardadas guardadas_{nutil::kInicioMensagem, nutil::kFimMensagem};
  nutil::TLogGbak log_;
};

// Runs gbak (ProgramaGbak) with these arguments, the password on its standard input, and waits
// for it; its exit code (-2 when it cannot start, 1 when its log cannot be made). log is the
// file its output is written into; saida receives the kept lines (see the file comment) and a
// log that could not be written. A stop ends gbak with calm (SIGTERM, SIGKILL after a grace):
// the program's order to end every child, or the run's cancel token (when given) seen at its
// next line.
int32_t ExecutarGbak(nutil::TConfig& config, const std::vector<std::string>& argumentos,
                     const std::string& senha, const std::string& log, const nutil::TProgressoGbak& progresso,
                     nutil::TInteracao& interacao, std::string& saida,
                     const nutil::TCancelamento* cancelamento = nullptr);

}  // namespace velbrak
