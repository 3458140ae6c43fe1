// Wildcard masks of file names and texts.
#pragma once

#include <string>
#include <vector>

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

// A list of masks read once, to match many names against it (a folder walk): the same answers as
// ConfereListaMascaras, without reading the list again for every name. One thread at a time.
class TListaMascaras {
 public:
  explicit TListaMascaras(const std::string& Mascaras, char Separador = ';', bool DiferenciarCaixa = false);
  bool Vazia() const { return mascaras_.empty(); }
  bool Confere(const std::string& Texto) const;

 private:
  struct TMascara {
    std::u32string caracteres;
    bool negar = false;
  };
  std::vector<TMascara> mascaras_;
  bool diferenciarCaixa_ = false;
  bool tudo_ = false;  // a plain "*" is in the list: every name matches
  mutable std::u32string texto_;
};

}  // namespace nutil
