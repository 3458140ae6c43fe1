// The date-time picture of archive names (EditMascara): YY or YYYY year; M, MM month (minutes
// right after an hour letter), MMM, MMMM the month's short and full name; D, DD day, DDD, DDDD
// the weekday's short and full name; H, HH hour (24-hour clock); N, NN minutes; S, SS seconds;
// Z, ZZZ milliseconds; text in single or double quotes copied without the quotes (an unclosed
// quote runs to the end); any other character copied as it is. Letters in either case; names
// in Portuguese.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velbrak {

struct TDataHora {
  int Ano = 2000, Mes = 1, Dia = 1, Hora = 0, Minuto = 0, Segundo = 0, Milissegundo = 0;
};

TDataHora DataHoraAtual();  // local time

// The names the picture gives; weekday 0 is Sunday.
inline constexpr std::array<const char*, 12> kMesesCurtos = {"jan", "fev", "mar", "abr", "mai", "jun",
                                                             "jul", "ago", "set", "out", "nov", "dez"};
inline constexpr std::array<const char*, 12> kMeses = {"janeiro",  "fevereiro", "março",    "abril",
                                                       "maio",     "junho",     "julho",    "agosto",
                                                       "setembro", "outubro",   "novembro", "dezembro"};
inline constexpr std::array<const char*, 7> kDiasCurtos = {"dom", "seg", "ter", "qua", "qui", "sex", "sáb"};
inline constexpr std::array<const char*, 7> kDias = {
    "domingo", "segunda-feira", "terça-feira", "quarta-feira", "quinta-feira", "sexta-feira", "sábado"};

// One piece of a picture: literal text (quoted text without its quotes, or a character that is
// no letter), or a run of n times one letter, letra in capitals ('N' for an M right after an
// hour letter) and texto the run as written.
struct TPedacoMascara {
  bool literal = false;
  std::string texto;
  char letra = 0;
  size_t n = 0;
};
std::vector<TPedacoMascara> PedacosMascara(const std::string& mascara);

// nullopt when the picture cannot be formatted: an empty picture, five or more D (the
// locale's whole-date formats), or a date that does not exist.
std::optional<std::string> FormatarDataHora(const std::string& mascara, const TDataHora& quando);

// Whether the picture's names can be file names: "" when they can (or the picture cannot be
// formatted at all: the run then takes the default one), otherwise why not (a "/" would make
// folders of the name, a control character or "." and ".." are no names).
std::string ProblemaDoNomeDaMascara(const std::string& mascara);
// Whether one formatted name can be an archive's file name.
bool NomeDeArquivoValido(const std::string& nome);

}  // namespace velbrak
