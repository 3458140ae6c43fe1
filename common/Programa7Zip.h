// The outside program 7-Zip (7z, 7zz or 7za), as the archiver and the archive reader find it,
// and the lines of its progress display.
#pragma once

#include <string>

namespace nutil {

// The 7-Zip program: DiretorioProgramFiles() + "/7-Zip/" + 7z, 7zz or 7za (a copy installed by
// hand), then 7z, 7zz or 7za on PATH (PATH unset: the usual system folders; relative entries
// are made absolute). "" when none is found.
std::string Localizar7Zip();

// A line of 7-Zip's progress display (-bsp1: "  45% 3 + file", "12M Scan", or the blanks that
// erase it), not a message of its own.
bool LinhaProgresso7Zip(const std::string& linha);
// The percentage of a progress line ("  45% 3 + file" gives 45); -1 for any other line.
int Porcentagem7Zip(const std::string& linha);

}  // namespace nutil
