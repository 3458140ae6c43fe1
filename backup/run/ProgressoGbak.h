// gbak's verbose output read as progress: the table whose data is being written and the
// records written so far, as the line "GBAK: base.fdb — tabela PEDIDO, 1.200.000 registros".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velbrak {

class TProgressoGbak {
 public:
  // base: the name shown for the database (its file name).
  // log: the file gbak writes its verbose output into (-y), followed by AcompanharLog.
  explicit TProgressoGbak(std::string base, std::string log = {})
      : base_(std::move(base)), log_(std::move(log)) {}
  // One line of gbak's output; the progress text when the line moved it on.
  std::optional<std::string> Linha(const std::string& linha);
  // Output as it is read, lines split anywhere; the progress text after the last complete line
  // that moved it on.
  std::optional<std::string> Receber(const std::string& pedaco);
  // What gbak added to its log since the last call, read as Receber does.
  std::optional<std::string> AcompanharLog();
  std::string Texto() const;
  const std::string& Tabela() const { return tabela_; }
  int64_t Registros() const { return registros_; }

 private:
  std::string base_;
  std::string tabela_;
  int64_t registros_ = 0;
  std::string pendente_;
  std::string log_;
  int64_t lidos_ = 0;  // bytes of the log read so far
};

// "1.200.000": thousands separated by full stops.
std::string NumeroComMilhares(int64_t n);

}  // namespace velbrak
