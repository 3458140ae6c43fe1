// The schedule of a task: calendar expressions checked with systemd-analyze calendar (every
// day, and every N days across month ends), the timer's record read back, and the schedule
// page with its questions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>

#include "backup/system/Agendamento.h"
#include "common/Interacao.h"
#include "suporte/InteracaoRoteiro.h"
#include "system/auxiliar.h"

using namespace velbrak;
using namespace std::chrono;

namespace {

// Uses the date alone and drops the time. As a day count, the result can be moved across month and
// year ends: 30 January 2027 plus 3 days is 2 February.
sys_days Dias(const TDataHora& d) {
  return sys_days{year{d.Ano} / month{static_cast<unsigned>(d.Mes)} / day{static_cast<unsigned>(d.Dia)}};
}

// The way back from Dias, with a time of day added. A chrono month or day converts to unsigned,
// hence the two casts on the way to int.
TDataHora DataDe(sys_days d, int hora = 0, int minuto = 0) {
  year_month_day x{d};
  return TDataHora{static_cast<int>(x.year()), static_cast<int>(static_cast<unsigned>(x.month())),
                   static_cast<int>(static_cast<unsigned>(x.day())), hora, minuto};
}

// Zero-padded to ten characters, so that it compares equal to the date part of what systemd
// prints.
std::string Texto(sys_days d) {
  year_month_day x{d};
  char b[16];
  std::snprintf(b, sizeof b, "%04d-%02u-%02u", static_cast<int>(x.year()), static_cast<unsigned>(x.month()),
                static_cast<unsigned>(x.day()));
  return b;
}

// The moments systemd computes for the expressions ("YYYY-MM-DD HH:MM:SS", local time), sorted.
std::vector<std::string> Disparos(const std::vector<std::string>& expressoes, int iteracoes) {
  // The count applies to each expression separately, so several expressions can return more
  // moments in total than iteracoes.
  std::vector<std::string> args = {"calendar", "--iterations=" + std::to_string(iteracoes)};
  args.insert(args.end(), expressoes.begin(), expressoes.end());
  teste::Saida s = teste::Rodar("systemd-analyze", args);
  EXPECT_EQ(s.codigo, 0) << s.texto << s.erro;
  std::vector<std::string> r;
  // Leaves out the weekday before the date and the time zone after it.
  std::regex data(R"((\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}))");
  std::istringstream linhas(s.texto);
  for (std::string l; std::getline(linhas, l);) {
    // The first moment is labelled "Next elapse:" and later ones "Iter. #". Other lines must be
    // skipped because the echoed expression can itself look like a date and time. An expression
    // that has run out has no date to match and adds nothing.
    if (l.find("Next elapse:") == std::string::npos && l.find("Iter. #") == std::string::npos) continue;
    std::smatch m;
    if (std::regex_search(l, m, data)) r.push_back(m[1]);
  }
  // The tool answers one expression after another. The fixed-width text sorts in order of time,
  // and unique then needs equal moments side by side.
  std::sort(r.begin(), r.end());
  r.erase(std::unique(r.begin(), r.end()), r.end());
  return r;
}

bool TemAnalyze() { return teste::Tem("systemd-analyze"); }

}  // namespace

// IntervaloDias keeps its default here, and the expected result is the one daily expression, with
// no date in it.
TEST(Calendario, TodoDia) {
  TDataHora hoje = DataHoraAtual();
  TAgendamento a;
  a.Inicio = TDataHora{hoje.Ano, hoje.Mes, hoje.Dia, 12, 10};
  EXPECT_EQ(ExpressoesCalendario(a, hoje), std::vector<std::string>{"*-*-* 12:10:00"});
  a.Inicio = DataDe(Dias(hoje) - days{400}, 7, 5);  // an old start changes nothing
  EXPECT_EQ(ExpressoesCalendario(a, hoje), std::vector<std::string>{"*-*-* 07:05:00"});

  // The skip comes after the text checks, so those still run on a machine without systemd.
  if (!TemAnalyze()) GTEST_SKIP() << "systemd-analyze missing (package systemd)";
  teste::Saida s = teste::Rodar("systemd-analyze", {"calendar", "*-*-* 12:10:00"});
  EXPECT_NE(s.texto.find("Normalized form: *-*-* 12:10:00"), std::string::npos) << s.texto;
  auto d = Disparos({"*-*-* 12:10:00"}, 5);
  ASSERT_EQ(d.size(), 5u);
  for (size_t i = 0; i < d.size(); ++i) {
    // The date takes positions 0 to 9 and a space follows, so the time starts at 11.
    EXPECT_EQ(d[i].substr(11), "12:10:00");
    if (i > 0) {
      // Rebuilds the previous date from its text, so that "one day later" is worked out by the
      // calendar and holds when the five days cross a month end.
      TDataHora ant{std::stoi(d[i - 1].substr(0, 4)), std::stoi(d[i - 1].substr(5, 2)),
                    std::stoi(d[i - 1].substr(8, 2))};
      EXPECT_EQ(d[i].substr(0, 10), Texto(Dias(ant) + days{1}));
    }
  }
}

// Every N days from a start date, through month and year ends: the dates systemd computes are
// exactly start, start + N, start + 2N, ..., never one before the start.
TEST(Calendario, ACadaNDiasAtravessaOsMeses) {
  // Every check below needs the tool, so the skip comes first here.
  if (!TemAnalyze()) GTEST_SKIP() << "systemd-analyze missing (package systemd)";
  const TDataHora hoje = DataHoraAtual();
  struct Caso {
    int deslocamento;  // start, in days from today
    int n;
  };
  // Starts ahead, today and in the past. With {-10, 3} the runs fall on days -10, -7, -4, -1 and
  // 2, so the first one left is in two days. {3, 1} is daily but may not run before its start, and
  // {-40, 45} has a gap longer than a month, which leaves some months without a run.
  for (Caso c : {Caso{25, 3}, Caso{-10, 3}, Caso{3, 1}, Caso{0, 7}, Caso{-40, 45}, Caso{60, 2}}) {
    TAgendamento a;
    a.Inicio = DataDe(Dias(hoje) + days{c.deslocamento}, 23, 59);
    a.IntervaloDias = c.n;
    auto expressoes = ExpressoesCalendario(a, hoje);
    ASSERT_FALSE(expressoes.empty());
    auto d = Disparos(expressoes, 40);

    std::vector<std::string> esperado;
    // Walks from the start in whole intervals up to the first run that is not before today, which
    // keeps the phase of the original start.
    sys_days x = Dias(a.Inicio);
    while (x < Dias(hoje)) x += days{c.n};
    // Sixty dates leave more than the thirty compared, also after today's is dropped below.
    for (; esperado.size() < 60; x += days{c.n}) esperado.push_back(Texto(x) + " 23:59:00");
    // Today's run may already be over.
    if (!d.empty() && !esperado.empty() && d.front() != esperado.front()) esperado.erase(esperado.begin());
    // Checked before the resize, which would fill a shorter list with empty strings.
    ASSERT_GE(d.size(), 30u) << c.deslocamento << "/" << c.n;
    esperado.resize(30);
    d.resize(30);
    EXPECT_EQ(d, esperado) << "start " << c.deslocamento << " days, every " << c.n << " days";
  }
}

// Today is passed in as a fixed date, so the expected text depends neither on the clock nor on
// systemd.
TEST(Calendario, UmaLinhaPorMesDesdeOPrimeiroDisparo) {
  TAgendamento a;
  a.Inicio = TDataHora{2027, 1, 30, 12, 10};
  a.IntervaloDias = 3;
  auto e = ExpressoesCalendario(a, TDataHora{2026, 12, 20});
  // With a run every 3 days each month has at least one, so no month is left out of the count.
  ASSERT_EQ(e.size(), static_cast<size_t>(kMesesCalendario));
  EXPECT_EQ(e[0], "2027-01-30 12:10:00");  // one run in January: no repetition past the 31st
  // 30 January plus 3 days is 2 February. From there the runs go 2, 5, ... 26, and the next is 1
  // March.
  EXPECT_EQ(e[1], "2027-02-02/3 12:10:00");
  EXPECT_EQ(e[2], "2027-03-01/3 12:10:00");  // 2027 is no leap year
  // A start in the past: from the first run that is not before today.
  a.Inicio = TDataHora{2026, 12, 1, 8, 0};
  e = ExpressoesCalendario(a, TDataHora{2026, 12, 20});
  // The runs from 1 December are 1, 4, 7, ... 19, 22. The 19th is before today, so the line starts
  // at 22; after 31 December comes 3 January.
  EXPECT_EQ(e[0], "2026-12-22/3 08:00:00");
  EXPECT_EQ(e[1], "2027-01-03/3 08:00:00");
}

TEST(Timer, RegistroVoltaDoArquivo) {
  TAgendamento a;
  a.Inicio = TDataHora{2026, 12, 20, 7, 45};
  a.IntervaloDias = 4;
  const std::string t = TextoTimer(a, "backup 100% corvane", TDataHora{2026, 12, 20});
  // A percent sign starts a specifier in a unit file, so it is written doubled; DescricaoUnidade
  // below turns it back into one.
  EXPECT_NE(t.find("Description=backup 100%% corvane\n"), std::string::npos);
  EXPECT_NE(t.find("\nOnCalendar=2026-12-20/4 07:45:00\n"), std::string::npos);
  EXPECT_NE(t.find("\n[Install]\nWantedBy=timers.target\n"), std::string::npos);
  // A run missed while the machine was off is made up when it starts.
  EXPECT_NE(t.find("\nPersistent=true\n"), std::string::npos) << t;
  EXPECT_EQ(DescricaoUnidade(t), "backup 100% corvane");
  // The fallback moment differs from the record in year, month, day, hour and minute, so a value
  // not read from the text would show.
  TAgendamento b = LerAgendamentoTimer(t, TDataHora{2000, 1, 1, 12, 10});
  EXPECT_EQ(b.Inicio.Ano, 2026);
  EXPECT_EQ(b.Inicio.Mes, 12);
  EXPECT_EQ(b.Inicio.Dia, 20);
  EXPECT_EQ(b.Inicio.Hora, 7);
  EXPECT_EQ(b.Inicio.Minuto, 45);
  EXPECT_EQ(b.IntervaloDias, 4);

  // A timer edited by hand without the record: its daily time, from the given day.
  b = LerAgendamentoTimer("[Timer]\nOnCalendar=*-*-* 06:30:00\n", TDataHora{2026, 5, 6, 12, 10});
  // The day comes from the given moment, the time from OnCalendar.
  EXPECT_EQ(b.Inicio.Dia, 6);
  EXPECT_EQ(b.Inicio.Hora, 6);
  EXPECT_EQ(b.Inicio.Minuto, 30);
  EXPECT_EQ(b.IntervaloDias, 1);
  b = LerAgendamentoTimer("[X-Velbrak]\nInicio=2026-02-30 25:00\nIntervaloDias=0\n",
                          TDataHora{2026, 5, 6, 12, 10});
  // 30 February, hour 25 and an interval of 0 are not accepted: the given moment stands and the
  // interval becomes 1.
  EXPECT_EQ(b.Inicio.Mes, 5);
  EXPECT_EQ(b.Inicio.Hora, 12);
  EXPECT_EQ(b.IntervaloDias, 1);
}

TEST(PaginaAgendamento, CamposECriticas) {
  TAgendamento a;
  a.Inicio = TDataHora{2026, 12, 20, 12, 10};
  TPaginaAgendamento p("noite", a, "maria");
  EXPECT_EQ(p.Caption, "Agendamento - noite");
  EXPECT_EQ(p.EditHora, "12:10");
  EXPECT_EQ(p.EditIntervalo, "1");
  EXPECT_EQ(p.LabelInicio, "Desde 20/12/2026");
  EXPECT_TRUE(p.CheckBoxHabilitada);
  struct Caso {
    const char* hora;
    bool boa;
  };
  // An hour may have one digit and spaces may surround the time, but minutes need two digits. An
  // empty error text means the value is accepted.
  for (Caso c : {Caso{"7:05", true}, Caso{" 23:59 ", true}, Caso{"00:00", true}, Caso{"24:00", false},
                 Caso{"12:60", false}, Caso{"12", false}, Caso{"12:1", false}, Caso{"a:bc", false},
                 Caso{"", false}, Caso{"-1:10", false}}) {
    p.EditHora = c.hora;
    EXPECT_EQ(p.ErroHora().empty(), c.boa) << c.hora;
  }
  // The loop left "-1:10" in the field. A good time goes back in, so that the interval alone
  // decides whether there is a result.
  p.EditHora = "06:00";
  // The interval runs from 1 to 365, and text after the number is refused.
  for (auto [texto, boa] : {std::pair{"1", true}, std::pair{"365", true}, std::pair{"366", false},
                            std::pair{"0", false}, std::pair{"-2", false}, std::pair{"3 dias", false}}) {
    p.EditIntervalo = texto;
    EXPECT_EQ(p.ErroIntervalo().empty(), boa) << texto;
    EXPECT_EQ(p.Resultado().has_value(), boa) << texto;
  }
  p.EditIntervalo = "9";
  p.CheckBoxHabilitada = false;
  auto r = p.Resultado();
  ASSERT_TRUE(r);
  // The time comes from the field, while the day stays that of the schedule the page was given. An
  // unchecked box still gives a result.
  EXPECT_EQ(r->Inicio.Hora, 6);
  EXPECT_EQ(r->Inicio.Dia, 20);
  EXPECT_EQ(r->IntervaloDias, 9);
  EXPECT_FALSE(r->Habilitada);
}

TEST(PaginaAgendamento, PerguntasRepetemAteServir) {
  TAgendamento a;
  a.Inicio = TDataHora{2026, 12, 20, 12, 10};
  TPaginaAgendamento p("noite", a, "maria");
  nutil::TInteracaoRoteiro ui;
  // Answers are used up in order, a refused one followed by a good one for each of the three
  // questions.
  ui.respostasTexto = {"25:00", "07:30", "0", "3", "talvez", "n"};
  ASSERT_TRUE(PerguntarAgendamento(ui, p));
  EXPECT_EQ(p.EditHora, "07:30");
  EXPECT_EQ(p.EditIntervalo, "3");
  EXPECT_FALSE(p.CheckBoxHabilitada);
  EXPECT_EQ(ui.Contar("Erro: Hora inválida: \"25:00\""), 1);
  EXPECT_EQ(ui.Contar("Erro: Intervalo inválido: \"0\""), 1);
  EXPECT_EQ(ui.Contar("Erro: Responda s (sim) ou n (não)."), 1);
  EXPECT_EQ(ui.transcricao.front(), "Texto: Hora de início (HH:MM) [12:10] -> 25:00");

  // Cancelled half-way: the page stays as it was given.
  TPaginaAgendamento q("noite", a, "maria");
  nutil::TInteracaoRoteiro ui2;
  // One answer for three questions: the second finds none left, which counts as a cancel. The
  // accepted 08:00 must not reach the page either.
  ui2.respostasTexto = {"08:00"};
  EXPECT_FALSE(PerguntarAgendamento(ui2, q));
  EXPECT_EQ(q.EditHora, "12:10");
}
