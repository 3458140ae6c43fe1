// Looking at what a folder holds after a step.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace teste {

// The names in a folder, sorted; none when it cannot be read.
inline std::vector<std::string> NomesNaPasta(const std::filesystem::path& pasta) {
  std::vector<std::string> r;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(pasta, ec))
    r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

}  // namespace teste
