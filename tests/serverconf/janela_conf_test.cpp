// The tuning window on the offscreen platform: its controls, the save button's rules as the
// user types, the leave events, the save, and a picture of it for the README.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFocusEvent>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTemporaryDir>
#include <QtTest>

#include "build_settings.h"
#include "gui/tornafix_conf/JanelaFirebirdConf.h"

using tornafix::TJanelaFirebirdConf;

namespace {

// Finds a control by its object name among all descendants of the window. A missing name, or one
// that belongs to another widget type, ends the whole test program through qFatal, so callers use
// the result without a null check.
template <typename T>
T* Achar(TJanelaFirebirdConf& j, const char* nome) {
  T* w = j.findChild<T*>(QString::fromLatin1(nome));
  if (!w) qFatal("control %s not found", nome);
  return w;
}

// Replaces the field's text with real key events, so the window's change handler runs once per
// character and sees each partial value. An empty texto leaves the field empty. The keys go
// straight to the widget, which is why tests that never show the window can use this too.
void Digitar(QLineEdit* e, const QString& texto) {
  e->setFocus();
  e->selectAll();
  if (!e->text().isEmpty()) QTest::keyClick(e, Qt::Key_Backspace);
  QTest::keyClicks(e, texto);
}

// Hands the field a FocusOut event directly. sendEvent returns after the handlers have run, so the
// caller can check the result at once, whether or not the window is active.
void Sair(QLineEdit* e) {
  QFocusEvent saida(QEvent::FocusOut, Qt::TabFocusReason);
  QCoreApplication::sendEvent(e, &saida);
}

// setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so the
// signal is emitted by hand. It goes out even when index i was already current.
void Escolher(QComboBox* c, int i) {
  c->setCurrentIndex(i);
  emit c->activated(i);
}

// The file is opened without the Text flag, so line ends such as \r\n reach the disk as given. A
// failed open or a short write returns false, for the caller's QVERIFY.
bool Gravar(const QString& caminho, const QByteArray& bytes) {
  QFile f(caminho);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as an empty array, the same as an empty file.
QByteArray Ler(const QString& caminho) {
  QFile f(caminho);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Fills the fields a computation needs, typing as a user does.
void Preencher(TJanelaFirebirdConf& j) {
  // The model is set before the first key, because each key can already start a computation. A
  // fixed separator keeps the numbers independent of the machine's locale.
  j.Modelo().SeparadorDecimal = '.';
  j.Modelo().ForcarAfinidade = false;
  Digitar(Achar<QLineEdit>(j, "nEditMemoria"), "8192");
  Digitar(Achar<QLineEdit>(j, "nEditPerc"), "50");
  Digitar(Achar<QLineEdit>(j, "nEditQuantCPU"), "2");
  Digitar(Achar<QLineEdit>(j, "nEditQuantUsuario"), "10");
  Escolher(Achar<QComboBox>(j, "ComboBoxPageSize"), 2);
}

}  // namespace

// QtTest runs each private slot as one test. Every slot builds its own window, so no state passes
// from one test to the next.
class JanelaConfTeste : public QObject {
  Q_OBJECT

 private slots:
  void controlesIniciais() {
    TJanelaFirebirdConf j;
    QCOMPARE(j.windowTitle(), QStringLiteral("Firebird.conf"));
    QCOMPARE(j.objectName(), QStringLiteral("nfrmFirebirdConf"));
    QVERIFY(!Achar<QCheckBox>(j, "nCheckBoxEhServidor")->isChecked());
    QVERIFY(!Achar<QCheckBox>(j, "nCheckBoxdedicado")->isChecked());
    QVERIFY(!Achar<QCheckBox>(j, "nCheckBoxClassic")->isChecked());
    QCOMPARE(Achar<QCheckBox>(j, "nCheckBoxEhServidor")->text(),
             QString::fromUtf8("Esta máquina é o servidor do banco de dados firebird?"));
    QCOMPARE(Achar<QLineEdit>(j, "nEditMemoria")->text(), QString());
    // The macro is joined to the file name at compile time with no separator between them, so the
    // folder has to bring its own final slash.
    QCOMPARE(Achar<QLineEdit>(j, "nEditArquivo")->text(), QStringLiteral(CORVANE_INSTALL_DIR "corvane.fdb"));
    QCOMPARE(Achar<QLineEdit>(j, "nEditUsuario")->text(), QStringLiteral("SYSDBA"));
    QCOMPARE(Achar<QLineEdit>(j, "nEditSenha")->text(), QStringLiteral(CORVANE_ADMIN_PASSWORD));
    // The echo mode changes what is painted, not what text() returns, so the content and the
    // masking are checked apart.
    QCOMPARE(Achar<QLineEdit>(j, "nEditSenha")->echoMode(), QLineEdit::Password);
    auto* pagina = Achar<QComboBox>(j, "ComboBoxPageSize");
    QCOMPARE(pagina->count(), 4);
    QCOMPARE(pagina->itemText(0), QString::fromUtf8("Não sei"));
    QCOMPARE(pagina->itemText(3), QStringLiteral("16384"));
    // -1 means that nothing is chosen yet. Index 0, "Não sei", is already an answer and would
    // start a reading of the database.
    QCOMPARE(pagina->currentIndex(), -1);
    QCOMPARE(Achar<QListWidget>(j, "nCheckListBoxCPU")->count(), 0);
    QCOMPARE(Achar<QLabel>(j, "LabelFireBird")->text(), QString::fromUtf8("Versão: "));
    auto* salvar = Achar<QPushButton>(j, "ButtonSalvarConfiguracoes");
    QCOMPARE(salvar->text(), QString::fromUtf8("&Salvar Configurações"));
    QVERIFY(!salvar->isEnabled());
    QVERIFY(!Achar<QLabel>(j, "LabelButtonSalvarConfiguracoes")->isEnabled());
    auto* memo = Achar<QPlainTextEdit>(j, "Memo1");
    QVERIFY(memo->toPlainText().isEmpty());
    // QFontInfo describes the font really in use, while QFont would repeat what was asked for.
    QVERIFY(QFontInfo(memo->font()).fixedPitch());
    // The inputs scroll; a splitter separates them from the lower part.
    QVERIFY(Achar<QSplitter>(j, "Splitter1")->widget(0)->inherits("QScrollArea"));
  }

  // One window goes through a chain of changes, and each step starts from the state the previous
  // one left, so the steps cannot be reordered freely.
  void botaoSalvarSegueOCalculo() {
    TJanelaFirebirdConf j;
    j.show();
    auto* salvar = Achar<QPushButton>(j, "ButtonSalvarConfiguracoes");
    auto* rotulo = Achar<QLabel>(j, "LabelButtonSalvarConfiguracoes");
    auto* memo = Achar<QPlainTextEdit>(j, "Memo1");
    Preencher(j);
    QVERIFY(salvar->isEnabled());
    QVERIFY(rotulo->isEnabled());
    // The numbers add up: 58254 pages of 8192 bytes are 477216768 bytes, and with the 3817748708
    // of TempCacheLimit they give the 4294965476 of the last line. That is just under 4096 MB, so
    // it shows as 4095 MB.
    QCOMPARE(
        memo->toPlainText(),
        QStringLiteral("DefaultDbCachePages = 58254\nTempBlockSize = 1048576\nTempCacheLimit = 3817748708\n"
                       "LockMemSize = 2097152\n#Memoria Maxima: 4294965476 4095 MB"));
    // 50 % of the 8192 MB typed.
    QCOMPARE(Achar<QLabel>(j, "nLabelMemFB")->text(), QStringLiteral("4096 MB"));

    // The processor list: shared machine, SuperServer: only the second is ticked.
    auto* cpus = Achar<QListWidget>(j, "nCheckListBoxCPU");
    QCOMPARE(cpus->count(), 2);
    QCOMPARE(cpus->item(0)->text(), QStringLiteral("CPU 1"));
    QCOMPARE(cpus->item(0)->checkState(), Qt::Unchecked);
    QCOMPARE(cpus->item(1)->checkState(), Qt::Checked);
    // Every processor has its box, the unticked first one too.
    for (int i = 0; i < cpus->count(); ++i) QVERIFY(cpus->item(i)->data(Qt::CheckStateRole).isValid());
    cpus->item(1)->setCheckState(Qt::Unchecked);  // nothing ticked: no proposal
    QVERIFY(!salvar->isEnabled());
    QVERIFY(!rotulo->isEnabled());
    QVERIFY(memo->toPlainText().isEmpty());
    // CPU 1 ticked from the keyboard, as a user would.
    cpus->setFocus();
    // The space key acts on the current row, so the row is chosen first.
    cpus->setCurrentRow(0);
    QTest::keyClick(cpus, Qt::Key_Space);
    QCOMPARE(cpus->item(0)->checkState(), Qt::Checked);
    QVERIFY(salvar->isEnabled());

    // Before this click CPU 1 is ticked and CPU 2 is not. Ticking the dedicated box has to rewrite
    // the list, not just keep it.
    Achar<QCheckBox>(j, "nCheckBoxdedicado")->click();
    QCOMPARE(cpus->item(0)->checkState(), Qt::Checked);
    QCOMPARE(cpus->item(1)->checkState(), Qt::Checked);

    // An empty user count is no number and blocks saving, while 0 is accepted as long as Classic
    // is off.
    Digitar(Achar<QLineEdit>(j, "nEditQuantUsuario"), "");
    QVERIFY(!salvar->isEnabled());
    Digitar(Achar<QLineEdit>(j, "nEditQuantUsuario"), "0");
    QVERIFY(salvar->isEnabled());
    Achar<QCheckBox>(j, "nCheckBoxClassic")->click();  // Classic with 0 users
    QVERIFY(!salvar->isEnabled());
    QVERIFY(!rotulo->isEnabled());
    Digitar(Achar<QLineEdit>(j, "nEditQuantUsuario"), "4");
    QVERIFY(salvar->isEnabled());

    Digitar(Achar<QLineEdit>(j, "nEditPerc"), "12,5");  // not this test's separator
    QVERIFY(!salvar->isEnabled());
    // The memory label is emptied too, instead of keeping the 4096 MB of the last valid
    // percentage.
    QCOMPARE(Achar<QLabel>(j, "nLabelMemFB")->text(), QString());
  }

  void arquivoConfENaoSei() {
    QTemporaryDir pasta;
    QVERIFY(pasta.isValid());
    const QString conf = pasta.filePath("firebird.conf");
    // One key is commented out, one is active and one gives the port. TempBlockSize and
    // TempCacheLimit are missing here, yet the label still shows a value for both.
    QVERIFY(Gravar(conf, "#DefaultDbCachePages = 2048\nLockMemSize = 3145728\nRemoteServicePort = 3051\n"));
    TJanelaFirebirdConf j;
    auto* salvar = Achar<QPushButton>(j, "ButtonSalvarConfiguracoes");
    Digitar(Achar<QLineEdit>(j, "nEditArqFbConf"), conf);
    // The file exists, but the computation has no inputs: the change event ends disabled.
    QCOMPARE(Achar<QLabel>(j, "LabelCfgAtual")->text(),
             QStringLiteral("DefaultDbCachePages = 2048\nTempBlockSize = 1048576\nTempCacheLimit = 67108864\n"
                            "LockMemSize = 3145728"));
    QCOMPARE(Achar<QLineEdit>(j, "nEditServidor")->text(), QStringLiteral("LocalHost"));
    QCOMPARE(Achar<QLineEdit>(j, "nEditPorta")->text(), QStringLiteral("3051"));
    QVERIFY(!salvar->isEnabled());
    Preencher(j);
    QVERIFY(salvar->isEnabled());

    // "Não sei" with no database to read: no proposal.
    Digitar(Achar<QLineEdit>(j, "nEditServidor"), "");
    Digitar(Achar<QLineEdit>(j, "nEditPorta"), "");
    Digitar(Achar<QLineEdit>(j, "nEditArquivo"), pasta.filePath("nao-existe.fdb"));
    Escolher(Achar<QComboBox>(j, "ComboBoxPageSize"), 0);
    QVERIFY(!Achar<QLabel>(j, "nLabelInfoConexao")->text().isEmpty());
    QVERIFY(Achar<QPlainTextEdit>(j, "Memo1")->toPlainText().isEmpty());
    QVERIFY(!salvar->isEnabled());
  }

  void sairDoCampoDeConexaoLeABase() {
    QTemporaryDir pasta;
    TJanelaFirebirdConf j;
    Preencher(j);
    Digitar(Achar<QLineEdit>(j, "nEditServidor"), "");
    Digitar(Achar<QLineEdit>(j, "nEditPorta"), "");
    // Changing the file reads the database at once: a local file that does not exist.
    Digitar(Achar<QLineEdit>(j, "nEditArquivo"), pasta.filePath("x.fdb"));
    auto* info = Achar<QLabel>(j, "nLabelInfoConexao");
    // Keeps the message of the failed local reading, so that a later attempt can be told from it.
    const QString local = info->text();
    QVERIFY(!local.isEmpty());
    // Typing a server and a port reads nothing until the field is left ...
    Digitar(Achar<QLineEdit>(j, "nEditServidor"), "127.0.0.1");
    Digitar(Achar<QLineEdit>(j, "nEditPorta"), "1");
    QCOMPARE(info->text(), local);
    // ... and leaving it tries that server (nothing listens on port 1).
    Sair(Achar<QLineEdit>(j, "nEditPorta"));
    QVERIFY(!info->text().isEmpty());
    QVERIFY(info->text() != local);
    QCOMPARE(QString::fromStdString(j.Modelo().Servidor()), QStringLiteral("127.0.0.1"));
    // The page size chosen before stays; the proposal follows it.
    QCOMPARE(Achar<QComboBox>(j, "ComboBoxPageSize")->currentIndex(), 2);
    QVERIFY(Achar<QPushButton>(j, "ButtonSalvarConfiguracoes")->isEnabled());
  }

  void salvarPeloBotao() {
    QTemporaryDir pasta;
    const QString conf = pasta.filePath("firebird.conf");
    // The fixture uses \r\n line ends and holds one of the four keys. Saving must change that key
    // in place, append the other three and keep the line ends.
    QVERIFY(Gravar(conf, "# firebird.conf\r\nDefaultDbCachePages = 4096\r\n"));
    TJanelaFirebirdConf j;
    j.show();
    Digitar(Achar<QLineEdit>(j, "nEditArqFbConf"), conf);
    Preencher(j);
    auto* salvar = Achar<QPushButton>(j, "ButtonSalvarConfiguracoes");
    // A click on a disabled button does nothing, so this check separates a blocked save from a
    // failed one.
    QVERIFY(salvar->isEnabled());
    QTest::mouseClick(salvar, Qt::LeftButton);
    QCOMPARE(Ler(conf),
             QByteArray("# firebird.conf\r\nDefaultDbCachePages = 58254\r\nTempBlockSize = 1048576\r\n"
                        "TempCacheLimit = 3817748708\r\nLockMemSize = 2097152\r\n"));
    // The mask needs "bk" after "firebird", so it does not match firebird.conf itself. One save
    // leaves one backup.
    QCOMPARE(QDir(pasta.path()).entryList({"firebirdbk*.conf"}).size(), 1);
    // The label shows the new values after the save, with no further typing.
    QCOMPARE(
        Achar<QLabel>(j, "LabelCfgAtual")->text(),
        QStringLiteral("DefaultDbCachePages = 58254\nTempBlockSize = 1048576\nTempCacheLimit = 3817748708\n"
                       "LockMemSize = 2097152"));
    QVERIFY(salvar->isEnabled());  // the file exists
  }

  // The picture of the README: a dedicated server with four processors and 25 users.
  void captura() {
    QTemporaryDir pasta;
    const QString conf = pasta.filePath("firebird.conf");
    QVERIFY(Gravar(conf, "#DefaultDbCachePages = 2048\nTempCacheLimit = 64M\n"));
    TJanelaFirebirdConf j;
    j.Modelo().SeparadorDecimal = '.';
    j.Modelo().ForcarAfinidade = false;
    // A fixed size keeps the picture's dimensions the same from run to run.
    j.resize(780, 900);
    j.show();
    Achar<QCheckBox>(j, "nCheckBoxdedicado")->click();
    Digitar(Achar<QLineEdit>(j, "nEditMemoria"), "16384");
    Digitar(Achar<QLineEdit>(j, "nEditPerc"), "80");
    Digitar(Achar<QLineEdit>(j, "nEditQuantCPU"), "4");
    Digitar(Achar<QLineEdit>(j, "nEditDirFB"), pasta.path() + "/");
    Digitar(Achar<QLineEdit>(j, "nEditArqFbConf"), conf);
    Digitar(Achar<QLineEdit>(j, "nEditQuantUsuario"), "25");
    Escolher(Achar<QComboBox>(j, "ComboBoxPageSize"), 2);
    QVERIFY(Achar<QPushButton>(j, "ButtonSalvarConfiguracoes")->isEnabled());
    // The picture shows the usual installation paths (the values come from the fixture file).
    for (const char* nome : {"nEditDirFB", "nEditArqFbConf"}) {
      auto* campo = Achar<QLineEdit>(j, nome);
      // Without the blocker setText would emit textChanged, and the window would react to the new
      // path and could replace the fixture's values. It ends with each turn of the loop.
      const QSignalBlocker b(campo);
      campo->setText(QString::fromLatin1(nome) == "nEditDirFB" ? "/opt/firebird/"
                                                               : "/opt/firebird/firebird.conf");
    }
    // Let the layouts take in the last texts before the picture.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const QPixmap imagem = j.grab();
    QVERIFY(!imagem.isNull());
    const QString destino = QStringLiteral(CORVANE_BUILD_DIR "/tornafix-firebird-conf.png");
    QVERIFY(imagem.save(destino, "PNG"));
    // CORVANE_CAPTURA_DOCS=docs/tornafix-firebird-conf.png refreshes the README's picture.
    const QByteArray docs = qgetenv("CORVANE_CAPTURA_DOCS");
    // An unset variable and an empty one both read as empty, and then no second copy is written. A
    // relative path counts from the working directory.
    if (!docs.isEmpty()) QVERIFY(imagem.save(QString::fromLocal8Bit(docs), "PNG"));
  }
};

// QTEST_MAIN creates the QApplication that widgets need before they can be built. The moc include
// below is required because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(JanelaConfTeste)
#include "janela_conf_test.moc"
