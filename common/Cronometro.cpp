// Timing: a stopwatch and the elapsed-time text of the logs.
#include "common/Cronometro.h"

#include <cmath>
#include <cstdio>

#include "common/platform/plataforma.h"

namespace nutil {

void IniciarCronometro(TCronometro& c) { c.Inicio = plataforma::ContadorAltaResolucao(); }

void PararCronometro(TCronometro& c) {
  c.Fim = plataforma::ContadorAltaResolucao();
  long double porMicro = static_cast<long double>(plataforma::FrequenciaAltaResolucao()) / 1000000.0L;
  c.Decorrido = static_cast<int64_t>(std::nearbyintl(static_cast<long double>(c.Fim - c.Inicio) / porMicro));
}

std::string TextoTempo(int64_t Microssegundos) {
  // The absolute value of the most negative int64 does not fit; it is as far as any clock goes.
  uint64_t v = Microssegundos < 0 ? static_cast<uint64_t>(-(Microssegundos + 1)) + 1
                                  : static_cast<uint64_t>(Microssegundos);
  const uint64_t unidades = v / 800000;  // whole units of 0.8 s decide the digits
  long double raiz = std::sqrt(static_cast<long double>(unidades));
  uint64_t n = static_cast<uint64_t>(std::nearbyintl(raiz));
  if (n > 8) n = 8;
  uint64_t horas = v / 3600000000ULL;
  uint64_t resto = v % 3600000000ULL;
  uint64_t minutos = resto / 60000000ULL;
  resto %= 60000000ULL;
  uint64_t segundos = resto / 1000000ULL;
  resto %= 1000000ULL;
  uint64_t milis = resto / 1000ULL;
  uint64_t micros = resto % 1000ULL;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%02llu:%02llu:%02llu,%03llu.%03llu", static_cast<unsigned long long>(horas),
                static_cast<unsigned long long>(minutos), static_cast<unsigned long long>(segundos),
                static_cast<unsigned long long>(milis), static_cast<unsigned long long>(micros));
  std::string s = buf;
  for (size_t k = 0; k < n && k < s.size(); ++k) s[s.size() - 1 - k] = '#';
  if (Microssegundos < 0) s.insert(s.begin(), '-');
  return s;
}

std::string TextoCronometro(TCronometro& c) {
  PararCronometro(c);
  return TextoTempo(c.Decorrido);
}

}  // namespace nutil
