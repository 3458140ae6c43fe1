// Timing: a stopwatch and the elapsed-time text of the logs.
#pragma once

#include <cstdint>
#include <string>

namespace nutil {

struct TCronometro {
  int64_t Inicio = 0;
  int64_t Fim = 0;
  int64_t Decorrido = 0;  // microseconds, computed at the stop
};
void IniciarCronometro(TCronometro& c);
void PararCronometro(TCronometro& c);
std::string TextoTempo(int64_t Microssegundos);
std::string TextoCronometro(TCronometro& c);

}  // namespace nutil
