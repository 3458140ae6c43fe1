/*
 * Builds a dialog whose fields are copies of a model object and sends each edit by the user back
 * to that model. Construction runs in a fixed order: the controls are created, their signals
 * connected, then the model's state is shown in them. After that an edit goes through Executar,
 * which calls one model operation and then Atualizar, so one change can alter several fields at
 * once. The server, port, user and password fields differ: their text goes straight to the model,
 * and the work waits until the focus leaves the field. FAtualizando is set while the controls are
 * being filled, so that filling them starts no new operation.
 */
#include "gui/tornafix_conf/JanelaFirebirdConf.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

#include <exception>

namespace tornafix {
namespace {

// Both conversions go through UTF-8, so accented paths and names survive the way to the model and
// back.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Writes only on a difference, because setText moves the cursor to the end and drops the undo
// history. A digit typed in the middle of a field comes back from the model as the same text, and
// the cursor stays where the user left it.
void Espelhar(QLineEdit* e, const std::string& texto) {
  const QString q = Q(texto);
  if (e->text() != q) e->setText(q);
}

void Espelhar(QLabel* l, const std::string& texto) {
  const QString q = Q(texto);
  if (l->text() != q) l->setText(q);
}

// setChecked emits toggled but not clicked, and the check boxes are connected through clicked, so
// mirroring a value does not call the model again.
void Espelhar(QCheckBox* c, bool marcada) {
  if (c->isChecked() != marcada) c->setChecked(marcada);
}

QLabel* Rotulo(const char* texto, QWidget* pai, QWidget* campo = nullptr) {
  auto* l = new QLabel(QString::fromUtf8(texto), pai);
  if (campo) l->setBuddy(campo);
  return l;
}

QLabel* Nota(const char* texto, QWidget* pai) {
  auto* l = new QLabel(QString::fromUtf8(texto), pai);
  l->setWordWrap(true);
  QFont f = l->font();
  f.setItalic(true);
  l->setFont(f);
  return l;
}

// Returns the pointer with its own type, so a control can be created, named and stored in one
// expression.
template <typename T>
T* Nomeado(T* w, const char* nome) {
  w->setObjectName(QString::fromLatin1(nome));
  return w;
}

// A row of several controls in the field column of the form.
QWidget* Linha(QWidget* painel, std::initializer_list<QWidget*> ws) {
  // The controls arrive as children of painel; adding them to this layout makes the row widget
  // their parent, which then owns them.
  auto* c = new QWidget(painel);
  auto* h = new QHBoxLayout(c);
  h->setContentsMargins(0, 0, 0, 0);
  // Tops aligned (the processor list is tall); a caption is as tall as a field, text centred.
  const int altura = QLineEdit().sizeHint().height();
  for (QWidget* w : ws) {
    // The cast gives null for anything but a label, so fields, lists and check boxes keep their
    // own height and alignment.
    if (auto* l = qobject_cast<QLabel*>(w)) {
      l->setMinimumHeight(altura);
      l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    h->addWidget(w, 0, Qt::AlignTop);
  }
  // The stretch takes the spare width, which keeps the controls together at the left.
  h->addStretch(1);
  return c;
}

QLineEdit* Curto(QLineEdit* e) {
  e->setMaximumWidth(140);
  return e;
}

}  // namespace

// The order of the calls matters: LigarEventos copies the control pointers into a table and
// connects them, and Atualizar reads every control, so both need MontarControles to have run.
TJanelaFirebirdConf::TJanelaFirebirdConf(QWidget* dono) : QDialog(dono) {
  setWindowTitle(QStringLiteral("Firebird.conf"));
  setObjectName(QStringLiteral("nfrmFirebirdConf"));
  // The percentage is typed with this user's decimal separator.
  const QString ponto = QLocale().decimalPoint();
  // The model holds the separator in one char, so only a single ASCII character is passed on: a
  // locale with "," sets ','. A longer separator, or one outside ASCII such as U+066B, leaves the
  // model's own default in place.
  if (ponto.size() == 1 && ponto[0].unicode() < 128)
    FModelo.SeparadorDecimal = static_cast<char>(ponto[0].unicode());
  MontarControles();
  LigarEventos();
  Atualizar();
  resize(780, 860);
}

void TJanelaFirebirdConf::MontarControles() {
  auto* raiz = new QVBoxLayout(this);
  FSplitter = Nomeado(new QSplitter(Qt::Vertical, this), "Splitter1");
  raiz->addWidget(FSplitter);

  // ---- upper part: the inputs, in a scrolling area ----------------------------------------
  auto* rolagem = Nomeado(new QScrollArea(FSplitter), "ScrollBox1");
  // The panel follows the width of the scroll area, so the notes wrap to the window and only
  // vertical scrolling is needed.
  rolagem->setWidgetResizable(true);
  rolagem->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* painel = new QWidget(rolagem);
  auto* f = new QFormLayout(painel);
  f->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  MontarMaquina(f, painel);
  MontarConexao(f, painel);
  rolagem->setWidget(painel);

  // The splitter numbers its children in the order they are created: the scroll area is 0 and the
  // part made here is 1. Both must exist before the stretch factors below can refer to them.
  MontarProposta(FSplitter);
  FSplitter->setStretchFactor(0, 3);
  FSplitter->setStretchFactor(1, 2);
}

void TJanelaFirebirdConf::MontarMaquina(QFormLayout* f, QWidget* painel) {
  auto linha = [painel](std::initializer_list<QWidget*> ws) { return Linha(painel, ws); };
  auto curto = Curto;
  nCheckBoxEhServidor = Nomeado(
      new QCheckBox(QString::fromUtf8("Esta máquina é o servidor do banco de dados firebird?"), painel),
      "nCheckBoxEhServidor");
  nCheckBoxdedicado =
      Nomeado(new QCheckBox(QString::fromUtf8("É dedicado só a isto?"), painel), "nCheckBoxdedicado");
  f->addRow(linha({nCheckBoxEhServidor, nCheckBoxdedicado}));

  nEditMemoria = curto(Nomeado(new QLineEdit(painel), "nEditMemoria"));
  nEditPerc = curto(Nomeado(new QLineEdit(painel), "nEditPerc"));
  const QString dicaPerc = QString::fromUtf8("para servidores dedicados ao firebird pode ser usado 80%");
  nEditPerc->setToolTip(dicaPerc);
  auto* rotuloPerc = Rotulo("% para firebird", painel, nEditPerc);
  rotuloPerc->setToolTip(dicaPerc);
  nLabelMemFB = Nomeado(new QLabel(painel), "nLabelMemFB");
  nLabelMemFB->setMinimumWidth(90);
  f->addRow(Rotulo("Memória Total (MB)", painel, nEditMemoria),
            linha({nEditMemoria, rotuloPerc, nEditPerc, nLabelMemFB}));

  nEditQuantCPU = curto(Nomeado(new QLineEdit(painel), "nEditQuantCPU"));
  nCheckListBoxCPU = Nomeado(new QListWidget(painel), "nCheckListBoxCPU");
  // The size is fixed, so a machine with many processors scrolls inside the list instead of
  // stretching the row.
  nCheckListBoxCPU->setFixedSize(160, 96);
  auto* rotuloUsar = Rotulo("Quant usar", painel, nCheckListBoxCPU);
  f->addRow(Rotulo("Quant CPU", painel, nEditQuantCPU), linha({nEditQuantCPU, rotuloUsar, nCheckListBoxCPU}));
  // The empty caption puts the note in the field column, under the controls it explains.
  f->addRow(QString(),
            Nota("Quando tiver mais que um processador utilizar do segundo em diante, pois o sistema "
                 "operacional usa o primeiro.",
                 painel));

  nEditDirFB = Nomeado(new QLineEdit(painel), "nEditDirFB");
  f->addRow(Rotulo("Diretório Firebird", painel, nEditDirFB), nEditDirFB);
  nEditArqFbConf = Nomeado(new QLineEdit(painel), "nEditArqFbConf");
  f->addRow(Rotulo("Arquivo Firebird.conf", painel, nEditArqFbConf), nEditArqFbConf);
  f->addRow(QString(), Nota("Este caminho é necessário para salvar configurações.", painel));
}

void TJanelaFirebirdConf::MontarConexao(QFormLayout* f, QWidget* painel) {
  auto linha = [painel](std::initializer_list<QWidget*> ws) { return Linha(painel, ws); };
  auto curto = Curto;

  nEditServidor = curto(Nomeado(new QLineEdit(painel), "nEditServidor"));
  nEditPorta = curto(Nomeado(new QLineEdit(painel), "nEditPorta"));
  nEditArquivo = Nomeado(new QLineEdit(painel), "nEditArquivo");
  nEditUsuario = curto(Nomeado(new QLineEdit(painel), "nEditUsuario"));
  nEditSenha = curto(Nomeado(new QLineEdit(painel), "nEditSenha"));
  nEditSenha->setEchoMode(QLineEdit::Password);
  f->addRow(Rotulo("Servidor", painel, nEditServidor),
            linha({nEditServidor, Rotulo("Porta", painel, nEditPorta), nEditPorta}));
  f->addRow(Rotulo("Arquivo", painel, nEditArquivo), nEditArquivo);
  f->addRow(Rotulo("Usuário", painel, nEditUsuario),
            linha({nEditUsuario, Rotulo("Senha", painel, nEditSenha), nEditSenha}));
  nLabelInfoConexao = Nomeado(new QLabel(painel), "nLabelInfoConexao");
  nLabelInfoConexao->setWordWrap(true);
  f->addRow(QString(), nLabelInfoConexao);
  f->addRow(QString(),
            Nota("Configure onde está o servidor para possibilitar uma análise mais precisa.", painel));

  nCheckBoxClassic = Nomeado(new QCheckBox(QStringLiteral("Firebird Classic?"), painel), "nCheckBoxClassic");
  f->addRow(nCheckBoxClassic, Nota("Esta informação é essencial pois há diferença de configuração.", painel));

  nEditQuantUsuario = curto(Nomeado(new QLineEdit(painel), "nEditQuantUsuario"));
  nLabelConectados = Nomeado(new QLabel(painel), "nLabelConectados");
  f->addRow(Rotulo("Quant Usuário", painel, nEditQuantUsuario), linha({nEditQuantUsuario, nLabelConectados}));

  ComboBoxPageSize = Nomeado(new QComboBox(painel), "ComboBoxPageSize");
  // The items are added in the model's order and nothing sorts them, because the index alone
  // travels both ways: EscolherTamanhoPagina receives it and IndiceTamanhoPagina gives it back.
  for (const auto& item : TModeloFirebirdConf::ItensTamanhoPagina()) ComboBoxPageSize->addItem(Q(item));
  const QString dicaPagina = QString::fromUtf8("O padrão anterior era 4096, mas estamos mudando para 8192.");
  ComboBoxPageSize->setToolTip(dicaPagina);
  auto* rotuloPagina = Rotulo("Tamanho página", painel, ComboBoxPageSize);
  rotuloPagina->setToolTip(dicaPagina);
  LabelBase = Nomeado(new QLabel(painel), "LabelBase");
  f->addRow(rotuloPagina, linha({ComboBoxPageSize, LabelBase}));
  f->addRow(QString(), Nota("Utilizada para calcular a quantidade de páginas poder ser alocadas.", painel));
}

void TJanelaFirebirdConf::MontarProposta(QWidget* pai) {
  // ---- lower part: the current values, the save and the proposal --------------------------
  auto* inferior = new QWidget(pai);
  auto* v = new QVBoxLayout(inferior);
  auto* linhaSalvar = new QHBoxLayout();
  auto* atual = new QVBoxLayout();
  LabelFireBird = Nomeado(new QLabel(inferior), "LabelFireBird");
  atual->addWidget(LabelFireBird);
  atual->addWidget(Rotulo("Configuração atual: ", inferior));
  LabelCfgAtual = Nomeado(new QLabel(inferior), "LabelCfgAtual");
  LabelCfgAtual->setTextInteractionFlags(Qt::TextSelectableByMouse);
  atual->addWidget(LabelCfgAtual);
  linhaSalvar->addLayout(atual, 1);
  auto* salvar = new QVBoxLayout();
  ButtonSalvarConfiguracoes = Nomeado(new QPushButton(QString::fromUtf8("&Salvar Configurações"), inferior),
                                      "ButtonSalvarConfiguracoes");
  LabelButtonSalvarConfiguracoes =
      Nomeado(new QLabel(QString::fromUtf8("Depois de salvar é necessário reiniciar o Banco."), inferior),
              "LabelButtonSalvarConfiguracoes");
  salvar->addWidget(ButtonSalvarConfiguracoes);
  salvar->addWidget(LabelButtonSalvarConfiguracoes);
  salvar->addStretch(1);
  linhaSalvar->addLayout(salvar);
  v->addLayout(linhaSalvar);
  auto* rotuloMemo = Rotulo("Configurações para o arquivo Firebird.Conf", inferior);
  v->addWidget(rotuloMemo);
  Memo1 = Nomeado(new QPlainTextEdit(inferior), "Memo1");
  Memo1->setReadOnly(true);
  Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Without wrapping, each line of the proposal stays one line on screen, as it would be in the
  // file.
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  rotuloMemo->setBuddy(Memo1);
  v->addWidget(Memo1, 1);
}

void TJanelaFirebirdConf::LigarEventos() {
  // clicked comes only from the user's action, not from setChecked, so Atualizar can tick these
  // boxes without starting an operation.
  connect(nCheckBoxEhServidor, &QCheckBox::clicked, this,
          [this](bool v) { Executar([&] { FModelo.DefinirEhServidor(v); }); });
  connect(nCheckBoxdedicado, &QCheckBox::clicked, this,
          [this](bool v) { Executar([&] { FModelo.DefinirDedicado(v); }); });
  connect(nCheckBoxClassic, &QCheckBox::clicked, this,
          [this](bool v) { Executar([&] { FModelo.DefinirClassic(v); }); });

  // Fields whose change runs their event (typing, pasting, undo: every edit by the user). The
  // connection fields only keep their text; leaving one reads the database (eventFilter).
  struct TCampo {
    // Pairs a field with the model's setter for it. conexao chooses the path: true only stores the
    // text, false runs the setter through Executar and refreshes the whole window.
    QLineEdit* campo;
    void (TModeloFirebirdConf::*definir)(const std::string&);
    bool conexao;
  };
  // The database file runs its setter on every edit, like the memory and processor fields; only
  // server, port, user and password wait for the focus to leave.
  const TCampo campos[] = {{nEditMemoria, &TModeloFirebirdConf::DefinirMemoria, false},
                           {nEditPerc, &TModeloFirebirdConf::DefinirPerc, false},
                           {nEditQuantCPU, &TModeloFirebirdConf::DefinirQuantCPU, false},
                           {nEditDirFB, &TModeloFirebirdConf::DefinirDirFB, false},
                           {nEditArqFbConf, &TModeloFirebirdConf::DefinirArqFbConf, false},
                           {nEditArquivo, &TModeloFirebirdConf::DefinirArquivo, false},
                           {nEditQuantUsuario, &TModeloFirebirdConf::DefinirQuantUsuario, false},
                           {nEditServidor, &TModeloFirebirdConf::DefinirServidor, true},
                           {nEditPorta, &TModeloFirebirdConf::DefinirPorta, true},
                           {nEditUsuario, &TModeloFirebirdConf::DefinirUsuario, true},
                           {nEditSenha, &TModeloFirebirdConf::DefinirSenha, true}};
  for (const TCampo& c : campos) {
    if (c.conexao) {
      // No Executar here: a keystroke causes no busy cursor and no refresh. The setter is copied
      // into the lambda because the table is local and gone by the time the user types.
      connect(c.campo, &QLineEdit::textEdited, this,
              [this, f = c.definir](const QString& t) { (FModelo.*f)(S(t)); });
      // Only the connection fields get the filter, which is why eventFilter needs no test of which
      // object lost the focus.
      c.campo->installEventFilter(this);
    } else {
      // Typing 4096 into the memory field calls the setter four times, with "4", "40", "409" and
      // "4096", and the window is refreshed after each. The setters therefore have to cope with
      // half-typed values.
      connect(c.campo, &QLineEdit::textEdited, this,
              [this, f = c.definir](const QString& t) { Executar([&] { (FModelo.*f)(S(t)); }); });
    }
  }

  // itemChanged also fires when the program changes an item's text or tick, hence the guard. The
  // row is the processor's position in the model's list, so both lists must keep the same order.
  connect(nCheckListBoxCPU, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (FAtualizando) return;
    const int linha = nCheckListBoxCPU->row(item);
    const bool marcada = item->checkState() == Qt::Checked;
    Executar([&] { FModelo.MarcarCPU(static_cast<size_t>(linha), marcada); });
  });
  // activated reports only a choice made by the user, unlike currentIndexChanged, which
  // setCurrentIndex would also trigger.
  connect(ComboBoxPageSize, qOverload<int>(&QComboBox::activated), this,
          [this](int i) { Executar([&] { FModelo.EscolherTamanhoPagina(i); }); });
  connect(ButtonSalvarConfiguracoes, &QPushButton::clicked, this,
          [this] { Executar([&] { FModelo.Salvar(); }); });
}

bool TJanelaFirebirdConf::eventFilter(QObject* objeto, QEvent* evento) {
  if (evento->type() == QEvent::FocusOut && !FAtualizando) {
    // Leaving the field for another control; the window losing focus or a popup is no exit.
    const auto razao = static_cast<QFocusEvent*>(evento)->reason();
    // Tab or a click on another field counts as leaving. Without this test, the error box that
    // Executar may open would take the focus from the field and run the operation again, as would
    // the field's context menu.
    if (razao != Qt::ActiveWindowFocusReason && razao != Qt::PopupFocusReason)
      Executar([&] { FModelo.SairCampoConexao(); });
  }
  // The event is passed on, since the field itself must still handle losing the focus.
  return QDialog::eventFilter(objeto, evento);
}

// The message is copied out of the catch block so that the box can come last: by then the normal
// cursor is back and the controls already show what the model holds after the failed operation. A
// call that arrives while Atualizar is filling the controls is dropped.
template <typename F>
void TJanelaFirebirdConf::Executar(F&& operacao) {
  if (FAtualizando) return;
  QString erro;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    operacao();
  } catch (const std::exception& e) {
    erro = QString::fromStdString(e.what());
  }
  QGuiApplication::restoreOverrideCursor();
  Atualizar();
  if (!erro.isEmpty()) ErroBox(erro);
}

void TJanelaFirebirdConf::ErroBox(const QString& texto) {
  QMessageBox::critical(this, QCoreApplication::applicationName(), texto);
}

// Copies the whole model into the controls rather than tracking what changed, since one setter may
// affect other values. Each control is compared first, so those already up to date keep their
// cursor, selection and scroll position.
void TJanelaFirebirdConf::Atualizar() {
  FAtualizando = true;
  const auto& m = FModelo;
  Espelhar(nCheckBoxEhServidor, m.EhServidor());
  Espelhar(nCheckBoxdedicado, m.Dedicado());
  Espelhar(nEditMemoria, m.Memoria());
  Espelhar(nEditPerc, m.Perc());
  Espelhar(nLabelMemFB, m.MemoriaFirebird());
  Espelhar(nEditQuantCPU, m.QuantCPU());
  {
    // The blocker silences the list's own signals, itemChanged among them, until the end of this
    // block; the items are still drawn.
    const QSignalBlocker bloqueio(nCheckListBoxCPU);
    const auto& cpus = m.CPUs();
    // The items are rebuilt only when the number of processors changes, for example from 2 to 4.
    // With the same number, the loop below adjusts names and ticks in place, so the list does not
    // jump back to its top after each tick.
    if (nCheckListBoxCPU->count() != static_cast<int>(cpus.size())) {
      nCheckListBoxCPU->clear();
      for (const auto& c : cpus) {
        auto* item = new QListWidgetItem(Q(c.Nome), nCheckListBoxCPU);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        // An item shows its box only once it has a check state, ticked or not.
        item->setCheckState(Qt::Unchecked);
      }
    }
    // The rebuild above has made both counts equal, so i is valid in the list and in cpus.
    for (int i = 0; i < nCheckListBoxCPU->count(); ++i) {
      auto* item = nCheckListBoxCPU->item(i);
      if (item->text() != Q(cpus[static_cast<size_t>(i)].Nome))
        item->setText(Q(cpus[static_cast<size_t>(i)].Nome));
      const Qt::CheckState estado = cpus[static_cast<size_t>(i)].Marcada ? Qt::Checked : Qt::Unchecked;
      if (item->checkState() != estado) item->setCheckState(estado);
    }
  }
  Espelhar(nEditDirFB, m.DirFB());
  Espelhar(nEditArqFbConf, m.ArqFbConf());
  Espelhar(nEditServidor, m.Servidor());
  Espelhar(nEditPorta, m.Porta());
  Espelhar(nEditArquivo, m.Arquivo());
  Espelhar(nEditUsuario, m.Usuario());
  Espelhar(nEditSenha, m.Senha());
  Espelhar(nLabelInfoConexao, m.InfoConexao());
  Espelhar(nCheckBoxClassic, m.Classic());
  Espelhar(nEditQuantUsuario, m.QuantUsuario());
  Espelhar(nLabelConectados, m.TextoConectados());
  if (ComboBoxPageSize->currentIndex() != m.IndiceTamanhoPagina()) {
    const QSignalBlocker bloqueio(ComboBoxPageSize);
    ComboBoxPageSize->setCurrentIndex(m.IndiceTamanhoPagina());
  }
  Espelhar(LabelBase, m.TextoBase());
  Espelhar(LabelFireBird, m.VersaoFirebird());
  Espelhar(LabelCfgAtual, m.ConfiguracaoAtual());
  ButtonSalvarConfiguracoes->setEnabled(m.SalvarHabilitado());
  LabelButtonSalvarConfiguracoes->setEnabled(m.SalvarHabilitado());
  QString memo;
  // The break goes before each further line, so three lines get two breaks and none at the end.
  // The result can then be compared directly with the memo's text.
  for (const auto& l : m.LinhasConf()) {
    if (!memo.isEmpty()) memo += QLatin1Char('\n');
    memo += Q(l);
  }
  // setPlainText would scroll back to the top and lose the selection, so an unchanged proposal is
  // left alone.
  if (Memo1->toPlainText() != memo) Memo1->setPlainText(memo);
  FAtualizando = false;
}

// exec returns only when the window closes. The window holds its model by value, so every opening
// starts with a new one.
void AbrirFirebirdConf(QWidget* dono) {
  TJanelaFirebirdConf janela(dono);
  janela.exec();
}

}  // namespace tornafix
