// The wizard window of tornafix.
#include "gui/tornafix/JanelaAssistente.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "common/PaginasAjuda.h"
#include "common/platform/plataforma.h"
#include "gui/tornafix/AplicacaoTornafix.h"
#include "repair/wizard/Sinais.h"

namespace tornafix {

namespace {

// The wizard holds its texts as UTF-8 in std::string; fromStdString decodes them as such, so
// accents survive on the way to the widgets.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// pai owns the button. The caption and the hint go through fromUtf8 because they carry accents
// ("&próximo >>"); nome is plain ASCII and becomes the object name.
QPushButton* Botao(QWidget* pai, const char* nome, const char* legenda, const char* dica = nullptr) {
  auto* b = new QPushButton(QString::fromUtf8(legenda), pai);
  b->setObjectName(QString::fromLatin1(nome));
  if (dica) b->setToolTip(QString::fromUtf8(dica));
  b->setAutoDefault(false);
  return b;
}

// Buttons side by side from the left.
QHBoxLayout* LinhaDeBotoes(std::initializer_list<QWidget*> botoes) {
  // Made without a parent: the addLayout call of the page that receives the row takes ownership.
  auto* h = new QHBoxLayout;
  for (QWidget* b : botoes) h->addWidget(b);
  h->addStretch(1);
  return h;
}

// The button does nothing by itself; Ligar connects it to EscolherPara with the field it fills.
QToolButton* BotaoArquivo(QWidget* pai, const char* nome) {
  auto* b = new QToolButton(pai);
  b->setObjectName(QString::fromLatin1(nome));
  b->setText(QStringLiteral("..."));
  return b;
}

}  // namespace

// The order matters: pages and bar first, then the wizard's start-up and callbacks, then the field
// values, and Ligar after those, so that filling the fields is not taken for typing and written
// back. The wizard is kept by pointer and has to outlive the window, whose destructor still writes
// to it.
TJanelaAssistente::TJanelaAssistente(nutil::TInteracao& interacao, TAssistente& assistente,
                                     const std::string& argumento, QWidget* parent)
    : QWidget(parent), a_(&assistente), interacao_(interacao) {
  setObjectName(QStringLiteral("TnFrmVisual1"));

  nPageControl1 = new QStackedWidget(this);  // pages without tabs: only the program turns them
  nPageControl1->setObjectName(QStringLiteral("nPageControl1"));
  // The order of these three calls gives the page indexes: 0 files, 1 check, 2 recovery.
  // Sincronizar passes the wizard's Pagina() to the stack as such an index, and PaginaAjuda picks
  // the help page by the same numbers.
  MontarPaginaArquivos();
  MontarPaginaVerificar();
  MontarPaginaRecuperar();

  auto* raiz = new QVBoxLayout(this);
  raiz->addWidget(nPageControl1, 1);
  raiz->addWidget(MontarBarra());
  resize(620, 400);

  // A replaceable function: EscolherPara calls whatever is stored here. An empty result means that
  // nothing was chosen, and the field then keeps its text.
  EscolherArquivo = [this](const QString& titulo, const QString& filtro, const QString& inicial) {
    QFileDialog d(this, titulo, QString(), filtro);
    d.setFileMode(QFileDialog::ExistingFile);
    d.setAcceptMode(QFileDialog::AcceptOpen);
    if (!inicial.isEmpty()) d.selectFile(inicial);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return QString();
    return d.selectedFiles().first();
  };

  AbrirDocumento = plataforma::AbrirComAplicativoPadrao;
  // Key presses reach this window before any control, also those of its modal windows: F1
  // works everywhere.
  qApp->installEventFilter(this);

  a_->PerguntarPastaTrabalho = true;  // a database on a server: the work's folder is picked each time
  // Runs before the callbacks below are attached, so what it completes does not reach the window
  // through them; the fields are filled from the wizard's members further down.
  a_->Iniciar(argumento);
  // Emptied directly, dropping what start-up may have reported. Definir comes after AoLimpar and
  // AoAdicionar are attached, so that the memo follows the report from its first line.
  a_->Relatorio.Linhas.clear();
  a_->Relatorio.AoLimpar = [this] { MemoResultado->clear(); };
  a_->Relatorio.AoAdicionar = [this](const std::string& l) { MemoResultado->appendPlainText(Q(l)); };
  a_->Relatorio.Definir(kLinhaInicialRelatorio);
  // The callback carries no detail of what changed, because Sincronizar reads the whole state
  // again.
  a_->AoMudarEstado = [this] { Sincronizar(); };
  // Handles pending events, user input included, for at most 50 ms and returns earlier when none
  // are left. This is how a click on "Parar" or a close request gets in while an operation is
  // still on the call stack, and why Executar and closeEvent have to test emOperacao_.
  a_->AoAguardarFerramenta = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); };
  a_->AoAndamento = [this](const std::string& t) { LabelAndamento->setText(Q(t)); };
  a_->AoFocar = [this](TCampo c) {
    // A value that matches none of the four tests lands on the password field, so a new TCampo
    // needs a branch of its own.
    QLineEdit* e = c == TCampo::Banco     ? nEditGDB
                   : c == TCampo::Gfix    ? nEditgfix
                   : c == TCampo::Gbak    ? nEditgbak
                   : c == TCampo::Usuario ? EditUsuario
                                          : EditSenha;
    e->setFocus();
    e->selectAll();
  };

  // The fields show what the start-up completed.
  nEditGDB->setText(Q(a_->Banco));
  // Ligar has not run yet: these setText calls reach no handler, and the user name appears exactly
  // as the wizard holds it, without the upper-casing that an edit brings.
  nEditgfix->setText(Q(a_->Gfix));
  nEditgbak->setText(Q(a_->Gbak));
  EditUsuario->setText(Q(a_->Usuario));
  EditSenha->setText(Q(a_->Senha));
  cBoxPageSize->setCurrentIndex(a_->TamanhoPagina);
  Ligar();
  Sincronizar();
  // A signal (SIGTERM at logout, SIGHUP, SIGINT) while nothing runs closes the window; while an
  // operation runs, the wizard itself stops its tool and cleans up first.
  auto* vigiaSinais = new QTimer(this);
  connect(vigiaSinais, &QTimer::timeout, this, [this] {
    // The timer also fires inside the event handling of a running operation. Closing is left to
    // the end of Executar then, which tests SinalRecebido() itself.
    if (SinalRecebido() != 0 && !emOperacao_) close();
  });
  vigiaSinais->start(250);
}

// Undoes the six callbacks set by the constructor. Most of them capture this, so a callback added
// there needs its reset here too.
TJanelaAssistente::~TJanelaAssistente() {
  // The core may outlive the window (tests pass their own): it must not call into it.
  a_->AoMudarEstado = nullptr;
  a_->AoFocar = nullptr;
  a_->AoAguardarFerramenta = nullptr;
  a_->AoAndamento = nullptr;
  a_->Relatorio.AoAdicionar = nullptr;
  a_->Relatorio.AoLimpar = nullptr;
}

// Grid columns: label, field, "..." button. Rows 0 to 4 hold the text fields, 5 the page size, 6
// the buttons, and the empty row 7 takes the spare height. The page is created without a parent;
// the stack owns it from addWidget on.
void TJanelaAssistente::MontarPaginaArquivos() {
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
  auto* g = new QGridLayout(TabSheet1);

  // campo is a reference to the member pointer, so the call creates the field and stores it in the
  // window. The buddy link makes the letter after "&" in the label move the focus to the field.
  // botao may be null, which leaves column 2 empty.
  auto linha = [&](int r, const char* legenda, QLineEdit*& campo, const char* nome, const char* dica,
                   QToolButton* botao) {
    auto* l = new QLabel(QString::fromUtf8(legenda), TabSheet1);
    campo = new QLineEdit(TabSheet1);
    campo->setObjectName(QString::fromLatin1(nome));
    if (dica) campo->setToolTip(QString::fromUtf8(dica));
    l->setBuddy(campo);
    g->addWidget(l, r, 0);
    g->addWidget(campo, r, 1);
    if (botao) g->addWidget(botao, r, 2);
    return l;
  };
  // Created before the rows, since linha places a button that already exists.
  nSpeedButtonBancoDeDados = BotaoArquivo(TabSheet1, "nSpeedButtonBancoDeDados");
  nSpeedButtonGfix = BotaoArquivo(TabSheet1, "nSpeedButtonGfix");
  nSpeedButtonGbak = BotaoArquivo(TabSheet1, "nSpeedButtonGbak");
  linha(0, "&Banco ou backup", nEditGDB, "nEditGDB",
        "caminho completo ou servidor/porta:caminho completo, podendo ser de base ou backup",
        nSpeedButtonBancoDeDados);
  // The hints "gfix" and "gbak" are more than help texts: EscolherPara uses them as the picker's
  // title and as the file name to filter by. Rewording one changes which files the picker lists.
  linha(1, "Gf&ix", nEditgfix, "nEditgfix", "gfix", nSpeedButtonGfix);
  linha(2, "Gba&k", nEditgbak, "nEditgbak", "gbak", nSpeedButtonGbak);
  linha(3, "&Usuário", EditUsuario, "EditUsuario", nullptr, nullptr);
  linha(4, "&Senha", EditSenha, "EditSenha", nullptr, nullptr);
  EditSenha->setEchoMode(QLineEdit::Password);

  auto* lPage = new QLabel(QStringLiteral("PageSi&ze"), TabSheet1);
  const QString dicaPage = QStringLiteral("Tamanho da pagina de dados, recomentado 8192");
  lPage->setToolTip(dicaPage);
  cBoxPageSize = new QComboBox(TabSheet1);
  cBoxPageSize->setObjectName(QStringLiteral("cBoxPageSize"));
  cBoxPageSize->setToolTip(dicaPage);
  cBoxPageSize->setEditable(false);  // only the items can be chosen
  // The item order is part of the contract: the wizard's TamanhoPagina is the index in this list,
  // not a size in bytes.
  for (const char* item : kItensTamanhoPagina) cBoxPageSize->addItem(QString::fromUtf8(item));
  lPage->setBuddy(cBoxPageSize);
  g->addWidget(lPage, 5, 0);
  g->addWidget(cBoxPageSize, 5, 1, Qt::AlignLeft);

  ButtonReconstruir = Botao(TabSheet1, "ButtonReconstruir", LegendaModo(TModoReconstrucao::Reconstruir),
                            "Criar um novo banco com indices e dados defragmentados.");
  ButtonArrumar = Botao(TabSheet1, "ButtonArrumar", "Arrumar");
  ButtonCopiaSegura = Botao(TabSheet1, "ButtonCopiaSegura", LegendaModo(TModoReconstrucao::CopiaSegura),
                            "Criar um novo banco com indices e dados defragmentados.");
  g->addLayout(LinhaDeBotoes({ButtonReconstruir, ButtonArrumar, ButtonCopiaSegura}), 6, 0, 1, 3);
  g->setRowStretch(7, 1);
  g->setColumnStretch(1, 1);
  nPageControl1->addWidget(TabSheet1);
}

void TJanelaAssistente::MontarPaginaVerificar() {
  TabSheet3 = new QWidget;
  TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
  auto* v = new QVBoxLayout(TabSheet3);
  RadioGroupTemErro = new QGroupBox(QStringLiteral("Tem erro??"), TabSheet3);
  RadioGroupTemErro->setObjectName(QStringLiteral("RadioGroupTemErro"));
  auto* rv = new QVBoxLayout(RadioGroupTemErro);
  RadioSim = new QRadioButton(QStringLiteral("Sim"), RadioGroupTemErro);
  RadioSim->setObjectName(QStringLiteral("RadioSim"));
  RadioNao = new QRadioButton(QStringLiteral("Não"), RadioGroupTemErro);
  RadioNao->setObjectName(QStringLiteral("RadioNao"));
  rv->addWidget(RadioSim);
  rv->addWidget(RadioNao);
  grupoTemErro_ = new QButtonGroup(this);
  // The button ids are the TTemErro values themselves, so the idClicked handler can cast the id
  // straight back.
  grupoTemErro_->addButton(RadioSim, static_cast<int>(TTemErro::Sim));
  grupoTemErro_->addButton(RadioNao, static_cast<int>(TTemErro::Nao));
  v->addWidget(RadioGroupTemErro);

  ButtonRepetir = Botao(TabSheet3, "ButtonRepetir", "Repetir");
  ButtonBackupRestore = Botao(TabSheet3, "ButtonBackupRestore", LegendaModo(TModoReconstrucao::BackupRestore),
                              "Criar um novo banco com índices e dados desfragmentados (Backup e Restore)");
  v->addLayout(LinhaDeBotoes({ButtonRepetir, ButtonBackupRestore}));
  v->addStretch(1);
  nPageControl1->addWidget(TabSheet3);
}

void TJanelaAssistente::MontarPaginaRecuperar() {
  // Unlike the other two pages, this one stays enabled while a tool runs: disabling it would
  // disable "Parar" along with it.
  TabSheet4 = new QWidget;
  TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
  auto* v = new QVBoxLayout(TabSheet4);
  v->setContentsMargins(0, 0, 0, 0);
  MemoResultado = new QPlainTextEdit(TabSheet4);
  MemoResultado->setObjectName(QStringLiteral("MemoResultado"));
  MemoResultado->setReadOnly(true);
  MemoResultado->setLineWrapMode(QPlainTextEdit::NoWrap);
  v->addWidget(MemoResultado);
  // While gfix or gbak runs, this button is the one control that takes clicks.
  ButtonParar =
      Botao(TabSheet4, "ButtonParar", "&Parar",
            "Encerra o gfix ou gbak em execução; o que o passo gravava é apagado, e o relatório diz onde "
            "está o banco original.");
  // Sincronizar turns it on for as long as the wizard reports a step in progress.
  ButtonParar->setEnabled(false);
  auto* h = new QHBoxLayout;
  h->addStretch(1);
  h->addWidget(ButtonParar);
  v->addLayout(h);
  nPageControl1->addWidget(TabSheet4);
}

QWidget* TJanelaAssistente::MontarBarra() {
  auto* barra = new QWidget(this);
  auto* h = new QHBoxLayout(barra);
  h->setContentsMargins(0, 0, 0, 0);
  ButtonFirebirdConf = Botao(barra, "ButtonFirebirdConf", "&Firebird.Conf");
  ButtonCopiarUDFs = Botao(barra, "ButtonCopiarUDFs", "Copiar &UDFs");
  nButtonAnterior = Botao(barra, "nButtonAnterior", "<< &anterior");
  nButtonProximo = Botao(barra, "nButtonProximo", "&próximo >>");
  LabelAndamento = new QLabel(barra);
  LabelAndamento->setObjectName(QStringLiteral("LabelAndamento"));
  h->addWidget(ButtonFirebirdConf);
  h->addWidget(ButtonCopiarUDFs);
  // The stretch of 1 gives the progress text the spare width and pushes the two navigation buttons
  // to the right edge.
  h->addWidget(LabelAndamento, 1);
  h->addWidget(nButtonAnterior);
  h->addWidget(nButtonProximo);
  return barra;
}

// Edits are copied into the wizard as they happen, so an operation finds current values without
// reading the widgets. The buttons that start work go through Executar, which admits one operation
// at a time.
void TJanelaAssistente::Ligar() {
  auto texto = [](QLineEdit* e) { return e->text().toStdString(); };
  connect(nEditGDB, &QLineEdit::textChanged, this, [=, this] {
    // While Sincronizar copies the wizard's state to the window, nothing is written back.
    if (sincronizando_) return;
    a_->Banco = texto(nEditGDB);
    // The database field alone asks for the permitted actions to be worked out again; the other
    // fields just store their text.
    a_->AtualizarHabilitados();
  });
  connect(nEditgfix, &QLineEdit::textChanged, this, [=, this] { a_->Gfix = texto(nEditgfix); });
  connect(nEditgbak, &QLineEdit::textChanged, this, [=, this] { a_->Gbak = texto(nEditgbak); });
  connect(EditSenha, &QLineEdit::textChanged, this, [=, this] { a_->Senha = texto(EditSenha); });
  // Every character typed into the user field becomes upper case.
  connect(EditUsuario, &QLineEdit::textChanged, this, [this](const QString& t) {
    // setText emits textChanged again, so the wizard gets the name from the nested call, where the
    // text is already upper case. With "SYSdBA" and the cursor at 4, setText stores "SYSDBA" and
    // moves the cursor to 6; the saved position puts it back at 4, so typing in the middle goes on
    // there.
    const QString m = t.toUpper();
    if (m != t) {
      const int pos = EditUsuario->cursorPosition();
      EditUsuario->setText(m);
      EditUsuario->setCursorPosition(pos);
      return;
    }
    a_->Usuario = m.toStdString();
  });
  connect(cBoxPageSize, &QComboBox::currentIndexChanged, this, [this](int i) { a_->TamanhoPagina = i; });
  connect(grupoTemErro_, &QButtonGroup::idClicked, this, [this](int id) {
    if (!sincronizando_) a_->TemErro = static_cast<TTemErro>(id);
  });

  connect(nSpeedButtonBancoDeDados, &QToolButton::clicked, this, [this] { EscolherPara(nEditGDB); });
  connect(nSpeedButtonGfix, &QToolButton::clicked, this, [this] { EscolherPara(nEditgfix); });
  connect(nSpeedButtonGbak, &QToolButton::clicked, this, [this] { EscolherPara(nEditgbak); });

  connect(nButtonProximo, &QPushButton::clicked, this, [this] { Executar([this] { a_->Avancar(); }); });
  connect(nButtonAnterior, &QPushButton::clicked, this, [this] { Executar([this] { a_->Voltar(); }); });
  connect(ButtonRepetir, &QPushButton::clicked, this, [this] { Executar([this] { a_->Repetir(); }); });
  connect(ButtonArrumar, &QPushButton::clicked, this, [this] { Executar([this] { a_->Arrumar(); }); });
  connect(ButtonReconstruir, &QPushButton::clicked, this,
          [this] { Executar([this] { a_->Reconstruir(TModoReconstrucao::Reconstruir); }); });
  connect(ButtonBackupRestore, &QPushButton::clicked, this,
          [this] { Executar([this] { a_->Reconstruir(TModoReconstrucao::BackupRestore); }); });
  connect(ButtonCopiaSegura, &QPushButton::clicked, this,
          [this] { Executar([this] { a_->Reconstruir(TModoReconstrucao::CopiaSegura); }); });
  // Called directly, not through Executar: emOperacao_ is true while a step started there runs,
  // and Executar would drop the click.
  connect(ButtonParar, &QPushButton::clicked, this, [this] { a_->PararPasso(); });
  // Ganchos is read at the click, not now, because the caller fills it in after the window is
  // constructed.
  connect(ButtonFirebirdConf, &QPushButton::clicked, this,
          [this] { AbrirGancho(Ganchos.firebirdConf, "A configuração do Firebird.Conf"); });
  connect(ButtonCopiarUDFs, &QPushButton::clicked, this,
          [this] { AbrirGancho(Ganchos.copiarUdfs, "A cópia das UDFs"); });
}

// Copies state one way, from the wizard to the window. It can run in the middle of an operation
// through AoMudarEstado, and Executar calls it once more at the end.
void TJanelaAssistente::Sincronizar() {
  sincronizando_ = true;
  nPageControl1->setCurrentIndex(a_->Pagina());
  setWindowTitle(Q(a_->Titulo()));
  ButtonArrumar->setEnabled(a_->PodeArrumar());
  nButtonProximo->setEnabled(a_->PodeAvancar());
  ButtonCopiaSegura->setEnabled(a_->PodeCopiaSegura());
  ButtonReconstruir->setEnabled(a_->PodeReconstruir());
  // A radio group may have nothing selected: exclusivity is lifted to clear it.
  grupoTemErro_->setExclusive(false);
  // When TemErro is neither Sim nor Nao, both buttons end up unchecked.
  RadioSim->setChecked(a_->TemErro == TTemErro::Sim);
  RadioNao->setChecked(a_->TemErro == TTemErro::Nao);
  grupoTemErro_->setExclusive(true);
  // While a tool runs the window takes clicks only for "Parar".
  const bool rodando = a_->PassoEmCurso();
  ButtonParar->setEnabled(rodando);
  // Disabling a page blocks the controls on it without touching their own enabled flags, so the
  // states set above hold again once the page is enabled.
  TabSheet1->setEnabled(!rodando);
  TabSheet3->setEnabled(!rodando);
  for (QPushButton* b : {ButtonFirebirdConf, ButtonCopiarUDFs, nButtonAnterior}) b->setEnabled(!rodando);
  // Has to come after the PodeAvancar() line above, which it overrides while a tool runs.
  if (rodando) nButtonProximo->setEnabled(false);
  // Paints at once. A mere update() would wait for the event loop, which a running operation may
  // not reach for a while.
  nPageControl1->currentWidget()->repaint();
  sincronizando_ = false;
}

// During an operation the close is refused and remembered, since the operation's code is still on
// the call stack and uses this window. A running step is told to stop; other work runs to its end.
// Executar then calls close() again, and with emOperacao_ false it goes through.
void TJanelaAssistente::closeEvent(QCloseEvent* e) {
  if (emOperacao_) {
    if (a_->PassoEmCurso()) a_->PararPasso();
    fecharDepois_ = true;
    e->ignore();
    return;
  }
  QWidget::closeEvent(e);
}

// For gfix the filter becomes "gfix (gfix);;* (*)"; for the database field it is "Bancos e
// backups" with the listed endings, followed by the same "* (*)". The hint also serves as the
// picker's title.
void TJanelaAssistente::EscolherPara(QLineEdit* campo) {
  const QString dica = campo->toolTip();
  // A tool by its name ("gfix"); a database or backup by its usual endings; any file as a
  // second choice.
  const QString padrao =
      campo == nEditGDB ? QStringLiteral("*.fdb *.FDB *.gdb *.GDB *.fbk *.FBK *.gbk *.GBK") : dica;
  const QString nomeFiltro = campo == nEditGDB ? QStringLiteral("Bancos e backups") : dica;
  const QString filtro = nomeFiltro + QStringLiteral(" (") + padrao + QStringLiteral(");;* (*)");
  const QString escolhido = EscolherArquivo(dica, filtro, campo->text());
  // setText emits textChanged, so the handlers of Ligar carry the chosen path into the wizard just
  // as if it had been typed.
  if (!escolhido.isEmpty()) campo->setText(escolhido);
}

// The common path of the operations and of the hooks. It blocks until operacao returns, though
// events may be handled meanwhile, which is what the flag guards against.
void TJanelaAssistente::Executar(const std::function<void()>& operacao) {
  if (emOperacao_) return;  // one operation at a time (a click that came while a tool ran)
  emOperacao_ = true;
  try {
    operacao();
  } catch (const std::exception& e) {
    // The flag is still set while this box is open, so another operation cannot start behind it
    // and a close request is put off until the box is gone.
    interacao_.Erro(e.what());
  }
  // Cleared before the close() below, because closeEvent refuses to close while it is set.
  emOperacao_ = false;
  Sincronizar();
  // Closed, or a signal came, while the operation ran: it has cleaned up, the window goes now.
  if (fecharDepois_ || SinalRecebido() != 0) close();
}

// An empty hook gives a message instead of a call. A set one runs inside Executar: its exceptions
// end in an error box, and the wizard's own operations are refused until it returns.
void TJanelaAssistente::AbrirGancho(const TGancho& gancho, const char* funcao) {
  if (!gancho) {
    interacao_.Mensagem(std::string(funcao) + " não está disponível nesta versão do programa.");
    return;
  }
  Executar([&] { gancho(this, interacao_); });
}

std::string TJanelaAssistente::PaginaAjuda() const {
  const QWidget* modal = QApplication::activeModalWidget();
  // The configuration window is recognised by its object name, so renaming it there would bring
  // back the help of the wizard page behind it.
  if (modal && modal->objectName() == QStringLiteral("nfrmFirebirdConf")) return "firebird-conf.html";
  static const char* const porPagina[] = {"arquivos.html", "verificar.html", "recuperar.html"};
  const int p = a_->Pagina();
  // Page 1 gives "verificar.html"; an index outside 0 to 2 falls back to the index page instead of
  // reading past the array.
  return p >= 0 && p < 3 ? porPagina[p] : "index.html";
}

void TJanelaAssistente::AbrirAjuda() {
  const std::string pagina = nutil::LocalizarPaginaAjuda(a_->DirPrograma, "tornafix", PaginaAjuda());
  if (pagina.empty()) {
    interacao_.Erro("Arquivo de ajuda não encontrado!");
    return;
  }
  // An empty AbrirDocumento is tested first, since calling an empty std::function throws; it gives
  // the same message as a failed opening.
  if (!AbrirDocumento || !AbrirDocumento(pagina))
    interacao_.Erro("Não foi possível abrir a ajuda: " + pagina);
}

// Installed on the application, so it sees the events of all its objects. The event type is tested
// before the cast to QKeyEvent, and isWidgetType() before the cast to QWidget; it also passes over
// the native window object that gets the key press before the widget does.
bool TJanelaAssistente::eventFilter(QObject* alvo, QEvent* evento) {
  if (evento->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(evento)->key() == Qt::Key_F1 &&
      alvo->isWidgetType() && static_cast<QWidget*>(alvo)->window() != nullptr) {
    const QWidget* janela = static_cast<QWidget*>(alvo)->window();
    // Only this window's own keys and those of the windows opened over it.
    if (janela == this || janela == QApplication::activeModalWidget()) {
      AbrirAjuda();
      // Consumes the key press, so it does not travel on to the parent widgets and open the help a
      // second time.
      return true;
    }
  }
  return QWidget::eventFilter(alvo, evento);
}

}  // namespace tornafix
