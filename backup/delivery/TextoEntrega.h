// Small text services of the delivery steps (FTP upload and e-mail): reading the integer fields, memo text,
// the thousands-grouped byte count and hiding a password in a message before it is shown or kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velbrak::entrega {

// Reads an integer field the way the window reads its numeric fields: optional blanks, an
// optional sign, decimal digits (or "$" / "0x" and hexadecimal digits), 32 bits. nullopt when
// the text is no such number.
std::optional<int32_t> LerInteiro32(std::string_view texto);

// A memo's text as the window gives it: every line (CR LF, LF or CR end a line) followed by
// CR LF. An empty text has no line; a final line break does not start another line.
std::string TextoMemo(std::string_view texto);

// The thousands separator of the user's locale (LC_NUMERIC, LC_ALL, LANG), as UTF-8. The C
// locale's separator is ",".
std::string SeparadorMilharLocal();

// texto with every occurrence of segredo (as is, and percent-encoded as a URL would carry it)
// replaced by "****". An empty segredo changes nothing.
std::string OcultarSegredo(std::string texto, const std::string& segredo);

}  // namespace velbrak::entrega
