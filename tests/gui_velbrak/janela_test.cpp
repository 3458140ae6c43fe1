// The main window: start-up with and without a job file, its controls, change tracking, the
// entry frames, the close-time questions and F1.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include "Auxiliar.h"
#include "backup/job/ArquivoJob.h"

using namespace janela_teste;
using velbrak::janela::TJanelaBackup;
using velbrak::janela::TQuadroBase;

namespace {

// Where a control sits in the window, top edge.
int Topo(QWidget* w) { return w->mapTo(w->window(), QPoint(0, 0)).y(); }

void Clicar(QWidget* w) {
  if (auto* check = qobject_cast<QCheckBox*>(w)) {
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
    return;
  }
  QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// The window opened on a fresh program folder with no job file, and the answerer of its boxes.
class JanelaAberta : public ::testing::Test {
 protected:
  void SetUp() override { s.Abrir(); }
  PastaTemp temp;
  TSessao s{temp / "programa"};
  TRespostas r;
};

}  // namespace

TEST(JanelaVelbrak, InicioSemArquivoComOsPadroes) {
  PastaTemp temp;
  TSessao s(temp / "programa");
  TJanelaBackup& w = *s.janela;
  // Before the start-up the window's own first focus is the source list.
  EXPECT_EQ(w.focusWidget(), s.Controle<QPlainTextEdit>("MemoBackup"));
  EXPECT_EQ(w.width(), TJanelaBackup::kLargura);
  EXPECT_EQ(w.height(), TJanelaBackup::kAltura);
  TRespostas r;
  s.Abrir();

  const std::string job = (temp / "programa" / "velbrak.vqx").string();
  EXPECT_EQ(w.windowTitle().toStdString(), "Corvane - Backup [" + job + "]");
  EXPECT_EQ(w.focusWidget(), s.Controle<QPushButton>("ButtonIniciarSalvora"));
  EXPECT_FALSE(s.tn.Alterado);
  // One entry with the frame's defaults, the password field masked with "*".
  auto frames = w.Frames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]->EditServidor->text(), "Servidor");
  EXPECT_EQ(frames[0]->EditPorta->text(), "3050");
  EXPECT_EQ(frames[0]->EditBase->text(), "Corvane");
  EXPECT_EQ(frames[0]->EditUser->text(), "SYSDBA");
  EXPECT_EQ(frames[0]->EditSenha->echoMode(), QLineEdit::Password);
  EXPECT_EQ(frames[0]->EditSenha->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                                     frames[0]->EditSenha),
            '*');
  EXPECT_EQ(s.Controle<QPlainTextEdit>("MemoBackup")->toPlainText().toStdString(),
            CORVANE_INSTALL_DIR "Usuario/");
  EXPECT_EQ(s.Controle<QPlainTextEdit>("EditDestino")->toPlainText().toStdString(),
            CORVANE_INSTALL_DIR "Backup/");
  EXPECT_EQ(s.Controle<QLineEdit>("EditMascara")->text(), "YYMMDDHHNN");
  EXPECT_EQ(s.Controle<QTabWidget>("PageControl1")->currentIndex(), 1);
  EXPECT_EQ(s.Controle<QLabel>("Label7")->text(), "Arquivos");
  EXPECT_FALSE(s.Controle<QProgressBar>("ProgressBarSalvora")->isVisible());

  w.close();
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(r.vistas.empty());
  EXPECT_FALSE(fs::exists(job));
}

TEST(JanelaVelbrak, ControlesLegendasDicasEOrdemDasAreas) {
  PastaTemp temp;
  TSessao s(temp / "programa");
  TJanelaBackup& w = *s.janela;
  s.Abrir();

  // Every job field has a control of its name.
  for (const auto& campo : velbrak::kCamposJob)
    EXPECT_NE(w.findChild<QWidget*>(campo.Nome), nullptr) << campo.Nome;

  struct {
    const char* nome;
    const char* texto;
    const char* dica;
  } botoes[] = {
      {"ButtonAdd", "Ad&icionar", ""},
      {"ButtonDel", "Deleta&r", ""},
      {"ButtonProcurarDestino", "...", ""},
      {"ButtonAgendar", "&Agendar tarefa diária", ""},
      {"ButtonIniciarSalvora", "&Iniciar", "Iniciar o Salvora"},
      {"ButtonCancelarSalvora", "&Cancelar", "Cancelar o Salvora"},
      {"CheckBoxDelLocal", "Deletar backup da primeira linha do destino", ""},
      {"CheckBoxHibernar", "Hibernar ao finalizar", ""},
      {"CheckBoxUsar7Zip", "Usar 7 Zip", ""},
      {"CheckBoxCopiarServidor", "Copiar p/ Servidor FTP", ""},
      {"CheckBoxModoPassivo", "Modo Passivo", ""},
      {"CheckBoxEnviarEmail", "Enviar p/ Email", ""},
      {"CheckBoxRestore", "Restore ao Finalizar",
       "Marque esta opção se deseja que seja efetuado um Restore automaticamene no final do Backup"},
  };
  for (const auto& b : botoes) {
    auto* botao = s.Controle<QAbstractButton>(b.nome);
    ASSERT_NE(botao, nullptr);
    EXPECT_EQ(botao->text().toStdString(), b.texto) << b.nome;
    EXPECT_EQ(botao->toolTip().toStdString(), b.dica) << b.nome;
  }
  // The two entry buttons never take the focus.
  EXPECT_EQ(s.Controle<QToolButton>("ButtonAdd")->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(s.Controle<QToolButton>("ButtonDel")->focusPolicy(), Qt::NoFocus);

  // Labels name their controls.
  struct {
    const char* controle;
    const char* rotulo;
  } rotulos[] = {
      {"ScrollBoxFb", "Arquivos &Firebird para Backup (gbak da pasta do programa ou do Firebird instalado)"},
      {"MemoLinhaComando", "&Linhas de Comando"},
      {"MemoBackup", "&Pastas/Arquivos para Backup"},
      {"MemoExclusao", "Pastas/Arquivos para &EXCLUSÃO do Salvora"},
      {"EditDestino", "Pastas &Destinos Backup"},
      {"EditMascara", "Mascara nome arquivo:"},
      {"EditSenhaZip", "Senha ZIP"},
      {"EditHost", "Host (Nome ou IP)"},
      {"EditDiretorio", "Pasta"},
      {"EditUsuario", "Usuário"},
      {"EditSenhaServidor", "Senha"},
      {"SenhaChaveSSH", "Senha da chave SSH"},
      {"PermissaoArquivos", "&Permissão"},
      {"EditEmailHost", "Host (Nome ou IP)"},
      {"EditEmails", "Emails"},
      {"EditEmailUsuario", "Usuário"},
      {"EditEmailSenha", "Senha"},
      {"EditDivdirAnexo", "Dividir Anexo (b)"},
  };
  for (const auto& r : rotulos) {
    QWidget* alvo = s.Controle<QWidget>(r.controle);
    bool achou = false;
    for (QLabel* l : w.findChildren<QLabel*>())
      if (l->buddy() == alvo && l->text().toStdString() == r.rotulo) achou = true;
    EXPECT_TRUE(achou) << r.controle;
  }
  struct {
    const char* nome;
    const char* dica;
  } dicas[] = {
      {"MemoLinhaComando", "Linhas de comando para serem executadas"},
      {"MemoBackup", "Arquivos e/ou pastas para Salvora, uses _{nome} para dividir em mais arquivos."},
      {"MemoExclusao",
       "Extensões ou arquivos para serem ignorados no Salvora (exemplo *.dcu), todos os arquivos *.dcu "
       "existentes "
       "nas pastas informadas acima serão ignorados"},
  };
  for (const auto& d : dicas)
    EXPECT_EQ(s.Controle<QWidget>(d.nome)->toolTip().toStdString(), d.dica) << d.nome;
  for (const char* senha : {"EditSenhaZip", "EditSenhaServidor", "EditEmailSenha"})
    EXPECT_EQ(s.Controle<QLineEdit>(senha)->echoMode(), QLineEdit::Password) << senha;

  // The page control: tabs on the left, "FTP " and "Email".
  auto* paginas = s.Controle<QTabWidget>("PageControl1");
  EXPECT_EQ(paginas->tabPosition(), QTabWidget::West);
  ASSERT_EQ(paginas->count(), 2);
  EXPECT_EQ(paginas->tabText(0), "FTP ");
  EXPECT_EQ(paginas->tabText(1), "Email");
  EXPECT_TRUE(paginas->widget(0)->isAncestorOf(s.Controle<QWidget>("EditHost")));
  EXPECT_TRUE(paginas->widget(1)->isAncestorOf(s.Controle<QWidget>("EditEmails")));

  // From top to bottom: databases, command lines, sources, exclusions, destinations, options,
  // the run bar; splitters between the areas, the sources take the height that is left.
  const char* ordem[] = {"ScrollBoxFb", "MemoLinhaComando", "MemoBackup",          "MemoExclusao",
                         "EditDestino", "EditMascara",      "ButtonIniciarSalvora"};
  for (size_t i = 1; i < std::size(ordem); ++i)
    EXPECT_LT(Topo(s.Controle<QWidget>(ordem[i - 1])), Topo(s.Controle<QWidget>(ordem[i]))) << ordem[i];
  auto* splitter = w.findChild<QSplitter*>();
  ASSERT_NE(splitter, nullptr);
  EXPECT_EQ(splitter->orientation(), Qt::Vertical);
  EXPECT_EQ(splitter->count(), 6);
  EXPECT_TRUE(splitter->widget(2)->isAncestorOf(s.Controle<QWidget>("MemoBackup")));
  EXPECT_LT(Topo(s.Controle<QWidget>("Label7")), Topo(s.Controle<QWidget>("ButtonIniciarSalvora")) + 40);

  // The entry frame: 605 by 21 by design, the field widths and hints; an empty field shows what
  // it holds (an empty server is a local database).
  auto* f = w.Frames().at(0);
  TQuadroBase solto;
  EXPECT_EQ(solto.size(), QSize(TQuadroBase::kLargura, TQuadroBase::kAltura));
  EXPECT_EQ(f->height(), 21);
  struct {
    QLineEdit* e;
    const char* dica;
    int largura;
    const char* vazio;
  } campos[] = {{f->EditServidor, "Servidor", 81, "Servidor (vazio: base local)"},
                {f->EditPorta, "Porta", 65, "Porta"},
                {f->EditBase, "base", 0, "base"},
                {f->EditUser, "Usuário", 73, "Usuário"},
                {f->EditSenha, "Senha", 49, "Senha"}};
  for (const auto& c : campos) {
    EXPECT_EQ(c.e->toolTip().toStdString(), c.dica);
    EXPECT_EQ(c.e->placeholderText().toStdString(), c.vazio);
    // The hint is shown whole: a field is as wide as the design says, or as its hint needs.
    const int dica = c.e->fontMetrics().horizontalAdvance(c.e->placeholderText());
    EXPECT_GT(c.e->width(), dica) << c.dica;
    EXPECT_GE(c.e->width(), c.largura) << c.dica;
  }
  // The server's hint is longer than the design's 81 pixels: the field grows to show it.
  EXPECT_GT(f->EditServidor->width(), 81);
  EXPECT_EQ(f->EditPorta->width(), 65);
  // The database field stretches with the frame and gives the server field what it grew; user
  // and password stay at the right edge.
  EXPECT_GE(f->EditBase->width(),
            305 - (TQuadroBase::kLargura - f->width()) - (f->EditServidor->width() - 81));
  EXPECT_EQ(f->EditSenha->geometry().right(), f->width() - 1);
}

// At the window's smallest size, which its layout gives, every text field of the job keeps room
// for about twelve characters, on both pages and in the entries.
TEST_F(JanelaAberta, CamposUsaveisNoTamanhoMinimo) {
  TJanelaBackup& w = *s.janela;
  w.resize(1, 1);
  ASSERT_TRUE(Esperar([&] { return w.size() == w.minimumSize(); }));
  EXPECT_EQ(w.minimumSize(), w.layout()->totalMinimumSize());
  // No more than the screen of a small laptop.
  EXPECT_LE(w.width(), 1024);
  EXPECT_LE(w.height(), 600);
  auto* paginas = s.Controle<QTabWidget>("PageControl1");
  auto conferir = [&](QLineEdit* e) {
    const int doze = QFontMetrics(e->font()).horizontalAdvance(QLatin1Char('x')) * 12;
    EXPECT_GE(e->width(), doze) << e->objectName().toStdString() << " " << e->width();
  };
  for (int i = 0; i < paginas->count(); ++i) {
    paginas->setCurrentIndex(i);
    ASSERT_TRUE(Esperar([&] { return paginas->widget(i)->isVisible(); }));
    QApplication::processEvents();
    for (QLineEdit* e : paginas->widget(i)->findChildren<QLineEdit*>()) conferir(e);
  }
  for (const char* nome : {"EditMascara", "EditSenhaZip"}) conferir(s.Controle<QLineEdit>(nome));
  conferir(w.Frames().at(0)->EditBase);
  // Nothing to save: the page shown is not a change.
  s.tn.Alterado = false;
}

TEST(JanelaVelbrak, InicioComArquivoMostraOJob) {
  PastaTemp temp;
  const fs::path arquivo = temp / "jobs" / "noite.vqx";
  fs::create_directories(arquivo.parent_path());
  velbrak::TJob job;
  job.PastasOrigem = "/dados/a/\r\n_Fotos\r\n/dados/fotos/";
  job.PastasDestino = "/backup/um/\r\n/backup/dois/";
  job.MascarasExclusao = "*.tmp";
  job.RestaurarAposBackup = true;
  job.Usar7Zip = true;
  job.PaginaEnvio = 0;
  job.SenhaCompactacao = "zipsecreto";
  job.HostFtp = "ftp.exemplo";
  job.BackupsMantidos = 5;
  job.CifraZip = "Tradicional";
  job.SenhaChaveSSH = "frase";
  velbrak::TEntradaBase a, b;
  a.Servidor = "";
  a.Porta = "";
  a.Banco = "/dados/corvane.fdb";
  a.TextoSenha = "abcdef";
  b.Banco = "outra";
  job.Bases = {a, b};
  velbrak::SalvarArquivo(job, arquivo.string());

  TSessao s(temp / "programa", {arquivo.string()});
  TRespostas r;
  s.Abrir();
  TJanelaBackup& w = *s.janela;
  EXPECT_EQ(w.windowTitle().toStdString(), "Corvane - Backup [" + arquivo.string() + "]");
  EXPECT_EQ(s.Controle<QPlainTextEdit>("MemoBackup")->toPlainText(), "/dados/a/\n_Fotos\n/dados/fotos/");
  EXPECT_EQ(s.Controle<QPlainTextEdit>("EditDestino")->toPlainText(), "/backup/um/\n/backup/dois/");
  EXPECT_TRUE(s.Controle<QCheckBox>("CheckBoxRestore")->isChecked());
  EXPECT_TRUE(s.Controle<QCheckBox>("CheckBoxUsar7Zip")->isChecked());
  EXPECT_EQ(s.Controle<QTabWidget>("PageControl1")->currentIndex(), 0);
  EXPECT_EQ(s.Controle<QLineEdit>("EditSenhaZip")->text(), "zipsecreto");
  EXPECT_EQ(s.Controle<QSpinBox>("EditManterBackups")->value(), 5);
  EXPECT_EQ(s.Controle<QComboBox>("ComboCriptografia")->currentText(), "Tradicional");
  EXPECT_EQ(s.Controle<QLineEdit>("SenhaChaveSSH")->text(), "frase");
  EXPECT_EQ(s.Controle<QLineEdit>("SenhaChaveSSH")->echoMode(), QLineEdit::Password);
  auto frames = w.Frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0]->EditBase->text(), "/dados/corvane.fdb");
  EXPECT_EQ(frames[0]->EditServidor->text(), "");
  // The loaded password is masked: the field holds six "*", the record keeps the password.
  EXPECT_EQ(frames[0]->EditSenha->text(), "******");
  EXPECT_EQ(s.tn.Job.Bases[0].Senha(), "abcdef");
  EXPECT_EQ(frames[1]->EditBase->text(), "outra");
  EXPECT_FALSE(s.tn.Alterado);
  w.close();
  EXPECT_TRUE(r.vistas.empty());
}

TEST_F(JanelaAberta, EdicoesMarcamOJobComoAlterado) {
  TJanelaBackup& w = *s.janela;
  auto* paginas = s.Controle<QTabWidget>("PageControl1");

  // Text controls: typing changes the record and marks the job.
  const char* textos[] = {"MemoLinhaComando", "MemoBackup",        "MemoExclusao",    "EditDestino",
                          "EditMascara",      "EditSenhaZip",      "EditHost",        "EditDiretorio",
                          "EditUsuario",      "EditSenhaServidor", "EditEmailHost",   "EditEmails",
                          "EditEmailUsuario", "EditEmailSenha",    "EditDivdirAnexo", "SenhaChaveSSH"};
  for (const char* nome : textos) {
    QWidget* c = s.Controle<QWidget>(nome);
    const bool ftp = paginas->widget(0)->isAncestorOf(c), email = paginas->widget(1)->isAncestorOf(c);
    if (ftp || email) paginas->setCurrentIndex(ftp ? 0 : 1);
    s.tn.Alterado = false;
    const std::string antes = *s.tn.Job.Valor(nome);
    c->setFocus();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(c)) memo->moveCursor(QTextCursor::End);
    if (auto* edit = qobject_cast<QLineEdit*>(c)) edit->end(false);
    QTest::keyClicks(c, "x");
    EXPECT_TRUE(s.tn.Alterado) << nome;
    EXPECT_EQ(*s.tn.Job.Valor(nome), antes + "x") << nome;
  }
  // A line break typed into a memo is kept as CR LF by the record.
  auto* memo = s.Controle<QPlainTextEdit>("MemoBackup");
  memo->setFocus();
  memo->moveCursor(QTextCursor::End);
  QTest::keyClick(memo, Qt::Key_Return);
  QTest::keyClicks(memo, "/outra/");
  EXPECT_EQ(s.tn.Job.PastasOrigem, CORVANE_INSTALL_DIR "Usuario/x\r\n/outra/");

  // Check boxes with a change handler mark the job; "Restore ao Finalizar" does not, nor does
  // switching pages.
  struct {
    const char* nome;
    bool marca;
  } checks[] = {{"CheckBoxDelLocal", true},    {"CheckBoxHibernar", true},
                {"CheckBoxUsar7Zip", true},    {"CheckBoxCopiarServidor", true},
                {"CheckBoxModoPassivo", true}, {"CheckBoxEnviarEmail", true},
                {"CheckBoxRestore", false}};
  for (const auto& c : checks) {
    auto* check = s.Controle<QCheckBox>(c.nome);
    const bool ftp = paginas->widget(0)->isAncestorOf(check), email = paginas->widget(1)->isAncestorOf(check);
    if (ftp || email) paginas->setCurrentIndex(ftp ? 0 : 1);
    s.tn.Alterado = false;
    Clicar(check);
    EXPECT_TRUE(check->isChecked()) << c.nome;
    EXPECT_EQ(*s.tn.Job.Valor(c.nome), "1") << c.nome;
    EXPECT_EQ(s.tn.Alterado, c.marca) << c.nome;
  }
  s.tn.Alterado = false;
  auto* abas = paginas->tabBar();
  QTest::mouseClick(abas, Qt::LeftButton, {}, abas->tabRect(1).center());
  QTest::mouseClick(abas, Qt::LeftButton, {}, abas->tabRect(0).center());
  EXPECT_EQ(s.tn.Job.PaginaEnvio, 0);
  EXPECT_FALSE(s.tn.Alterado);

  // The number of runs each destination keeps: typed into its box, it changes the record and
  // marks the job; 0 reads "todos".
  auto* manter = s.Controle<QSpinBox>("EditManterBackups");
  EXPECT_EQ(manter->text(), "todos");
  s.tn.Alterado = false;
  manter->setFocus();
  manter->selectAll();
  QTest::keyClicks(manter, "7");
  EXPECT_EQ(s.tn.Job.BackupsMantidos, 7);
  EXPECT_TRUE(s.tn.Alterado);

  // The archives' cipher beside their password, and their mode.
  auto* cifra = s.Controle<QComboBox>("ComboCriptografia");
  EXPECT_EQ(cifra->currentText().toStdString(), "AES-256");
  s.tn.Alterado = false;
  cifra->setCurrentIndex(cifra->findText("Tradicional"));
  EXPECT_EQ(s.tn.Job.CifraZip, "Tradicional");
  EXPECT_TRUE(s.tn.Alterado);
  auto* modo = s.Controle<QLineEdit>("PermissaoArquivos");
  EXPECT_EQ(modo->text().toStdString(), "0600");
  s.tn.Alterado = false;
  modo->setFocus();
  modo->selectAll();
  QTest::keyClicks(modo, "0640");
  EXPECT_EQ(s.tn.Job.PermissaoArquivos, "0640");
  EXPECT_TRUE(s.tn.Alterado);

  // Every field of every entry frame marks the job.
  auto* f = w.Frames().at(0);
  const std::string senhaAntes = f->EditSenha->text().toStdString();
  for (QLineEdit* e : {f->EditServidor, f->EditPorta, f->EditBase, f->EditUser, f->EditSenha}) {
    s.tn.Alterado = false;
    e->setFocus();
    e->end(false);
    QTest::keyClicks(e, "1");
    EXPECT_TRUE(s.tn.Alterado) << e->objectName().toStdString();
  }
  EXPECT_EQ(s.tn.Job.Bases[0].AsText(false), "Servidor1/30501:Corvane1 -USER SYSDBA1");
  // Whatever the field showed (a masked password shows "*"), it is the password now.
  EXPECT_EQ(s.tn.Job.Bases[0].Senha(), senhaAntes + "1");
  EXPECT_TRUE(s.tn.Job.Bases[0].SenhaOculta.empty());
}

TEST_F(JanelaAberta, SoRestoreOuPaginasNaoPerguntamAoFechar) {
  Clicar(s.Controle<QCheckBox>("CheckBoxRestore"));
  auto* abas = s.Controle<QTabWidget>("PageControl1")->tabBar();
  QTest::mouseClick(abas, Qt::LeftButton, {}, abas->tabRect(0).center());
  EXPECT_TRUE(s.tn.Job.RestaurarAposBackup);
  EXPECT_FALSE(s.tn.Alterado);
  s.janela->close();
  EXPECT_FALSE(s.janela->isVisible());
  EXPECT_TRUE(r.vistas.empty());
}

TEST(JanelaVelbrak, PerguntasAoFecharUmJobAlterado) {
  struct Caso {
    std::vector<std::string> respostas;
    bool gravado;
  } casos[] = {
      {{"ButtonNao"}, false},                   // "Gravar Origem/Destino?" No: closes without saving
      {{"ButtonSim", "ButtonSim"}, true},       // Yes, "Sobrescrever arquivo?" Yes: saved in place
      {{"ButtonSim", "ButtonNao", ""}, false},  // then the save dialog is cancelled: nothing saved
  };
  for (const auto& c : casos) {
    PastaTemp temp;
    TSessao s(temp / "programa");
    TRespostas r;
    s.Abrir();
    auto* mascara = s.Controle<QLineEdit>("EditMascara");
    mascara->setFocus();
    QTest::keyClicks(mascara, "SS");
    ASSERT_TRUE(s.tn.Alterado);
    r.plano.assign(c.respostas.begin(), c.respostas.end());
    s.janela->close();
    EXPECT_FALSE(s.janela->isVisible());
    const std::string job = (temp / "programa" / "velbrak.vqx").string();
    ASSERT_GE(r.vistas.size(), 1u);
    EXPECT_EQ(r.vistas[0].texto, "Gravar Origem/Destino?\n" + job);
    EXPECT_EQ(r.vistas[0].titulo, "velbrak");  // boxes carry the program's name
    if (c.respostas.size() >= 2) {
      EXPECT_EQ(r.vistas[1].texto, "Sobrescrever arquivo?\n" + job);
    }
    if (c.respostas.size() == 3) {
      EXPECT_EQ(r.vistas[2].classe, "QFileDialog");
    }
    EXPECT_EQ(fs::exists(job), c.gravado);
    if (c.gravado) {
      EXPECT_NE(Ler(job).find("YYMMDDHHNNSS"), std::string::npos);
      EXPECT_FALSE(s.tn.Alterado);
    }
  }
}

TEST_F(JanelaAberta, GravarComOutroNomeMudaOArquivoDaLegenda) {
  QTest::mouseClick(s.Controle<QToolButton>("ButtonAdd"), Qt::LeftButton);
  const fs::path outro = temp / "outro";  // the dialog adds the extension "vqx"
  r.plano = {"ButtonSim", "ButtonNao", outro.string()};
  s.janela->close();
  EXPECT_TRUE(fs::exists(temp / "outro.vqx"));
  EXPECT_EQ(s.tn.CaminhoJob, (temp / "outro.vqx").string());
  EXPECT_FALSE(fs::exists(temp / "programa" / "velbrak.vqx"));
}

TEST(JanelaVelbrak, FalhaAoGravarMantemAJanelaAberta) {
  PastaTemp temp;
  fs::create_directories(temp / "programa");
  // The job file's place is taken by a folder: the save fails.
  TSessao s(temp / "programa", {(temp / "pasta.vqx").string()});
  fs::create_directories(temp / "pasta.vqx");
  TRespostas r;
  s.Abrir();
  // Reading a folder as the job file is an error of its own, shown at start-up.
  ASSERT_EQ(r.vistas.size(), 1u);
  EXPECT_EQ(r.vistas[0].icone, QMessageBox::Critical);
  EXPECT_EQ(r.vistas[0].titulo, "velbrak");
  r.vistas.clear();
  QTest::mouseClick(s.Controle<QToolButton>("ButtonAdd"), Qt::LeftButton);
  r.plano = {"ButtonSim", "ButtonSim"};
  s.janela->close();
  ASSERT_EQ(r.vistas.size(), 3u);
  EXPECT_EQ(r.vistas[2].icone, QMessageBox::Critical);
  EXPECT_TRUE(s.janela->isVisible());
  EXPECT_TRUE(s.tn.Alterado);
  // Closing again and declining the save closes it.
  r.plano = {"ButtonNao"};
  s.janela->close();
  EXPECT_FALSE(s.janela->isVisible());
}

TEST_F(JanelaAberta, CopiarServidorHabilitaOsCamposFTP) {
  s.Controle<QTabWidget>("PageControl1")->setCurrentIndex(0);
  auto* copiar = s.Controle<QCheckBox>("CheckBoxCopiarServidor");
  const char* campos[] = {"EditHost", "EditDiretorio", "EditUsuario", "EditSenhaServidor"};
  auto habilitados = [&](bool esperado) {
    for (const char* c : campos) EXPECT_EQ(s.Controle<QLineEdit>(c)->isEnabled(), esperado) << c;
  };
  habilitados(true);  // until one of the three boxes is clicked the fields stay enabled
  Clicar(copiar);
  habilitados(true);
  Clicar(copiar);
  habilitados(false);
  // "Modo Passivo" and "Enviar p/ Email" apply the same rule.
  Clicar(s.Controle<QCheckBox>("CheckBoxModoPassivo"));
  habilitados(false);
  Clicar(copiar);
  habilitados(true);
  s.Controle<QTabWidget>("PageControl1")->setCurrentIndex(1);
  Clicar(s.Controle<QCheckBox>("CheckBoxEnviarEmail"));
  habilitados(true);
  EXPECT_TRUE(s.tn.Alterado);
}

TEST_F(JanelaAberta, AdicionarEDeletarEntradas) {
  TJanelaBackup& w = *s.janela;
  auto* add = s.Controle<QToolButton>("ButtonAdd");
  auto* del = s.Controle<QToolButton>("ButtonDel");
  QTest::mouseClick(add, Qt::LeftButton);
  QTest::mouseClick(add, Qt::LeftButton);
  EXPECT_TRUE(s.tn.Alterado);
  auto frames = w.Frames();
  ASSERT_EQ(frames.size(), 3u);
  ASSERT_EQ(s.tn.Job.Bases.size(), 3u);
  // New frames stack below the others, one pixel apart, with the frame's defaults.
  EXPECT_EQ(frames[1]->geometry().top(), frames[0]->geometry().bottom() + 2);
  EXPECT_EQ(frames[2]->geometry().top(), frames[1]->geometry().bottom() + 2);
  EXPECT_EQ(frames[2]->EditSenha->text(), CORVANE_ADMIN_PASSWORD);  // a new entry is not masked
  frames[1]->EditBase->setFocus();
  QTest::keyClicks(frames[1]->EditBase, "-meio");

  // The focus in the source list: "Deleta&r" removes nothing.
  auto* memo = s.Controle<QPlainTextEdit>("MemoBackup");
  memo->setFocus();
  s.tn.Alterado = false;
  QTest::mouseClick(del, Qt::LeftButton);
  EXPECT_EQ(w.Frames().size(), 3u);
  EXPECT_FALSE(s.tn.Alterado);
  EXPECT_EQ(w.focusWidget(), memo);  // the buttons leave the focus where it was

  // The focus in a field of the middle entry: that entry goes.
  frames[1]->EditUser->setFocus();
  QTest::mouseClick(del, Qt::LeftButton);
  frames = w.Frames();
  ASSERT_EQ(frames.size(), 2u);
  ASSERT_EQ(s.tn.Job.Bases.size(), 2u);
  EXPECT_TRUE(s.tn.Alterado);
  for (const auto& b : s.tn.Job.Bases) EXPECT_EQ(b.Banco, "Corvane");
  EXPECT_EQ(frames[1]->EditSenha->text(), CORVANE_ADMIN_PASSWORD);
  // The shortcut of the button works the same way.
  frames[0]->EditServidor->setFocus();
  QTest::keyClick(frames[0]->EditServidor, Qt::Key_R, Qt::AltModifier);
  EXPECT_TRUE(Esperar([&] { return w.Frames().size() == 1u; }));  // a shortcut's click comes a moment later
  EXPECT_TRUE(r.vistas.empty());
}

TEST(JanelaVelbrak, ProcurarDestinoTrocaAPrimeiraLinha) {
  PastaTemp temp;
  fs::create_directories(temp / "escolhida");
  TSessao s(temp / "programa");
  TRespostas r;
  s.Abrir();
  s.tn.Job.PastasDestino = "/velha/\r\n/segunda/";
  s.janela->Atualizar();
  s.tn.Alterado = false;
  r.aoVer = [](QWidget* m) { EXPECT_EQ(m->windowTitle().toStdString(), "Selecione o Diretório/Pasta:"); };
  r.plano = {(temp / "escolhida").string()};
  QTest::mouseClick(s.Controle<QToolButton>("ButtonProcurarDestino"), Qt::LeftButton);
  ASSERT_EQ(r.vistas.size(), 1u);
  EXPECT_EQ(r.vistas[0].classe, "QFileDialog");
  EXPECT_EQ(s.Controle<QPlainTextEdit>("EditDestino")->toPlainText().toStdString(),
            (temp / "escolhida").string() + "\n/segunda/");
  EXPECT_TRUE(s.tn.Alterado);
  // Cancelled: nothing changes.
  s.tn.Alterado = false;
  QTest::mouseClick(s.Controle<QToolButton>("ButtonProcurarDestino"), Qt::LeftButton);
  EXPECT_FALSE(s.tn.Alterado);
}

TEST_F(JanelaAberta, F1EmQualquerControleAbreAAjuda) {
  TJanelaBackup& w = *s.janela;
  // Without the help page: the error box, captioned with the program's name.
  s.Controle<QPlainTextEdit>("MemoBackup")->setFocus();
  QTest::keyClick(s.Controle<QPlainTextEdit>("MemoBackup"), Qt::Key_F1);
  ASSERT_EQ(r.vistas.size(), 1u);
  EXPECT_EQ(r.vistas[0].texto, "Arquivo de ajuda não encontrado!");
  EXPECT_EQ(r.vistas[0].titulo, "velbrak");
  EXPECT_EQ(r.vistas[0].icone, QMessageBox::Critical);
  EXPECT_TRUE(s.paginasAbertas.empty());

  Escrever(temp / "programa" / "Salvora.html", "<html></html>");
  int controles = 0;
  for (QWidget* c : w.findChildren<QWidget*>()) {
    if (!c->isVisible() || c->focusPolicy() == Qt::NoFocus || !c->isEnabled()) continue;
    c->setFocus();
    QTest::keyClick(c, Qt::Key_F1);
    ++controles;
    ASSERT_EQ(s.paginasAbertas.size(), static_cast<size_t>(controles)) << c->objectName().toStdString();
  }
  EXPECT_GT(controles, 15);
  for (const auto& p : s.paginasAbertas) EXPECT_EQ(p, (temp / "programa" / "Salvora.html").string());
  // Also from a field of an entry frame and from the window itself.
  QTest::keyClick(w.Frames()[0]->EditSenha, Qt::Key_F1, Qt::ShiftModifier);
  QTest::keyClick(&w, Qt::Key_F1);
  EXPECT_EQ(s.paginasAbertas.size(), static_cast<size_t>(controles + 2));
  EXPECT_EQ(r.vistas.size(), 1u);

  // The schedule and countdown windows over it open their own pages from the ajuda folder.
  const fs::path ajuda = temp / "programa" / "ajuda" / "velbrak";
  Escrever(ajuda / "agendamento.html", "<html></html>");
  Escrever(ajuda / "hibernar.html", "<html></html>");
  for (const char* nome : {"frmAgendamento", "frmHibernar"}) {
    QDialog janela(&w);
    janela.setObjectName(QString::fromLatin1(nome));
    auto* botao = new QPushButton(QStringLiteral("OK"), &janela);
    QTimer::singleShot(0, &janela, [&] {
      QTest::keyClick(botao, Qt::Key_F1);
      janela.reject();
    });
    janela.exec();
  }
  ASSERT_EQ(s.paginasAbertas.size(), static_cast<size_t>(controles + 4));
  EXPECT_EQ(s.paginasAbertas[controles + 2], (ajuda / "agendamento.html").string());
  EXPECT_EQ(s.paginasAbertas[controles + 3], (ajuda / "hibernar.html").string());
}

TEST_F(JanelaAberta, PerguntaDeTextoDaInteracao) {
  r.aoVer = [](QWidget* m) {
    if (auto* d = qobject_cast<QInputDialog*>(m)) {
      EXPECT_EQ(d->labelText(), "Hora de início (HH:MM)");
      EXPECT_EQ(d->textValue(), "12:10");
      d->setTextValue("07:15");
    }
  };
  r.plano = {"accept"};
  EXPECT_EQ(s.ui.PerguntarTexto("Hora de início (HH:MM)", "12:10"), std::optional<std::string>("07:15"));
  r.plano = {""};
  EXPECT_EQ(s.ui.PerguntarTexto("Hora de início (HH:MM)", "12:10"), std::nullopt);
  ASSERT_EQ(r.vistas.size(), 2u);
  EXPECT_EQ(r.vistas[0].titulo, "velbrak");
}

TEST(JanelaVelbrak, JobConvertidoDaListaAntigaPerguntaAoFechar) {
  PastaTemp temp;
  const fs::path arquivo = temp / "antigo.vqx";
  Escrever(arquivo,
           "[nfrmBackup]\r\nMemoFirebird=srv/3050:/dados/x.fdb -user U -pas P{#13#10}/dados/y.fdb\r\n");
  TSessao s(temp / "programa", {arquivo.string()});
  TRespostas r;
  s.Abrir();
  EXPECT_TRUE(s.tn.Alterado);
  auto frames = s.janela->Frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0]->EditServidor->text().toStdString(), "srv");
  EXPECT_EQ(frames[0]->EditPorta->text().toStdString(), "3050");
  EXPECT_EQ(frames[0]->EditBase->text().toStdString(), "/dados/x.fdb");
  EXPECT_EQ(frames[0]->EditUser->text().toStdString(), "U");
  r.plano = {"ButtonNao"};
  s.janela->close();
  ASSERT_EQ(r.vistas.size(), 1u);
  EXPECT_EQ(r.vistas[0].texto, "Gravar Origem/Destino?\n" + arquivo.string());
  EXPECT_FALSE(s.janela->isVisible());
}

TEST(JanelaVelbrak, ArquivoQueNaoEJobNaoESobrescrito) {
  PastaTemp temp;
  fs::create_directories(temp / "programa");
  // The job path names a database: shown as an error at start-up, and never saved over.
  const fs::path base = temp / "corvane.fdb";
  const std::string bytes("\x01\x00\x39\x30\0\0\0\0\0\0\0\0", 12);
  Escrever(base, bytes);
  TSessao s(temp / "programa", {base.string()});
  TRespostas r;
  s.Abrir();
  ASSERT_EQ(r.vistas.size(), 1u);
  EXPECT_NE(r.vistas[0].texto.find("não é um arquivo de trabalho"), std::string::npos) << r.vistas[0].texto;
  QTest::mouseClick(s.Controle<QToolButton>("ButtonAdd"), Qt::LeftButton);
  r.plano = {"ButtonSim", "ButtonSim"};
  s.janela->close();
  ASSERT_EQ(r.vistas.size(), 4u);
  EXPECT_EQ(r.vistas[3].icone, QMessageBox::Critical);
  EXPECT_NE(r.vistas[3].texto.find(base.string()), std::string::npos) << r.vistas[3].texto;
  EXPECT_TRUE(s.janela->isVisible());
  EXPECT_EQ(Ler(base), bytes);
  r.plano = {"ButtonNao"};
  s.janela->close();
  EXPECT_FALSE(s.janela->isVisible());
}

TEST_F(JanelaAberta, SenhaForaDoWindows1252ERecusada) {
  auto* zip = s.Controle<QLineEdit>("EditSenhaZip");
  zip->setFocus();
  QTest::keyClicks(zip, "ab");
  EXPECT_EQ(s.tn.Job.SenhaCompactacao, "ab");
  // "ł" is not in the job file's code page: the field keeps what the job holds, with a message.
  zip->insert(QString::fromUtf8("\xc5\x82"));  // as typed or pasted at the cursor
  ASSERT_TRUE(Esperar([&] { return !r.vistas.empty(); }));
  EXPECT_NE(r.vistas[0].texto.find("Windows-1252"), std::string::npos) << r.vistas[0].texto;
  EXPECT_NE(r.vistas[0].texto.find("EditSenhaZip"), std::string::npos);
  EXPECT_EQ(zip->text(), "ab");
  EXPECT_EQ(s.tn.Job.SenhaCompactacao, "ab");
  // The same in an entry's password field.
  auto* frame = s.janela->Frames().at(0);
  frame->EditSenha->setFocus();
  frame->EditSenha->insert(QString::fromUtf8("\xe2\x9c\x93"));
  ASSERT_TRUE(Esperar([&] { return r.vistas.size() == 2; }));
  EXPECT_NE(r.vistas[1].texto.find("fb_0 EditSenha"), std::string::npos) << r.vistas[1].texto;
  EXPECT_EQ(frame->EditSenha->text(), CORVANE_ADMIN_PASSWORD);
  EXPECT_EQ(s.tn.Job.Bases[0].Senha(), CORVANE_ADMIN_PASSWORD);
}
