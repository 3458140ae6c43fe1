/*
 * Turns a repeating task's schedule into the text of systemd timer and service units, reads it
 * back, and lets a user edit it. ExpressoesCalendario supplies the OnCalendar lines that
 * TextoTimer writes, and TextoTimer also stores the start and interval in plain form, because the
 * monthly expressions don't show the cycle directly. LerAgendamentoTimer prefers that stored form
 * and falls back to a daily calendar line. For editing, a TPaginaAgendamento holds the fields as
 * text; PerguntarAgendamento fills them and Resultado converts them once both checks pass. Nothing
 * here touches the disk or systemd: the functions only take and return values, apart from the
 * prompts.
 */
#include "backup/system/Agendamento.h"

#include <chrono>
#include <cstdio>
#include <functional>

#include "backup/system/UnidadeSystemd.h"
#include "common/Caminhos.h"
#include "common/Texto.h"

namespace velbrak {

namespace {

using std::chrono::sys_days;
using std::chrono::year_month_day;

// Doesn't validate: a date such as 31 February gives a value whose ok() is false, so text read
// from outside must be tested with ok() before use.
year_month_day Data(const TDataHora& d) {
  return year_month_day{std::chrono::year{d.Ano}, std::chrono::month{static_cast<unsigned>(d.Mes)},
                        std::chrono::day{static_cast<unsigned>(d.Dia)}};
}

// Unused trailing arguments are passed as zeros, which printf ignores when the format has fewer
// conversions. Output beyond 95 characters would be cut, not overflow.
std::string Formatar(const char* formato, int a, int b = 0, int c = 0, int d = 0, int e = 0, int f = 0) {
  char buf[96];
  std::snprintf(buf, sizeof buf, formato, a, b, c, d, e, f);
  return buf;
}

// The lines of a unit's text, each with the section it lies in.
template <class F>
void PercorrerUnidade(const std::string& texto, F&& f) {
  std::string secao;
  size_t i = 0;
  // The <= lets a last line without a line break be read too: i then becomes size + 1 and ends the
  // loop. A text that ends in a line break gives one extra empty line, which is skipped.
  while (i <= texto.size()) {
    size_t fim = texto.find('\n', i);
    if (fim == std::string::npos) fim = texto.size();
    std::string linha = nutil::Aparar(std::string_view(texto).substr(i, fim - i));
    i = fim + 1;
    if (linha.empty() || linha[0] == '#' || linha[0] == ';') continue;
    if (linha.front() == '[' && linha.back() == ']') {
      secao = linha.substr(1, linha.size() - 2);
      continue;
    }
    // Splits at the first "=", so a value may itself contain "=".
    size_t igual = linha.find('=');
    if (igual == std::string::npos) continue;
    f(secao, nutil::Aparar(std::string_view(linha).substr(0, igual)),
      nutil::Aparar(std::string_view(linha).substr(igual + 1)));
  }
}

// Accepts 0 as well, so callers check the lower bound. The limit of nine digits keeps the value at
// or below 999999999, which fits an int, so stoi cannot throw. valor is untouched on failure.
bool LerInteiroPositivo(const std::string& texto, int& valor) {
  std::string t = nutil::Aparar(texto);
  if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos) return false;
  valor = std::stoi(t);
  return true;
}

}  // namespace

bool LerHora(const std::string& texto, int& hora, int& minuto) {
  std::string t = nutil::Aparar(texto);
  size_t dp = t.find(':');
  // One or two digits for the hour and exactly two for the minute: "7:05" passes, "7:5" and ":30"
  // don't. hora and minuto are written only after every check has passed.
  if (dp == std::string::npos || dp == 0 || dp > 2 || t.size() - dp - 1 != 2) return false;
  std::string h = t.substr(0, dp), m = t.substr(dp + 1);
  if (h.find_first_not_of("0123456789") != std::string::npos ||
      m.find_first_not_of("0123456789") != std::string::npos)
    return false;
  int hh = std::stoi(h), mm = std::stoi(m);
  if (hh > 23 || mm > 59) return false;
  hora = hh;
  minuto = mm;
  return true;
}

std::string TextoHora(int hora, int minuto) { return Formatar("%02d:%02d", hora, minuto); }

std::vector<std::string> ExpressoesCalendario(const TAgendamento& a, const TDataHora& hoje) {
  const std::string hora = Formatar("%02d:%02d:00", a.Inicio.Hora, a.Inicio.Minuto);
  const int n = a.IntervaloDias < 1 ? 1 : a.IntervaloDias;
  const sys_days inicio{Data(a.Inicio)}, dia{Data(hoje)};
  // A daily task whose start is still ahead doesn't take this shortcut, since "*-*-*" would also
  // run before the start; it gets the monthly values below.
  if (n == 1 && inicio <= dia) return {"*-*-* " + hora};

  // The first run that is not before today.
  sys_days primeiro = inicio;
  if (primeiro < dia) {
    auto atraso = (dia - primeiro).count();
    // Rounds the days elapsed up to a whole number of cycles. With n = 3, a start on 1 January and
    // today 9 January, atraso is 8, (8 + 2) / 3 * 3 = 9, so the first run is 10 January.
    primeiro += std::chrono::days{(atraso + n - 1) / n * n};
  }
  std::vector<std::string> r;
  const year_month_day ymd{primeiro};
  std::chrono::year_month mes{ymd.year(), ymd.month()};
  for (int k = 0; k < kMesesCalendario; ++k, mes += std::chrono::months{1}) {
    sys_days comeco{mes / std::chrono::day{1}};
    sys_days fim{mes / std::chrono::last};
    if (comeco < primeiro) comeco = primeiro;
    // Finds the first day of the cycle in this month, counted from primeiro so the rhythm carries
    // over month ends. With primeiro 10 January and n = 3, 1 February is 22 days on, resto is 1,
    // and adding 2 gives 3 February.
    auto resto = (comeco - primeiro).count() % n;
    sys_days d = comeco + std::chrono::days{resto == 0 ? 0 : n - resto};
    // With an interval longer than the month, the cycle can step over it entirely; that month gets
    // no value.
    if (d > fim) continue;
    year_month_day x{d};
    std::string data = Formatar("%04d-%02d-%02d", static_cast<int>(x.year()),
                                static_cast<int>(static_cast<unsigned>(x.month())),
                                static_cast<int>(static_cast<unsigned>(x.day())));
    // systemd refuses a repetition that reaches past the month's last day ("2027-01-30/3"):
    // a month with a single run gets the plain date.
    if (d + std::chrono::days{n} <= fim) data += "/" + std::to_string(n);
    r.push_back(data + " " + hora);
  }
  return r;
}

std::string TextoTimer(const TAgendamento& a, const std::string& comentario, const TDataHora& hoje) {
  std::string t = "[Unit]\nDescription=" + ValorSystemd(comentario) + "\n\n[Timer]\n";
  // Several OnCalendar lines in one timer add up, so the unit fires on every listed month's runs.
  for (const auto& e : ExpressoesCalendario(a, hoje)) t += "OnCalendar=" + e + "\n";
  // A run missed while the machine was off is made up when it starts again.
  t += "Persistent=true\n";
  t += "\n[Install]\nWantedBy=timers.target\n\n[X-Velbrak]\n";
  t += Formatar("Inicio=%04d-%02d-%02d %02d:%02d\n", a.Inicio.Ano, a.Inicio.Mes, a.Inicio.Dia, a.Inicio.Hora,
                a.Inicio.Minuto);
  t += "IntervaloDias=" + std::to_string(a.IntervaloDias) + "\n";
  return t;
}

std::string TextoService(const std::string& comentario, const std::string& pastaTrabalho,
                         const std::string& programa, const std::vector<std::string>& argumentos,
                         const std::string& unidadeFalha) {
  std::string t = "[Unit]\nDescription=" + ValorSystemd(comentario) + "\n";
  if (!unidadeFalha.empty()) t += "OnFailure=" + unidadeFalha + "\n";
  t += "\n[Service]\nType=oneshot\n";
  t += "WorkingDirectory=" + ValorSystemd(nutil::IncluirDelimitador(pastaTrabalho)) + "\n";
  t += "ExecStart=" + CitarProgramaSystemd(programa);
  for (const auto& a : argumentos) t += " " + CitarArgumentoSystemd(a);
  t += "\n";
  return t;
}

TAgendamento LerAgendamentoTimer(const std::string& texto, const TDataHora& padrao) {
  TAgendamento a;
  a.Inicio = padrao;
  a.Inicio.Segundo = 0;
  a.Inicio.Milissegundo = 0;
  // Once the stored Inicio is read, later calendar lines are ignored. If OnCalendar comes first,
  // as TextoTimer writes it, it sets only the time, and Inicio then replaces the whole start.
  bool temInicio = false;
  PercorrerUnidade(texto, [&](const std::string& secao, const std::string& chave, const std::string& valor) {
    if (secao == "X-Velbrak" && chave == "Inicio") {
      int ano, mes, dia, hora, minuto;
      // Catches anything after the minutes: sscanf then returns 6 instead of 5 and the value is
      // refused.
      char sobra;
      // The widths bound every field, so no number can overflow; the values are checked below.
      // NOLINTNEXTLINE(cert-err34-c)
      if (std::sscanf(valor.c_str(), "%4d-%2d-%2d %2d:%2d%c", &ano, &mes, &dia, &hora, &minuto, &sobra) ==
              5 &&
          Data(TDataHora{ano, mes, dia}).ok() && hora >= 0 && hora <= 23 && minuto >= 0 && minuto <= 59) {
        a.Inicio = TDataHora{ano, mes, dia, hora, minuto};
        temInicio = true;
      }
    } else if (secao == "X-Velbrak" && chave == "IntervaloDias") {
      int n;
      if (LerInteiroPositivo(valor, n) && n >= 1 && n <= kIntervaloMaximoDias) a.IntervaloDias = n;
    } else if (secao == "Timer" && chave == "OnCalendar" && !temInicio && valor.rfind("*-*-* ", 0) == 0) {
      std::string h = valor.substr(6);
      // Cuts "08:30:00" to "08:30" for LerHora. Other seconds stay in place, so LerHora refuses
      // the text and padrao's time remains.
      if (h.size() == 8 && h.compare(5, 3, ":00") == 0) h.resize(5);
      int hora, minuto;
      if (LerHora(h, hora, minuto)) {
        a.Inicio.Hora = hora;
        a.Inicio.Minuto = minuto;
      }
    }
  });
  return a;
}

std::string DescricaoUnidade(const std::string& texto) {
  std::string r;
  bool achou = false;
  PercorrerUnidade(texto, [&](const std::string& secao, const std::string& chave, const std::string& valor) {
    // The first Description wins; later ones are ignored.
    if (!achou && secao == "Unit" && chave == "Description") {
      r = nutil::SubstituirTodos(valor, "%%", "%");
      achou = true;
    }
  });
  return r;
}

TPaginaAgendamento::TPaginaAgendamento(const std::string& nomeTarefa, const TAgendamento& atual,
                                       const std::string& usuario)
    : Caption(std::string(kCaption) + " - " + nomeTarefa),
      NomeTarefa(nomeTarefa),
      Usuario(usuario),
      LabelInicio(Formatar("Desde %02d/%02d/%04d", atual.Inicio.Dia, atual.Inicio.Mes, atual.Inicio.Ano)),
      EditHora(TextoHora(atual.Inicio.Hora, atual.Inicio.Minuto)),
      EditIntervalo(std::to_string(atual.IntervaloDias)),
      CheckBoxHabilitada(atual.Habilitada),
      original_(atual) {}

std::string TPaginaAgendamento::ErroHora() const {
  int h, m;
  if (LerHora(EditHora, h, m)) return {};
  return "Hora inválida: \"" + EditHora + "\" (use HH:MM, de 00:00 a 23:59).";
}

std::string TPaginaAgendamento::ErroIntervalo() const {
  int n;
  if (LerInteiroPositivo(EditIntervalo, n) && n >= 1 && n <= kIntervaloMaximoDias) return {};
  return "Intervalo inválido: \"" + EditIntervalo + "\" (de 1 a " + std::to_string(kIntervaloMaximoDias) +
         " dias).";
}

std::optional<TAgendamento> TPaginaAgendamento::Resultado() const {
  if (!ErroHora().empty() || !ErroIntervalo().empty()) return std::nullopt;
  // Starts from the original so that what the page doesn't edit, such as the start date, survives.
  TAgendamento a = original_;
  // The return values can be ignored because ErroHora and ErroIntervalo have just accepted the
  // same texts.
  LerHora(EditHora, a.Inicio.Hora, a.Inicio.Minuto);
  LerInteiroPositivo(EditIntervalo, a.IntervaloDias);
  a.Habilitada = CheckBoxHabilitada;
  return a;
}

namespace {

// Asks for one field of the page until its check passes: after a wrong answer, the check's
// error and the question again with the field as it was. false when the question is cancelled.
bool PerguntarCampo(nutil::TInteracao& interacao, const char* pergunta, std::string& campo,
                    const std::string& antes, const std::function<std::string()>& erroDoCampo) {
  for (;;) {
    auto r = interacao.PerguntarTexto(pergunta, campo);
    if (!r) return false;
    // campo refers to the page field that erroDoCampo reads, so the answer must be stored before
    // the check runs.
    campo = nutil::Aparar(*r);
    const std::string erro = erroDoCampo();
    if (erro.empty()) return true;
    interacao.Erro(erro);
    campo = antes;
  }
}

}  // namespace

bool PerguntarAgendamento(nutil::TInteracao& interacao, TPaginaAgendamento& pagina) {
  // Edits a copy and assigns it back only after the last answer, so cancelling at any question
  // discards the earlier ones too.
  TPaginaAgendamento p = pagina;
  if (!PerguntarCampo(interacao, TPaginaAgendamento::kLabelHora, p.EditHora, pagina.EditHora,
                      [&p] { return p.ErroHora(); }))
    return false;
  if (!PerguntarCampo(interacao, TPaginaAgendamento::kLabelIntervalo, p.EditIntervalo, pagina.EditIntervalo,
                      [&p] { return p.ErroIntervalo(); }))
    return false;
  for (;;) {
    auto r = interacao.PerguntarTexto(std::string(TPaginaAgendamento::kCheckBoxHabilitada) + " (s/n)",
                                      p.CheckBoxHabilitada ? "s" : "n");
    if (!r) return false;
    std::string s = nutil::MaiusculasAscii(nutil::Aparar(*r));
    if (s == "S" || s == "SIM") {
      p.CheckBoxHabilitada = true;
      break;
    }
    // Upper-casing covers ASCII only and leaves the "ã" as typed, hence the separate caseless
    // comparison for "não". An empty answer matches neither choice and is asked again.
    if (s == "N" || s == "NAO" || nutil::IguaisSemCaixa(s, "não")) {
      p.CheckBoxHabilitada = false;
      break;
    }
    interacao.Erro("Responda s (sim) ou n (não).");
  }
  pagina = p;
  return true;
}

}  // namespace velbrak
