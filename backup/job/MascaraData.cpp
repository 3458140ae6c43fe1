/*
 * Turns a date-time picture into an archive name in two steps: PedacosMascara cuts the picture
 * into literals and letter runs, then FormatarDataHora writes each piece from a TDataHora. Quotes
 * and the minutes-after-hour rule are settled in the cutting, which needs no date.
 * ProblemaDoNomeDaMascara puts two sample dates through the same formatter and hands the results
 * to NomeDeArquivoValido, so a picture is judged by names it really gives. No state is kept
 * between calls.
 */
#include "backup/job/MascaraData.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "common/platform/plataforma.h"

namespace velbrak {

namespace {

std::string Numero(int v, int digitos) {
  // The width is a minimum, padded with zeros: 7 in two digits is "07", while 12 in one digit
  // stays "12". Sixteen bytes hold any 32-bit value.
  char b[16];
  std::snprintf(b, sizeof b, "%0*d", digitos, v);
  return b;
}

char Maiuscula(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// 0 is Sunday.
std::optional<unsigned> DiaDaSemana(const TDataHora& q) {
  using namespace std::chrono;
  year_month_day d{year{q.Ano}, month{static_cast<unsigned>(q.Mes)}, day{static_cast<unsigned>(q.Dia)}};
  // A date such as 30 February stops here; converted to sys_days it would give the weekday of some
  // other day.
  if (!d.ok()) return std::nullopt;
  return weekday{sys_days{d}}.c_encoding();
}

}  // namespace

TDataHora DataHoraAtual() {
  auto agora = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(agora);
  const std::tm lt = plataforma::HoraLocal(t).value_or(std::tm{});
  // Taken from the same clock reading as the seconds, so the two cannot belong to different
  // instants.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(agora.time_since_epoch()).count() % 1000;
  TDataHora d;
  d.Ano = lt.tm_year + 1900;
  d.Mes = lt.tm_mon + 1;
  d.Dia = lt.tm_mday;
  d.Hora = lt.tm_hour;
  d.Minuto = lt.tm_min;
  d.Segundo = lt.tm_sec;
  d.Milissegundo = static_cast<int>(ms < 0 ? ms + 1000 : ms);
  return d;
}

std::vector<TPedacoMascara> PedacosMascara(const std::string& mascara) {
  std::vector<TPedacoMascara> r;
  // Literals leave it alone, so "HH:MM" and "HH'h'MM" both end in minutes. An unquoted letter
  // replaces it: in "HHxMM" the MM is the month.
  char ultimaLetra = 0;  // the last picture letter, for "M right after an hour letter"
  size_t i = 0;
  while (i < mascara.size()) {
    char c = mascara[i];
    if (c == '\'' || c == '"') {
      // An unclosed quote runs to the end of the picture.
      size_t f = mascara.find(c, i + 1);
      if (f == std::string::npos) f = mascara.size();
      r.push_back({true, mascara.substr(i + 1, f - i - 1)});
      i = f + 1;
      continue;
    }
    char L = Maiuscula(c);
    if (L < 'A' || L > 'Z') {
      r.push_back({true, std::string(1, c)});
      ++i;
      continue;
    }
    size_t n = 1;
    while (i + n < mascara.size() && Maiuscula(mascara[i + n]) == L) ++n;
    // The N is what ultimaLetra then keeps, so in "HHMM-MM" the first MM is minutes and the second
    // the month.
    if (L == 'M' && ultimaLetra == 'H') L = 'N';
    ultimaLetra = L;
    r.push_back({false, mascara.substr(i, n), L, n});
    i += n;
  }
  return r;
}

std::optional<std::string> FormatarDataHora(const std::string& mascara, const TDataHora& q) {
  if (mascara.empty()) return std::nullopt;
  std::string r;
  for (const TPedacoMascara& p : PedacosMascara(mascara)) {
    if (p.literal) {
      r += p.texto;
      continue;
    }
    const size_t n = p.n;
    switch (p.letra) {
      case 'Y':
        r += n <= 2 ? Numero(q.Ano % 100, 2) : Numero(q.Ano, 4);
        break;
      case 'M':
        // Checked before the month indexes the name tables.
        if (q.Mes < 1 || q.Mes > 12) return std::nullopt;
        if (n <= 2) r += Numero(q.Mes, static_cast<int>(n));
        else r += n == 3 ? kMesesCurtos[q.Mes - 1] : kMeses[q.Mes - 1];
        break;
      case 'D':
        if (n <= 2) {
          r += Numero(q.Dia, static_cast<int>(n));
        } else if (n <= 4) {
          auto dia = DiaDaSemana(q);
          if (!dia) return std::nullopt;
          r += n == 3 ? kDiasCurtos[*dia] : kDias[*dia];
        } else {
          return std::nullopt;  // the locale's whole-date formats are not part of the language
        }
        break;
      case 'H':
      case 'N':
      case 'S':
        r += Numero(p.letra == 'H' ? q.Hora : p.letra == 'N' ? q.Minuto : q.Segundo, n >= 2 ? 2 : 1);
        break;
      case 'Z':
        r += Numero(q.Milissegundo, n >= 2 ? 3 : 1);
        break;
      default:
        // A letter with no meaning stays as written, so "Backup" needs no quotes.
        r += p.texto;
    }
  }
  return r;
}

bool NomeDeArquivoValido(const std::string& nome) {
  if (nome.empty() || nome == "." || nome == "..") return false;
  // Read as unsigned so that the UTF-8 bytes of "março", 0x80 and above, do not pass for negative
  // values below 0x20.
  for (unsigned char c : nome)
    if (c == '/' || c < 0x20 || c == 0x7F) return false;
  return true;
}

std::string ProblemaDoNomeDaMascara(const std::string& mascara) {
  for (unsigned char c : mascara) {
    if (c == '/') return "um \"/\" faria pastas do nome do arquivo";
    if (c < 0x20 || c == 0x7F) return "um caractere de controle não cabe num nome de arquivo";
  }
  // Every letter's widest text and its narrowest: neither may be "." or "..".
  for (const TDataHora& q : {TDataHora{2021, 9, 8, 15, 30, 0, 0}, TDataHora{2000, 1, 1, 0, 0, 0, 0}}) {
    const auto nome = FormatarDataHora(mascara, q);
    if (nome && !NomeDeArquivoValido(*nome)) return "\"" + *nome + "\" não é um nome de arquivo";
  }
  return {};
}

}  // namespace velbrak
