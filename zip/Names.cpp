// Stored names, DOS time and volume names.
#include "zipw.h"

#include <cstdio>

namespace zipw {

// Packs local time with the date in the upper 16 bits and the time in the lower. 2024-03-15
// 10:30:45 gives date 44<<9|3<<5|15 = 22639 and time 10<<11|30<<5|22 = 21462; seconds are halved,
// so an odd one is rounded down.
std::uint32_t dosDateTime(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr || tm.tm_year < 80) return (1u << 5 | 1u) << 16;  // 1980-01-01
  // The year has 7 bits, and 207 - 80 = 127 is the last value that fits.
  if (tm.tm_year > 207) tm = std::tm{59, 59, 23, 31, 11, 207};                          // 2107-12-31
  std::uint32_t date = static_cast<std::uint32_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
  std::uint32_t time = static_cast<std::uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  return date << 16 | time;
}

std::string storedName(const std::filesystem::path& file, const std::filesystem::path& base) {
  std::filesystem::path rel = file.lexically_normal();
  if (!base.empty()) {
    auto r = rel.lexically_relative(base.lexically_normal());
    // A file outside the base keeps its own path.
    if (!r.empty() && *r.begin() != "..") rel = r;
  }
  std::string out;
  for (const auto& part : rel.relative_path()) {
    auto s = part.string();
    // So ../a is stored as a, and a path made only of such parts gives an empty name.
    if (s.empty() || s == "." || s == ".." || s == "/") continue;
    if (!out.empty()) out += '/';
    out += s;
  }
  return out;
}

std::filesystem::path volumeName(const std::filesystem::path& archive, unsigned number) {
  std::string ext = archive.extension().string();  // ".zip"
  std::string head = ext.size() >= 2 ? ext.substr(0, 2) : ".z";
  char num[16];
  // At least two digits: 1 gives X.z01, 100 gives X.z100.
  std::snprintf(num, sizeof num, "%02u", number);
  auto p = archive;
  p.replace_extension(head + num);
  return p;
}

void Result::merge(const Result& other) {
  if (other.grade > grade) grade = other.grade;
  if (!other.message.empty()) {
    if (!message.empty()) message += '\n';
    message += other.message;
  }
}

}  // namespace zipw
