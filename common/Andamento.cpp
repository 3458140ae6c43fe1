/*
 * Turns byte counts and elapsed time into one progress line and hands it to the prompt seam. Each
 * report is built afresh from the total and start time fixed at construction, so callers pass the
 * bytes done so far, not an increment. The rate is therefore the average since the start.
 */
#include "common/Andamento.h"

#include <cmath>
#include <cstdio>

namespace nutil {

namespace {

struct TUnidade {
  const char* nome;
  double tamanho;
};

TUnidade UnidadeDe(int64_t bytes) {
  static const TUnidade kUnidades[] = {{"TB", 1e12}, {"GB", 1e9}, {"MB", 1e6}, {"kB", 1e3}};
  for (const auto& u : kUnidades)
    if (static_cast<double>(bytes) >= u.tamanho) return u;
  return {"B", 1};
}

// The number in the unit, with a decimal comma below 10.
std::string Numero(int64_t bytes, const TUnidade& u) {
  const double v = static_cast<double>(bytes) / u.tamanho;
  char buf[32];
  // From 9.95 one decimal would round up to "10,0": 9,940,000 bytes give "9,9 MB", 9,960,000 give
  // "10 MB". Zero stays "0".
  if (u.tamanho > 1 && v < 9.95 && bytes > 0) std::snprintf(buf, sizeof buf, "%.1f", v);
  else std::snprintf(buf, sizeof buf, "%.0f", v);
  std::string r = buf;
  for (auto& c : r)
    if (c == '.') c = ',';
  return r;
}

}  // namespace

std::string TextoBytes(int64_t bytes) {
  if (bytes < 0) bytes = 0;
  const TUnidade u = UnidadeDe(bytes);
  return Numero(bytes, u) + " " + u.nome;
}

std::string TextoAndamento(const std::string& oque, int64_t feito, int64_t total, double segundos) {
  if (feito < 0) feito = 0;
  std::string r = oque + ": ";
  if (total > 0) {
    // The total picks the unit for both numbers: 200 MB of 3.4 GB reads "0,2 de 3,4 GB".
    const TUnidade u = UnidadeDe(total);
    r += Numero(feito, u) + " de " + Numero(total, u) + " " + u.nome;
  } else {
    r += TextoBytes(feito);
  }
  // The time floor also keeps the division away from zero.
  if (segundos >= 0.5 && feito > 0)
    r += ", " + TextoBytes(static_cast<int64_t>(std::llround(static_cast<double>(feito) / segundos))) + "/s";
  return r;
}

TAndamento::TAndamento(TInteracao& io, std::string oque, int64_t total)
    : io_(io), oque_(std::move(oque)), total_(total), inicio_(std::chrono::steady_clock::now()) {}

void TAndamento::Avancar(int64_t feito) {
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio_).count();
  io_.Andamento(TextoAndamento(oque_, feito, total_, s), feito, total_);
}

}  // namespace nutil
