// The exit status of both programs and the one error a bad command line raises.
#pragma once

#include <stdexcept>

namespace nutil {

constexpr int kSaidaOk = 0;         // done
constexpr int kSaidaFalha = 1;      // stopped by an error
constexpr int kSaidaComFalhas = 2;  // ran to its end with failures left
constexpr int kSaidaUso = 64;       // a bad command line, as sysexits.h numbers it; nothing was done

// What an exit status means, in the words that end a run's report ("tudo concluído").
inline const char* SignificadoSaida(int saida) {
  switch (saida) {
    case kSaidaOk:
      return "tudo concluído";
    case kSaidaComFalhas:
      return "executou até o fim, mas com falhas";
    case kSaidaUso:
      return "linha de comando inválida";
    default:
      return "a execução parou por um erro";
  }
}

// A command line that cannot be used; the message says why. The front-end prints it with a
// hint to "--help" and exits with kSaidaUso.
class TErroUso : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace nutil
