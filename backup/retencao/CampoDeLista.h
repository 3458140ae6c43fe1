// A field of the job's lists (a name, an address, a date) as a line of their files holds it:
// "%", tab, CR and LF written as "%" and two upper-case hex digits, so that tabs part the
// fields and one entry stays one line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velbrak::retencao {

std::string EscaparCampo(const std::string& texto);
// nullopt for a "%" that two hex digits do not follow.
std::optional<std::string> DesescaparCampo(const std::string& texto);
// A whole decimal number (optional "-"), nothing else around it.
std::optional<int64_t> NumeroDoCampo(const std::string& texto);

}  // namespace velbrak::retencao
