// Renders the windows of velbrak into PNG files for the documentation:
//   velbrak_capturas PASTA
// writes PASTA/velbrak-janela.png, velbrak-hibernar.png, velbrak-agendar.png and
// velbrak-icone.png. Runs on the offscreen platform unless another one is asked for
// (docs/capturas-velbrak.sh draws on a virtual X display).
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTabWidget>
#include <QTimer>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Offscreen.h"
#include "backup/job/ArquivoJob.h"
#include "backup/job/SessaoBackup.h"
#include "backup/run/Execucao.h"
#include "common/Cronometro.h"
#include "gui/velbrak/IconeVelbrak.h"
#include "gui/velbrak/InteracaoJanelaBackup.h"
#include "gui/velbrak/JanelaAgendamento.h"
#include "gui/velbrak/JanelaBackup.h"
#include "gui/velbrak/JanelaHibernar.h"

namespace fs = std::filesystem;

namespace {

// The offscreen platform draws no window frame: a plain title bar with the window's icon and
// caption goes above the grabbed client area, so the pictures show the captions too.
QImage ComBarraDeTitulo(QWidget& w) {
  const QPixmap cliente = w.grab();
  const int barra = 26;
  QImage img(cliente.width() + 2, cliente.height() + barra + 1, QImage::Format_ARGB32_Premultiplied);
  img.fill(QColor("#3c4a5a"));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.drawImage(QRect(6, (barra - 16) / 2, 16, 16), velbrak::janela::DesenharIconeVelbrak(32));
  QFont f = w.font();
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRect(28, 0, img.width() - 34, barra), Qt::AlignVCenter | Qt::AlignLeft, w.windowTitle());
  p.drawPixmap(1, barra, cliente);
  return img;
}

bool Gravar(QWidget& w, const QString& arquivo) {
  w.show();
  QApplication::processEvents();
  const QImage imagem = ComBarraDeTitulo(w);
  if (!imagem.save(arquivo, "PNG")) {
    std::fprintf(stderr, "velbrak_capturas: não foi possível gravar %s\n", arquivo.toLocal8Bit().constData());
    return false;
  }
  std::printf("%s\n", arquivo.toLocal8Bit().constData());
  return true;
}

// A job such as a site would keep.
velbrak::TJob JobDeExemplo() {
  velbrak::TJob job;
  velbrak::TEntradaBase local;
  local.Servidor = "";
  local.Porta = "";
  local.Banco = "/opt/mirvato/Dados/CORVANE.FDB";
  local.OcultarSenha();
  velbrak::TEntradaBase remoto;
  remoto.Servidor = "servidor";
  remoto.Porta = "3050";
  remoto.Banco = "/srv/firebird/financeiro.fdb";
  remoto.OcultarSenha();
  job.Bases = {local, remoto};
  job.LinhasComando = "pg_dump -f /opt/mirvato/Backup/agenda.sql agenda";
  job.PastasOrigem = "/opt/mirvato/Usuario/\r\n_Usuario\r\n/opt/mirvato/Fotos/\r\n_Fotos;fotos da empresa";
  job.MascarasExclusao = "*.tmp\r\n*Temp*";
  job.PastasDestino = "/opt/mirvato/Backup/\r\n/mnt/usb/Backup/";
  job.SenhaCompactacao = "segredo";
  job.RestaurarAposBackup = true;
  job.HostEmail = "smtp.exemplo.com.br";
  job.Destinatarios = "suporte@exemplo.com.br";
  job.UsuarioEmail = "backup";
  job.SenhaEmail = "senha";
  job.TamanhoAnexo = "10000000";
  job.EnviarPorEmail = true;
  return job;
}

}  // namespace

int main(int argc, char** argv) {
  janela_teste::UsarPlataformaOffscreen();
  // The window registers the job-file type when it is created: into a folder of our own.
  const fs::path xdg = fs::temp_directory_path() / ("velbrak-capturas-" + std::to_string(::getpid()));
  fs::create_directories(xdg / "dados");
  fs::create_directories(xdg / "config");
  ::setenv("XDG_DATA_HOME", (xdg / "dados").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (xdg / "config").c_str(), 1);
  QApplication app(argc, argv);
  QApplication::setApplicationName("velbrak");
  const QString pasta = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("docs");
  QDir().mkpath(pasta);
  bool ok = true;
  {
    velbrak::janela::TInteracaoJanelaBackup ui;
    nutil::TConfig config;
    velbrak::TSessaoBackup tn(ui, config);
    tn.CaminhoDoPrograma = (xdg / "velbrak").string();
    const std::string arquivo = (xdg / "diario.vqx").string();
    velbrak::TJob job = JobDeExemplo();
    velbrak::SalvarArquivo(job, arquivo);
    velbrak::janela::TJanelaBackup janela(tn, {arquivo});
    ui.DefinirJanela(&janela);
    janela.show();
    janela.FormActivate();
    // The caption names the job file; a path such as a site would use reads better than ours.
    tn.CaminhoJob = "/home/suporte/backup/diario.vqx";
    tn.Caption = std::string(velbrak::TSessaoBackup::kCaption) + " [" + tn.CaminhoJob + "]";
    janela.Atualizar();
    // The status line as a run leaves it.
    ui.Status("Backup Finalizado! Com 153645.00 kb Em " + nutil::TextoTempo(41250000) + " — " +
              velbrak::TextoDesfecho(velbrak::TResultadoExecucao::Sucesso, 0));
    ok = Gravar(janela, pasta + "/velbrak-janela.png") && ok;

    velbrak::janela::TJanelaHibernar hibernar(&janela);
    hibernar.Timer1->stop();
    hibernar.Timer1Timer();  // one second gone
    ok = Gravar(hibernar, pasta + "/velbrak-hibernar.png") && ok;
    hibernar.hide();

    velbrak::TAgendamento agendamento;
    agendamento.Inicio = velbrak::TDataHora{2024, 3, 4, 12, 10, 0, 0};
    velbrak::TPaginaAgendamento pagina("diario", agendamento, "suporte");
    velbrak::janela::TJanelaAgendamento agendar(pagina, ui, &janela);
    ok = Gravar(agendar, pasta + "/velbrak-agendar.png") && ok;
    agendar.hide();
    ui.DefinirJanela(nullptr);
  }
  ok = velbrak::janela::DesenharIconeVelbrak(128).save(pasta + "/velbrak-icone.png", "PNG") && ok;
  std::error_code ec;
  fs::remove_all(xdg, ec);
  return ok ? 0 : 1;
}
