// "&Agendar tarefa diária" from the window: the daily task's units in the test's own
// XDG_CONFIG_HOME and its schedule page. The user's service manager cannot be reached from a
// test, so its calls go to a stand-in that answers like it (enable and disable keep the
// timers.target.wants link).
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Auxiliar.h"
#include "backup/job/ArquivoJob.h"
#include "backup/system/AgendarTarefa.h"
#include "backup/system/TarefaDiaria.h"
#include "backup/system/UnidadeSystemd.h"
#include "gui/velbrak/JanelaAgendamento.h"

using namespace janela_teste;
using velbrak::janela::TJanelaAgendamento;

namespace {

// Stands in for systemctl only while the object lives: the constructor installs it and the
// destructor takes it away, so a test declares it before the session that schedules.
class GerenteDeServicos {
 public:
  // User units in the test's own folder, also when the tests run as root.
  GerenteDeServicos() {
    velbrak::DefinirEscopoUnidades(velbrak::TEscopoUnidades{false, velbrak::PastaUnidadesUsuario()});
    // The function keeps a pointer to this object, so it must not stay installed after the object
    // is gone.
    velbrak::DefinirExecutorSystemctl([this](const std::vector<std::string>& a) {
      chamadas.push_back(a);
      // Only a four-word call with enable or disable as its second word touches the link, and the
      // fourth word names the unit. Other calls are just recorded and answered with success.
      if (a.size() == 4 && (a[1] == "enable" || a[1] == "disable")) {
        const fs::path pasta = velbrak::PastaUnidadesUsuario();
        const fs::path ligacao = pasta / "timers.target.wants" / a[3];
        std::error_code ec;
        // The old link goes first for both verbs: create_symlink fails on an existing name, so
        // enabling twice would otherwise report an error. A link that is not there is no failure.
        fs::remove(ligacao, ec);
        if (a[1] == "enable") {
          fs::create_directories(ligacao.parent_path());
          fs::create_symlink(pasta / a[3], ligacao, ec);
        }
      }
      return velbrak::TRespostaSystemctl{0, ""};
    });
  }
  ~GerenteDeServicos() {
    velbrak::DefinirExecutorSystemctl({});
    velbrak::DefinirEscopoUnidades(std::nullopt);
  }
  std::vector<std::vector<std::string>> chamadas;
};

// The task "noite" gives velbrak-noite.timer in the user's unit folder.
fs::path Timer(const std::string& tarefa) {
  return fs::path(velbrak::PastaUnidadesUsuario()) / ("velbrak-" + tarefa + ".timer");
}

// Fills the schedule page as a user would, then leaves the answer to the plan.
void Preencher(QWidget* m, const QString& hora, const QString& dias, bool habilitada) {
  // The hook that calls this sees message boxes too; those are left untouched.
  auto* pagina = qobject_cast<TJanelaAgendamento*>(m);
  if (!pagina) return;
  pagina->EditHora->setText(hora);
  pagina->EditIntervalo->setText(dias);
  pagina->CheckBoxHabilitada->setChecked(habilitada);
}

}  // namespace

TEST(AgendarNaJanela, CriaATarefaEAbreAPaginaDeAgendamento) {
  PastaTemp temp;
  GerenteDeServicos gerente;
  const fs::path job = temp / "Meus Jobs" / "noite.vqx";
  fs::create_directories(job.parent_path());
  velbrak::TJob j;
  // The job is on disk before the session opens it, so the session starts unaltered and the save
  // question stays away.
  velbrak::SalvarArquivo(j, job.string());
  TSessao s(temp / "programa", {job.string()});
  TRespostas r;
  s.Abrir();
  ASSERT_FALSE(s.tn.Alterado);
  s.Controle<QCheckBox>("CheckBoxRestore")->setChecked(true);

  // The page is closed by the time the click returns, so its texts are copied out while it is
  // still open.
  std::string titulo, usuario, inicio, hora;
  r.aoVer = [&](QWidget* m) {
    auto* p = qobject_cast<TJanelaAgendamento*>(m);
    ASSERT_NE(p, nullptr);
    titulo = p->windowTitle().toStdString();
    usuario = p->LabelUsuario->text().toStdString();
    inicio = p->LabelInicio->text().toStdString();
    hora = p->EditHora->text().toStdString();
    EXPECT_EQ(p->focusWidget(), p->EditHora);
    Preencher(m, "03:30", "2", true);
  };
  // The plan has to be ready before the click, which returns only after the modal windows it
  // opened have been answered.
  r.plano = {"ButtonOK"};
  QTest::mouseClick(s.Controle<QPushButton>("ButtonAgendar"), Qt::LeftButton);
  ASSERT_EQ(r.vistas.size(), 1u);
  EXPECT_EQ(r.vistas[0].classe, "frmAgendamento");
  EXPECT_EQ(titulo, "Agendamento - noite");
  EXPECT_EQ(usuario, velbrak::UsuarioAtual());
  EXPECT_EQ(inicio.rfind("Desde ", 0), 0u);
  EXPECT_EQ(hora, "12:10");  // a new task starts at 12:10 of today
  const std::string timer = Ler(Timer("noite"));
  EXPECT_NE(timer.find("03:30"), std::string::npos) << timer;
  EXPECT_NE(timer.find("IntervaloDias=2"), std::string::npos) << timer;
  const std::string service = Ler(fs::path(velbrak::PastaUnidadesUsuario()) / "velbrak-noite.service");
  // The job's folder has a space in its name, so the path is looked for in its quoted form.
  EXPECT_NE(service.find(velbrak::CitarArgumentoSystemd(job.string())), std::string::npos) << service;
  EXPECT_NE(service.find("/auto"), std::string::npos);
  EXPECT_NE(service.find("/restore"), std::string::npos);

  // The second time the task exists: Cancel changes nothing; Yes opens the page again, and a
  // time that cannot be used is refused before the page closes.
  r.vistas.clear();
  // The old hook expects a schedule page and would fail on the question box that comes first now.
  r.aoVer = nullptr;
  r.plano = {"ButtonCancelar"};
  QTest::mouseClick(s.Controle<QPushButton>("ButtonAgendar"), Qt::LeftButton);
  ASSERT_EQ(r.vistas.size(), 1u);
  EXPECT_EQ(r.vistas[0].texto, "O agendamento \"noite\" já existe.\nDejeja altear?");
  EXPECT_EQ(Ler(Timer("noite")), timer);

  r.vistas.clear();
  // Counts showings of the page, not boxes. The order is question, page with 25:00, error box,
  // page again with 23:45, which makes four windows for the four answers.
  int paginas = 0;
  r.aoVer = [&](QWidget* m) {
    if (!qobject_cast<TJanelaAgendamento*>(m)) return;
    ++paginas;
    if (paginas == 1) Preencher(m, "25:00", "1", false);
    else Preencher(m, "23:45", "1", false);
  };
  r.plano = {"ButtonSim", "ButtonOK", "ButtonOK", "ButtonOK"};
  QTest::mouseClick(s.Controle<QPushButton>("ButtonAgendar"), Qt::LeftButton);
  ASSERT_EQ(r.vistas.size(), 4u);
  EXPECT_EQ(r.vistas[2].texto, "Hora inválida: \"25:00\" (use HH:MM, de 00:00 a 23:59).");
  EXPECT_EQ(r.vistas[2].icone, QMessageBox::Critical);
  EXPECT_EQ(r.vistas[3].classe, "frmAgendamento");
  EXPECT_NE(Ler(Timer("noite")).find("23:45"), std::string::npos);
  // symlink_status looks at the link itself, so even a link to a missing file would count as
  // existing. The first pass enabled the task; saving it unticked must have removed the link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(velbrak::PastaUnidadesUsuario()) /
                                             "timers.target.wants" / "velbrak-noite.timer")));
  velbrak::ApagarTarefa("noite");
}

TEST(AgendarNaJanela, JobAlteradoSemGravarNaoAgenda) {
  PastaTemp temp;
  GerenteDeServicos gerente;
  const fs::path job = temp / "tarde.vqx";
  TSessao s(temp / "programa", {job.string()});
  TRespostas r;
  s.Abrir();
  auto* mascara = s.Controle<QLineEdit>("EditMascara");
  mascara->setFocus();
  // Typed keys alter the job as a user's edit would, which leads to the save notice and then the
  // question answered with No.
  QTest::keyClicks(mascara, "SS");
  r.plano = {"ButtonOK", "ButtonNao"};
  QTest::mouseClick(s.Controle<QPushButton>("ButtonAgendar"), Qt::LeftButton);
  ASSERT_EQ(r.vistas.size(), 2u);
  EXPECT_EQ(r.vistas[0].texto, "É necessário Salvar antes de agendar.");
  EXPECT_EQ(r.vistas[1].texto, "Gravar Origem/Destino?\n" + job.string());
  // Refusing to save stops before any call to the service manager, not just before the timer is
  // written.
  EXPECT_TRUE(gerente.chamadas.empty());
  EXPECT_FALSE(fs::exists(Timer("tarde")));
  EXPECT_TRUE(s.tn.Alterado);
}

TEST(AgendarNaJanela, FalhaDoGerenteNaCaixaDeErro) {
  PastaTemp temp;
  velbrak::DefinirExecutorSystemctl([](const std::vector<std::string>&) {
    return velbrak::TRespostaSystemctl{1, "Failed to connect to bus: No medium found"};
  });
  const fs::path job = temp / "falha.vqx";
  velbrak::TJob j;
  velbrak::SalvarArquivo(j, job.string());
  TSessao s(temp / "programa", {job.string()});
  TRespostas r;
  s.Abrir();
  // With no plan, the error box gets its escape button.
  QTest::mouseClick(s.Controle<QPushButton>("ButtonAgendar"), Qt::LeftButton);
  // Taken out before the assertions, since a failing ASSERT leaves the test at once and would keep
  // the failing answer for later tests.
  velbrak::DefinirExecutorSystemctl({});
  ASSERT_EQ(r.vistas.size(), 1u);
  EXPECT_EQ(r.vistas[0].icone, QMessageBox::Critical);
  EXPECT_EQ(r.vistas[0].titulo, "velbrak");
  EXPECT_NE(r.vistas[0].texto.find("Failed to connect to bus"), std::string::npos) << r.vistas[0].texto;
  EXPECT_FALSE(fs::exists(Timer("falha")));
  EXPECT_TRUE(s.janela->isEnabled());
}
