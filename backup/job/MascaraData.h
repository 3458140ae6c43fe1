// The date-time picture of archive names (EditMascara): YY or YYYY year; M, MM month (minutes
// right after an hour letter), MMM, MMMM the month's short and full name; D, DD day, DDD, DDDD
// the weekday's short and full name; H, HH hour (24-hour clock); N, NN minutes; S, SS seconds;
// Z, ZZZ milliseconds; text in single or double quotes copied without the quotes (an unclosed
// quote runs to the end); any other character copied as it is. Letters in either case; names
// in Portuguese.
#pragma once

#include <optional>
#include <string>

namespace velbrak {

struct TDataHora {
  int Ano = 2000, Mes = 1, Dia = 1, Hora = 0, Minuto = 0, Segundo = 0, Milissegundo = 0;
};

TDataHora DataHoraAtual();  // local time

// nullopt when the picture cannot be formatted: an empty picture, five or more D (the
// locale's whole-date formats), or a date that does not exist.
std::optional<std::string> FormatarDataHora(const std::string& mascara, const TDataHora& quando);

}  // namespace velbrak
