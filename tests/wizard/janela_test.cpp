// The wizard window on Qt's offscreen platform: its controls, the navigation through its
// buttons with the real tools, the bottom-bar hooks, the Qt prompt seam and the page pictures.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "apoio.h"
#include "gui/comum/InteracaoQt.h"
#include "gui/tornafix/AplicacaoTornafix.h"
#include "gui/tornafix/JanelaAssistente.h"

using namespace tornafix;

namespace {

// Builds the process's single QApplication at the first call and hands back the same one
// afterwards. Qt needs it before any widget exists, so the window fixture and the tests without a
// window call this first. Qt keeps references to argc and argv for the life of the application,
// hence the static storage.
QApplication& App() {
  static int argc = 1;
  static char nome[] = "test_tornafix_janela";
  static char* argv[] = {nome, nullptr};
  // Never destroyed: Qt's own objects of the test input devices must not outlive it at exit.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// A window over a wizard whose program folder is a test folder and whose tools are the real ones.
struct Janela : teste::Cenario {
  // A member of the derived struct, so it is destroyed before the Cenario base, whose roteiro and
  // a the window works on. Moving it into the base ahead of them would turn that order round.
  std::unique_ptr<TJanelaAssistente> w;
  explicit Janela(const std::string& banco = "") {
    App();
    // The window shares both objects with the fixture: what it says to the user lands in roteiro,
    // where Disse looks, and what the fields change can be read back from a.
    w = std::make_unique<TJanelaAssistente>(roteiro, a, banco);
    // Shown at once because focus and visibility are tested later, as in the closing case that
    // expects isVisible() to turn false.
    w->show();
  }
  std::string Memo() const { return w->MemoResultado->toPlainText().toStdString(); }
};

// The captions carry accents, so the literals are read as UTF-8; a Latin-1 conversion would make
// "Não" compare unequal.
QString T(const char* s) { return QString::fromUtf8(s); }

// Finds the label through its buddy link, not by text or position. That link is what lets the "&"
// letter of a caption move the focus to the field, so a label that merely stands beside the field
// gives nullptr here.
QLabel* RotuloDe(QWidget* raiz, QWidget* campo) {
  for (QLabel* l : raiz->findChildren<QLabel*>())
    if (l->buddy() == campo) return l;
  return nullptr;
}

}  // namespace

TEST(Janela, ControlesComLegendasTextosEDicas) {
  Janela j;
  TJanelaAssistente& w = *j.w;
  EXPECT_EQ(w.windowTitle(), T("Recuperar [Arquivos]"));
  EXPECT_TRUE(w.findChildren<QTabBar*>().isEmpty()) << "the pages have no tabs";
  EXPECT_EQ(w.nPageControl1->count(), 3);
  EXPECT_EQ(w.nPageControl1->currentWidget(), w.TabSheet1);

  // The captions are compared with their "&", since text() returns it untouched. A changed
  // shortcut letter therefore fails the test even when the visible words stay the same.
  struct Campo {
    QLineEdit* e;
    const char* nome;
    const char* rotulo;
    const char* dica;
  } campos[] = {
      {w.nEditGDB, "nEditGDB", "&Banco ou backup",
       "caminho completo ou servidor/porta:caminho completo, podendo ser de base ou backup"},
      {w.nEditgfix, "nEditgfix", "Gf&ix", "gfix"},
      {w.nEditgbak, "nEditgbak", "Gba&k", "gbak"},
      {w.EditUsuario, "EditUsuario", "&Usuário", ""},
      {w.EditSenha, "EditSenha", "&Senha", ""},
  };
  for (const auto& c : campos) {
    ASSERT_NE(c.e, nullptr) << c.nome;
    EXPECT_EQ(c.e->objectName(), T(c.nome));
    EXPECT_EQ(c.e->toolTip(), T(c.dica)) << c.nome;
    QLabel* l = RotuloDe(&w, c.e);
    // An assertion rather than an expectation: the next line dereferences the label, and a missing
    // buddy would otherwise crash the whole run.
    ASSERT_NE(l, nullptr) << c.nome;
    EXPECT_EQ(l->text(), T(c.rotulo));
  }
  EXPECT_EQ(w.EditUsuario->text(), T("SYSDBA"));
  EXPECT_EQ(w.EditSenha->text(), T(CORVANE_ADMIN_PASSWORD));
  EXPECT_EQ(w.EditSenha->echoMode(), QLineEdit::Password);

  ASSERT_EQ(w.cBoxPageSize->count(), 4);
  EXPECT_EQ(w.cBoxPageSize->itemText(0), T("Manter o mesmo"));
  EXPECT_EQ(w.cBoxPageSize->itemText(3), T("16384"));
  EXPECT_EQ(w.cBoxPageSize->currentText(), T("8192"));
  EXPECT_FALSE(w.cBoxPageSize->isEditable());
  QLabel* lPage = RotuloDe(&w, w.cBoxPageSize);
  ASSERT_NE(lPage, nullptr);
  EXPECT_EQ(lPage->text(), T("PageSi&ze"));
  EXPECT_EQ(lPage->toolTip(), T("Tamanho da pagina de dados, recomentado 8192"));

  for (QToolButton* b : {w.nSpeedButtonBancoDeDados, w.nSpeedButtonGfix, w.nSpeedButtonGbak})
    EXPECT_EQ(b->text(), T("..."));

  // An empty dica is checked too and means that the button has no tooltip; QString treats null and
  // empty as equal, so a tooltip that was never set passes.
  struct Botao {
    QPushButton* b;
    const char* nome;
    const char* legenda;
    const char* dica;
  } botoes[] = {
      {w.ButtonReconstruir, "ButtonReconstruir", "&Reconstruir ou restaurar",
       "Criar um novo banco com indices e dados defragmentados."},
      {w.ButtonArrumar, "ButtonArrumar", "Arrumar", ""},
      {w.ButtonCopiaSegura, "ButtonCopiaSegura", "&Copia segura",
       "Criar um novo banco com indices e dados defragmentados."},
      {w.ButtonRepetir, "ButtonRepetir", "Repetir", ""},
      {w.ButtonBackupRestore, "ButtonBackupRestore", "Backup/Restore",
       "Criar um novo banco com índices e dados desfragmentados (Backup e Restore)"},
      {w.ButtonFirebirdConf, "ButtonFirebirdConf", "&Firebird.Conf", ""},
      {w.ButtonCopiarUDFs, "ButtonCopiarUDFs", "Copiar &UDFs", ""},
      {w.nButtonAnterior, "nButtonAnterior", "<< &anterior", ""},
      {w.nButtonProximo, "nButtonProximo", "&próximo >>", ""},
  };
  for (const auto& b : botoes) {
    EXPECT_EQ(b.b->objectName(), T(b.nome));
    EXPECT_EQ(b.b->text(), T(b.legenda));
    EXPECT_EQ(b.b->toolTip(), T(b.dica)) << b.nome;
  }
  EXPECT_EQ(w.RadioGroupTemErro->title(), T("Tem erro??"));
  EXPECT_EQ(w.RadioSim->text(), T("Sim"));
  EXPECT_EQ(w.RadioNao->text(), T("Não"));
  // parentWidget() is the direct parent, so putting one of these buttons inside a container widget
  // on the same page breaks the check.
  EXPECT_EQ(w.ButtonRepetir->parentWidget(), w.TabSheet3);
  EXPECT_EQ(w.ButtonArrumar->parentWidget(), w.TabSheet1);
  EXPECT_TRUE(w.MemoResultado->isReadOnly());
  EXPECT_EQ(j.Memo(), "Aguarde... tentanto recuperar.");
}

TEST(Janela, UsuarioEmMaiusculasEBotoesPeloTipoDeArquivo) {
  Janela j;
  TJanelaAssistente& w = *j.w;
  w.EditUsuario->clear();
  // Typed key by key so that the text passes through the field's input handling, as it does for a
  // user. Both the shown text and the value kept in a must come out in capitals.
  QTest::keyClicks(w.EditUsuario, "admin");
  EXPECT_EQ(w.EditUsuario->text(), T("ADMIN"));
  EXPECT_EQ(j.a.Usuario, "ADMIN");

  // The path needs no file behind it: the buttons follow the extension as the text changes, and
  // capitals count as well. A backup leaves just the rebuild or restore enabled; the .fdb below
  // brings the other three back.
  w.nEditGDB->setText(T("/dados/corvane.FBK"));
  EXPECT_FALSE(w.ButtonArrumar->isEnabled());
  EXPECT_FALSE(w.nButtonProximo->isEnabled());
  EXPECT_FALSE(w.ButtonCopiaSegura->isEnabled());
  EXPECT_TRUE(w.ButtonReconstruir->isEnabled());
  w.nEditGDB->setText(T("/dados/corvane.fdb"));
  EXPECT_TRUE(w.ButtonArrumar->isEnabled());
  EXPECT_TRUE(w.nButtonProximo->isEnabled());
  EXPECT_TRUE(w.ButtonCopiaSegura->isEnabled());
  EXPECT_EQ(j.a.Banco, "/dados/corvane.fdb");

  // Index 0 is the entry that keeps the current page size, so the option becomes empty instead of
  // carrying a number.
  w.cBoxPageSize->setCurrentIndex(0);
  EXPECT_EQ(j.a.OpcaoTamanhoPagina(), "");
}

TEST(Janela, NavegacaoPelosBotoesComAsFerramentasReais) {
  teste::PastaTemp pasta;
  const std::string banco = pasta / "janela.fdb";
  teste::CriarBanco(banco, 30);
  Janela j(banco);
  TJanelaAssistente& w = *j.w;
  EXPECT_EQ(w.nEditGDB->text().toStdString(), banco);

  // A simulated click returns when its handler has finished, tool runs included, so the result can
  // be checked on the next line without waiting. The names do not follow the page numbers:
  // TabSheet1 is page 0, TabSheet3 is page 1 and TabSheet4 is page 2.
  QTest::mouseClick(w.nButtonProximo, Qt::LeftButton);
  ASSERT_EQ(w.nPageControl1->currentWidget(), w.TabSheet3) << j.Transcricao();
  EXPECT_EQ(w.windowTitle(), T("Recuperar [Verificar]"));
  // The check found nothing wrong, so the wizard itself has answered "Não"; the next click follows
  // that answer without the user choosing.
  EXPECT_TRUE(w.RadioNao->isChecked());
  EXPECT_FALSE(w.RadioSim->isChecked());
  EXPECT_TRUE(j.Disse("Mensagem: Nenhum erro detectado na base.")) << j.Transcricao();

  // "Não" leads back to page 0; the selection is cleared.
  QTest::mouseClick(w.nButtonProximo, Qt::LeftButton);
  EXPECT_EQ(w.nPageControl1->currentWidget(), w.TabSheet1);
  EXPECT_EQ(w.windowTitle(), T("Recuperar [Arquivos]"));
  EXPECT_FALSE(w.RadioNao->isChecked());
  EXPECT_FALSE(w.RadioSim->isChecked());

  // Again, then "Sim" chosen by the user: the recovery runs on page 2.
  QTest::mouseClick(w.nButtonProximo, Qt::LeftButton);
  ASSERT_EQ(w.nPageControl1->currentWidget(), w.TabSheet3);
  // On the indicator: a radio button takes clicks on its circle and caption only.
  QTest::mouseClick(w.RadioSim, Qt::LeftButton, {}, QPoint(8, w.RadioSim->height() / 2));
  EXPECT_EQ(j.a.TemErro, TTemErro::Sim);
  QTest::mouseClick(w.nButtonProximo, Qt::LeftButton);
  ASSERT_EQ(w.nPageControl1->currentWidget(), w.TabSheet4);
  EXPECT_EQ(w.windowTitle(), T("Recuperar [Recuperar]"));
  // The recovery puts its result beside the original, with NOVO before the extension: janela.fdb
  // gives janelaNOVO.fdb.
  EXPECT_NE(j.Memo().find("Banco de dados restaurado em: " + (pasta / "janelaNOVO.fdb")), std::string::npos)
      << j.Memo();
  // The report must not show the password the tools were run with.
  EXPECT_EQ(j.Memo().find(CORVANE_ADMIN_PASSWORD), std::string::npos);

  // "<< anterior" shows page 1 without verifying again.
  const auto memo = j.Memo();
  // The number of transcript entries is kept along with the memo: another verification would
  // report its outcome again and make the transcript longer.
  const auto conversa = j.roteiro.transcricao.size();
  QTest::mouseClick(w.nButtonAnterior, Qt::LeftButton);
  EXPECT_EQ(w.nPageControl1->currentWidget(), w.TabSheet3);
  EXPECT_EQ(j.Memo(), memo);
  EXPECT_EQ(j.roteiro.transcricao.size(), conversa);

  // The rebuild button of page 1 shows page 2 with its run in the memo.
  QTest::mouseClick(w.ButtonBackupRestore, Qt::LeftButton);
  EXPECT_EQ(w.nPageControl1->currentWidget(), w.TabSheet4);
  // Unlike the recovery, the rebuild reports its result under the original path, and a
  // janelaVELHO.fdb stands beside it afterwards.
  EXPECT_NE(j.Memo().find("Banco de dados reconstruido em: " + banco), std::string::npos) << j.Memo();
  EXPECT_TRUE(teste::Existe(pasta / "janelaVELHO.fdb"));
}

TEST(Janela, PararEncerraAFerramentaEmCursoEOOriginalFica) {
  teste::PastaTemp pasta;
  const std::string banco = pasta / "parar.fdb";
  teste::CriarBanco(banco, 30);
  Janela j(banco);
  TJanelaAssistente& w = *j.w;
  std::filesystem::create_directories(pasta / "falso");
  const std::string marca = pasta / "travou";
  w.nEditgbak->setText(QString::fromStdString(
      teste::Substituto(pasta / "falso", teste::Gbak(), "-backup", teste::Travar(marca).c_str())));
  j.a.SegundosSemProgresso = 0;  // no time limit: only the button ends it
  bool soPararAtivo = false;
  QString andamento;
  // "Parar" is clicked once the stand-in hangs, however long it took to get there.
  QTimer vigia;
  vigia.setInterval(50);
  QObject::connect(&vigia, &QTimer::timeout, [&] {
    if (!teste::Existe(marca) || !j.a.PassoEmCurso()) return;
    // Stopped before the click, so that events handled while the step is being ended cannot bring
    // the timer back in here for a second click.
    vigia.stop();
    // Sampled in the middle of the run and checked afterwards, because the controls return to
    // their normal state once the step ends.
    soPararAtivo = w.ButtonParar->isEnabled() && !w.TabSheet1->isEnabled() &&
                   !w.nButtonProximo->isEnabled() && !w.nButtonAnterior->isEnabled();
    andamento = w.LabelAndamento->text();
    QTest::mouseClick(w.ButtonParar, Qt::LeftButton);
  });
  // Must be started before the click below, which does not return until the operation is over. The
  // timer fires meanwhile because the window goes on handling events while the tool runs.
  vigia.start();
  QTest::mouseClick(w.ButtonReconstruir, Qt::LeftButton);
  EXPECT_TRUE(soPararAtivo);
  // While it ran, the window said what runs; the line goes with the step.
  EXPECT_EQ(andamento.toStdString(), "GBAK: parar.fdb");
  EXPECT_TRUE(w.LabelAndamento->text().isEmpty());
  EXPECT_TRUE(j.Disse("Erro: Passo interrompido a pedido: gbak foi encerrado.")) << j.Transcricao();
  EXPECT_FALSE(w.ButtonParar->isEnabled());
  EXPECT_TRUE(w.TabSheet1->isEnabled());
  // The 30 rows written at the start are still there, and the missing pararVELHO.fdb shows that
  // the run ended before the original was set aside.
  EXPECT_EQ(teste::LinhasDeT(banco), 30);
  EXPECT_FALSE(teste::Existe(pasta / "pararVELHO.fdb"));
}

// "Parar" or closing the window while gbak restores: what the step was writing goes, the memo
// says so and where the original (and the copy before the mend) is; a recovery that ran gfix
// -mend says that the original was changed.
TEST(Janela, PararOuFecharNaRestauracaoNaoDeixaNadaParaTras) {
  // The restaurando name comes from the file being produced: the rebuild of base.fdb writes
  // base_restaurando.fdb, while the recovery, which aims at baseNOVO.fdb, writes
  // baseNOVO_restaurando.fdb. The original text is the tail that follows the database path in the
  // memo; it differs because the recovery runs gfix -mend on the original and the rebuild does
  // not.
  struct Caso {
    const char* nome;
    bool recuperacao;  // the recovery (Arrumar), else the rebuild
    bool fechar;       // close the window instead of "Parar"
    const char* restaurando;
    const char* original;
  } casos[] = {
      {"Parar na reconstrução", false, false, "base_restaurando.fdb",
       " e não foi alterado por esta operação."},
      {"Parar na recuperação", true, false, "baseNOVO_restaurando.fdb",
       ", alterado pelo gfix -mend; a cópia de antes do gfix está em: "},
      {"fechar na recuperação", true, true, "baseNOVO_restaurando.fdb", ", alterado pelo gfix -mend"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    teste::PastaTemp pasta;
    const std::string banco = pasta / "base.fdb";
    teste::CriarBanco(banco, 30);
    Janela j(banco);
    TJanelaAssistente& w = *j.w;
    std::filesystem::create_directories(pasta / "falso");
    const std::string marca = pasta / "travou";
    // The restore writes the start of its database, then hangs.
    w.nEditgbak->setText(QString::fromStdString(
        teste::Substituto(pasta / "falso", teste::Gbak(), "-c",
                          ("printf 'o comeco de um banco' > \"$3\"; " + teste::Travar(marca)).c_str())));
    j.a.SegundosSemProgresso = 0;
    QTimer vigia;
    vigia.setInterval(50);
    QObject::connect(&vigia, &QTimer::timeout, [&] {
      if (!teste::Existe(marca) || !j.a.PassoEmCurso()) return;
      vigia.stop();
      // Closing happens while the click that started the operation is still on the stack. The
      // window object stays owned by j.w, so its memo and visibility can be read after it has
      // closed.
      if (c.fechar) w.close();
      else QTest::mouseClick(w.ButtonParar, Qt::LeftButton);
    });
    vigia.start();
    QTest::mouseClick(c.recuperacao ? w.ButtonArrumar : w.ButtonReconstruir, Qt::LeftButton);
    const std::string memo = j.Memo();
    // Guards the checks below: had the restore never started, the three files would be absent
    // anyway and their absence would prove nothing.
    EXPECT_TRUE(teste::Existe(marca));
    EXPECT_FALSE(teste::Existe(pasta / c.restaurando)) << memo;
    EXPECT_FALSE(teste::Existe(pasta / "baseNOVO.fdb")) << memo;
    EXPECT_FALSE(teste::Existe(pasta / "baseVELHO.fdb")) << memo;
    EXPECT_NE(memo.find("Passo interrompido a pedido: gbak foi encerrado."), std::string::npos) << memo;
    EXPECT_NE(memo.find("Restauração incompleta apagada: " + (pasta / c.restaurando)), std::string::npos)
        << memo;
    EXPECT_NE(memo.find("O banco de dados original continua em " + banco + c.original), std::string::npos)
        << memo;
    EXPECT_TRUE(j.Disse("Apagado (estava incompleto): " + (pasta / c.restaurando))) << j.Transcricao();
    // The original must still open and hold its 30 rows, also in the two recovery cases, where
    // gfix has already changed it.
    EXPECT_EQ(teste::LinhasDeT(banco), 30);
    // Closed while the tool ran: the window goes once the operation has cleaned up.
    EXPECT_EQ(w.isVisible(), !c.fechar);
  }
}

TEST(Janela, ArquivoAusentePoeOFocoNoCampo) {
  teste::PastaTemp pasta;
  Janela j(pasta / "nao_ha.fdb");
  TJanelaAssistente& w = *j.w;
  QTest::mouseClick(w.nButtonProximo, Qt::LeftButton);
  EXPECT_EQ(w.nPageControl1->currentWidget(), w.TabSheet1);
  EXPECT_TRUE(j.Disse("Arquivo " + (pasta / "nao_ha.fdb") + " não existe.")) << j.Transcricao();
  // focusWidget() names the child that holds the focus within this window, whether or not the
  // window is the active one, so the check does not depend on window activation.
  EXPECT_EQ(w.focusWidget(), w.nEditGDB);
}

TEST(Janela, EscolhaDeArquivoPeloBotao) {
  Janela j;
  TJanelaAssistente& w = *j.w;
  QString titulo, filtro, inicial, resposta = T("/opt/fb/bin/gfix");
  // Replaces the file dialogue, which would wait for a user. resposta is captured by reference, so
  // clearing it further down turns the same hook into a cancelled choice.
  w.EscolherArquivo = [&](const QString& t, const QString& f, const QString& i) {
    titulo = t;
    filtro = f;
    inicial = i;
    return resposta;
  };
  const QString antes = w.nEditgfix->text();
  QTest::mouseClick(w.nSpeedButtonGfix, Qt::LeftButton);
  EXPECT_EQ(titulo, T("gfix"));
  EXPECT_TRUE(filtro.startsWith(T("gfix (gfix)"))) << filtro.toStdString();
  EXPECT_EQ(inicial, antes);
  EXPECT_EQ(w.nEditgfix->text(), T("/opt/fb/bin/gfix"));
  EXPECT_EQ(j.a.Gfix, "/opt/fb/bin/gfix");
  resposta.clear();  // cancelled: nothing changes
  QTest::mouseClick(w.nSpeedButtonGfix, Qt::LeftButton);
  EXPECT_EQ(w.nEditgfix->text(), T("/opt/fb/bin/gfix"));
}

TEST(Janela, FiltroDoSeletorMostraBancosEFerramentas) {
  // The first filter of each "..." button is the one the dialogue opens with: the files it
  // lets through are the ones the field wants.
  Janela j;
  TJanelaAssistente& w = *j.w;
  QString filtro;
  // Returning an empty string counts as cancelling, so the fields keep their values and just the
  // filter is collected.
  w.EscolherArquivo = [&](const QString&, const QString& f, const QString&) {
    filtro = f;
    return QString();
  };
  const struct {
    QToolButton* botao;
    std::vector<const char*> mostra, esconde;
  } casos[] = {
      {w.nSpeedButtonBancoDeDados,
       {"base.fdb", "BASE.FDB", "velho.gdb", "copia.fbk", "copia.gbk"},
       {"caminho", "base.fdb.log", "notas.txt"}},
      {w.nSpeedButtonGfix, {"gfix"}, {"gbak", "gfix.log", "base.fdb"}},
      {w.nSpeedButtonGbak, {"gbak"}, {"gfix", "gbak.log", "base.fbk"}},
  };
  for (const auto& c : casos) {
    filtro.clear();
    QTest::mouseClick(c.botao, Qt::LeftButton);
    // "Name (pattern pattern ...)": the patterns, matched letter case and all, as on a
    // case-sensitive file system.
    const QString primeiro = filtro.section(T(";;"), 0, 0);
    // For a first filter "gfix (gfix)" the brackets stand at 5 and 10, so mid(6, 4) gives "gfix".
    // The last pair is taken, so brackets earlier in the description do no harm.
    const qsizetype abre = primeiro.lastIndexOf(QLatin1Char('(')),
                    fecha = primeiro.lastIndexOf(QLatin1Char(')'));
    ASSERT_TRUE(abre >= 0 && fecha > abre) << filtro.toStdString();
    const QStringList padroes =
        primeiro.mid(abre + 1, fecha - abre - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // wildcardToRegularExpression anchors the pattern, so the whole name has to match: "*.fdb"
    // refuses base.fdb.log. Matching respects case, so BASE.FDB passes only if the filter lists a
    // pattern for it.
    auto Mostra = [&](const char* nome) {
      for (const QString& padrao : padroes)
        if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(padrao))
                .match(T(nome))
                .hasMatch())
          return true;
      return false;
    };
    for (const char* n : c.mostra) EXPECT_TRUE(Mostra(n)) << n << " in " << filtro.toStdString();
    for (const char* n : c.esconde) EXPECT_FALSE(Mostra(n)) << n << " in " << filtro.toStdString();
    EXPECT_TRUE(filtro.endsWith(T(";;* (*)"))) << filtro.toStdString();
  }
}

TEST(Janela, BotoesDaBarraUsamOsGanchos) {
  Janela j;
  TJanelaAssistente& w = *j.w;
  // No hook is set yet, so both buttons must answer with a message instead of calling an empty
  // function.
  QTest::mouseClick(w.ButtonFirebirdConf, Qt::LeftButton);
  QTest::mouseClick(w.ButtonCopiarUDFs, Qt::LeftButton);
  EXPECT_TRUE(j.Disse("Mensagem: A configuração do Firebird.Conf não está disponível")) << j.Transcricao();
  EXPECT_TRUE(j.Disse("Mensagem: A cópia das UDFs não está disponível")) << j.Transcricao();

  QWidget* donoConf = nullptr;
  nutil::TInteracao* seamUdfs = nullptr;
  int udfs = 0;
  w.Ganchos.firebirdConf = [&](QWidget* dono, nutil::TInteracao&) { donoConf = dono; };
  w.Ganchos.copiarUdfs = [&](QWidget*, nutil::TInteracao& interacao) {
    ++udfs;
    seamUdfs = &interacao;
    // The exception has to be caught by the window and turned into an error message; Qt does not
    // support exceptions that leave a handler through its event loop.
    throw std::runtime_error("falhou a cópia");
  };
  QTest::mouseClick(w.ButtonFirebirdConf, Qt::LeftButton);
  QTest::mouseClick(w.ButtonCopiarUDFs, Qt::LeftButton);
  EXPECT_EQ(donoConf, &w);
  EXPECT_EQ(udfs, 1);
  EXPECT_EQ(seamUdfs, &j.roteiro) << "the hook speaks through the window's seam";
  EXPECT_TRUE(j.Disse("Erro: falhou a cópia")) << j.Transcricao();
}

TEST(InteracaoQt, CaixasComONomeDoProgramaEPonteiroDeEspera) {
  App();
  gui::TInteracaoQt io;
  const QString programa = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  struct Caso {
    std::function<void()> mostrar;
    QMessageBox::Icon icone;
  } casos[] = {
      {[&] { io.Mensagem("uma\r\nmensagem"); }, QMessageBox::Information},
      {[&] { io.Erro("um erro"); }, QMessageBox::Critical},
      {[&] { io.Aviso("um aviso"); }, QMessageBox::Warning},
  };
  for (const auto& c : casos) {
    QString titulo, texto;
    QMessageBox::Icon icone = QMessageBox::NoIcon;
    // Queued before the box is opened, because mostrar() blocks until the box closes. The timer
    // fires inside the box's own event loop, reads it and accepts it, which lets mostrar() return.
    QTimer::singleShot(0, [&] {
      auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!caixa) return;
      titulo = caixa->windowTitle();
      texto = caixa->text();
      icone = caixa->icon();
      caixa->accept();
    });
    c.mostrar();
    EXPECT_EQ(titulo, programa);
    EXPECT_EQ(icone, c.icone);
    EXPECT_FALSE(texto.contains(QLatin1Char('\r')));
  }
  io.CursorOcupado(true);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  io.CursorOcupado(false);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The questions answer by the button pressed; while a box is open over a busy window the
// pointer is the arrow, and one CursorOcupado(false) takes back every wait cursor.
TEST(InteracaoQt, PerguntasPeloBotaoEPonteiroSobreACaixa) {
  App();
  gui::TInteracaoQt io;
  const QString programa = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  struct Caso {
    const char* botao;
    bool simNao;
    nutil::TResposta tres;
  } casos[] = {
      {"ButtonSim", true, nutil::TResposta::Sim},
      {"ButtonNao", false, nutil::TResposta::Nao},
      {"ButtonCancelar", false, nutil::TResposta::Cancelar},
  };
  io.CursorOcupado(true);
  // The second call is deliberate: Qt stacks override cursors, so undoing just one would leave a
  // wait cursor behind and fail the last check.
  io.CursorOcupado(true);
  for (const auto& c : casos) {
    for (bool tresBotoes : {false, true}) {
      // The yes/no question has no cancel button, so that pair is left out and five boxes are
      // opened in all.
      if (!tresBotoes && std::string(c.botao) == "ButtonCancelar") continue;
      QString titulo;
      // Starts as the wrong shape, so a box that is never reached, or one without an override
      // cursor, fails the arrow check.
      Qt::CursorShape ponteiro = Qt::WaitCursor;
      bool achou = false;
      QTimer::singleShot(0, [&] {
        auto* caixa = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!caixa) return;
        titulo = caixa->windowTitle();
        if (QApplication::overrideCursor()) ponteiro = QApplication::overrideCursor()->shape();
        // The button is found by object name, which keeps the test free of captions. If it is
        // missing, the box is rejected so that the test fails on achou instead of hanging.
        auto* b = caixa->findChild<QPushButton*>(c.botao);
        achou = b != nullptr;
        if (b) b->click();
        else caixa->reject();
      });
      if (tresBotoes) {
        EXPECT_EQ(io.SimNaoCancelar("Continuar?"), c.tres) << c.botao;
      } else {
        EXPECT_EQ(io.SimNao("Continuar?"), c.simNao) << c.botao;
      }
      EXPECT_TRUE(achou) << c.botao;
      EXPECT_EQ(titulo, programa);
      EXPECT_EQ(ponteiro, Qt::ArrowCursor);
      ASSERT_NE(QApplication::overrideCursor(), nullptr);
      EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
  }
  io.CursorOcupado(false);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Pipe-separated filters become Qt's, and "*.*" also takes names without an extension.
TEST(InteracaoQt, FiltrosNaFormaDoQt) {
  struct Caso {
    const char* filtro;
    const char* qt;
  } casos[] = {
      {"All files (*.*)|*.*", "All files (*)"},
      {"Jobs (*.vqx)|*.vqx|Todos|*.*", "Jobs (*.vqx);;Todos (*)"},
      {"Bases|*.fdb;*.gdb", "Bases (*.fdb *.gdb)"},
  };
  for (const auto& c : casos) EXPECT_EQ(gui::TInteracaoQt::FiltroQt(c.filtro), QString(c.qt)) << c.filtro;
}

TEST(Janela, ImagensDasPaginas) {
  App();
  teste::PastaTemp pasta;
  // The docs folder is not created here, so the call has to make it before writing. File names
  // count from 1: index 0 is tornafix-pagina-1.png.
  auto feitos = GravarImagensPaginas(pasta.str() + "docs");
  ASSERT_EQ(feitos.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(feitos[static_cast<size_t>(i)],
              pasta.str() + "docs/tornafix-pagina-" + std::to_string(i + 1) + ".png");
    // Read back from disk, so a file that exists but cannot be decoded as an image shows up as
    // null.
    QImage img(QString::fromStdString(feitos[static_cast<size_t>(i)]));
    EXPECT_FALSE(img.isNull());
    EXPECT_GT(img.width(), 300);
  }
}

// F1 in any control opens the help page of the page shown, also over a window opened over the
// wizard; without the pages, the error box says so.
TEST(Janela, F1AbreAAjudaDaPaginaMostrada) {
  Janela j;
  std::vector<std::string> abertas;
  j.w->AbrirDocumento = [&](const std::string& p) {
    abertas.push_back(p);
    return true;
  };
  // No help page exists yet: the opener must not be called at all. The pages written below are
  // found by the same window, so the search is made at each key press and not once at start.
  QTest::keyClick(j.w->nEditGDB, Qt::Key_F1);
  EXPECT_TRUE(abertas.empty());
  EXPECT_TRUE(j.Disse("Erro: Arquivo de ajuda não encontrado!")) << j.Transcricao();

  const std::string pasta = j.pasta / "ajuda/tornafix/";
  for (const char* p : {"arquivos.html", "recuperar.html", "firebird-conf.html"})
    teste::Escrever(pasta + p, "<html/>");
  QTest::keyClick(j.w->EditSenha, Qt::Key_F1);
  ASSERT_EQ(abertas.size(), 1u);
  EXPECT_EQ(abertas[0], pasta + "arquivos.html");

  // A rebuild of a missing file shows the recovery page with its report.
  j.w->nEditGDB->setText(QString::fromStdString(j.pasta / "nao-existe.fdb"));
  QTest::mouseClick(j.w->ButtonReconstruir, Qt::LeftButton);
  ASSERT_EQ(j.w->nPageControl1->currentWidget(), j.w->TabSheet4) << j.Transcricao();
  QTest::keyClick(j.w->MemoResultado, Qt::Key_F1);
  ASSERT_EQ(abertas.size(), 2u);
  EXPECT_EQ(abertas[1], pasta + "recuperar.html");

  // The dialogue's object name decides the help page, although the wizard behind it still shows
  // the recovery page. Being declared after j, it is destroyed before its parent window, which
  // therefore never tries to delete an object on the stack.
  QDialog conf(j.w.get());
  conf.setObjectName(QStringLiteral("nfrmFirebirdConf"));
  auto* campo = new QLineEdit(&conf);
  // exec() blocks, so the key press is queued to run inside the dialogue's loop; reject() then
  // ends that loop.
  QTimer::singleShot(0, &conf, [&] {
    QTest::keyClick(campo, Qt::Key_F1);
    conf.reject();
  });
  conf.exec();
  ASSERT_EQ(abertas.size(), 3u);
  EXPECT_EQ(abertas[2], pasta + "firebird-conf.html");

  // An opener that fails is reported with the page it tried.
  j.w->AbrirDocumento = [](const std::string&) { return false; };
  // With the dialogue gone, the page follows the wizard again: TabSheet4 is still shown, so the
  // failure names recuperar.html.
  QTest::keyClick(j.w->MemoResultado, Qt::Key_F1);
  EXPECT_TRUE(j.Disse("Não foi possível abrir a ajuda: " + pasta + "recuperar.html")) << j.Transcricao();
}
