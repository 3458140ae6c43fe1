// The progress of long work (an archive written, a copy, an upload, a mail): what is being
// done, how much of the total, and the rate, as one line in Portuguese number format.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/Interacao.h"

namespace nutil {

// "512 B", "12 kB", "3,4 MB", "1,2 GB": one decimal below 10 of the unit, none above.
std::string TextoBytes(int64_t bytes);
// "oque: 1,2 de 3,4 GB, 95 MB/s": done in the total's unit; without a total, the bytes done;
// the rate once there is a measurable time.
std::string TextoAndamento(const std::string& oque, int64_t feito, int64_t total, double segundos);

// Reports one piece of work through the prompt seam, its rate measured from its start. Work that
// fails before it moves shows no line of its own (its failure says it).
class TAndamento {
 public:
  TAndamento(TInteracao& io, std::string oque, int64_t total);
  void Avancar(int64_t feito);

 private:
  TInteracao& io_;
  std::string oque_;
  int64_t total_;
  std::chrono::steady_clock::time_point inicio_;
};

}  // namespace nutil
