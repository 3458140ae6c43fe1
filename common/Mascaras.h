// Wildcard masks of file names and texts.
#pragma once

#include <string>

namespace nutil {

// "*" any run, "?" one character (a character of the UTF-8 text, not a byte), ">" first negates
// the whole mask; case-insensitive unless DiferenciarCaixa (both sides through Maiusculas).
// Never fails and stays linear in practice on any input.
bool ConfereMascara(const std::string& Texto, const std::string& Mascara, bool DiferenciarCaixa = false);
bool ConfereListaMascaras(const std::string& Texto, const std::string& Mascaras, char Separador = ';',
                          bool DiferenciarCaixa = false);
// As the system's directory search reads a mask: no ">" negation.
bool ConfereMascaraSemNegacao(const std::string& Texto, const std::string& Mascara,
                              bool DiferenciarCaixa = false);

}  // namespace nutil
