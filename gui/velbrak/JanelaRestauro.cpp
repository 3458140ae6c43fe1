#include "gui/velbrak/JanelaRestauro.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <thread>

#include "backup/historico/Verificacao.h"
#include "backup/job/SessaoBackup.h"
#include "backup/run/Interrupcao.h"

namespace velbrak::janela {

namespace {

QString U(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TJanelaRestauro::TJanelaRestauro(velbrak::TSessaoBackup& sessao, QLabel* status, QWidget* dono)
    : QDialog(dono), sessao_(sessao), status_(status) {
  setObjectName("JanelaRestauro");
  setWindowTitle(U("Restaurar"));
  Montar();
  AtualizarBotoes();
}

TJanelaRestauro::~TJanelaRestauro() = default;

void TJanelaRestauro::Montar() {
  auto* v = new QVBoxLayout(this);
  v->addWidget(new QLabel(U("Arquivos do trabalho em todos os destinos (o mais novo primeiro):"), this));
  ListaArquivos = new QTreeWidget(this);
  ListaArquivos->setObjectName("ListaArquivos");
  ListaArquivos->setRootIsDecorated(false);
  ListaArquivos->setHeaderLabels({U("Arquivo"), U("Hora"), U("Tamanho"), U("Estado"), U("Onde")});
  ListaArquivos->header()->setStretchLastSection(true);
  ListaArquivos->setMinimumSize(640, 200);
  v->addWidget(ListaArquivos, 1);
  LabelInacessiveis = new QLabel(this);
  LabelInacessiveis->setObjectName("LabelInacessiveis");
  LabelInacessiveis->setTextFormat(Qt::PlainText);
  LabelInacessiveis->setWordWrap(true);
  LabelInacessiveis->hide();
  v->addWidget(LabelInacessiveis);

  auto* grade = new QGridLayout;
  ComboBase = new QComboBox(this);
  ComboBase->setObjectName("ComboBase");
  for (size_t i = 0; i < sessao_.Job.Bases.size(); ++i)
    ComboBase->addItem(U(std::to_string(i) + ": " + sessao_.Job.Bases[i].AsText(false)));
  auto* rotuloBase = new QLabel(U("&Base:"), this);
  rotuloBase->setBuddy(ComboBase);
  grade->addWidget(rotuloBase, 0, 0);
  grade->addWidget(ComboBase, 0, 1, 1, 2);
  EditPara = new QLineEdit(this);
  EditPara->setObjectName("EditPara");
  EditPara->setPlaceholderText(U("a nova base, por exemplo /srv/firebird/Corvane_restaurada.fdb"));
  auto* rotuloPara = new QLabel(U("Restaurar &para:"), this);
  rotuloPara->setBuddy(EditPara);
  ButtonProcurarPara = new QPushButton(U("..."), this);
  ButtonProcurarPara->setObjectName("ButtonProcurarPara");
  grade->addWidget(rotuloPara, 1, 0);
  grade->addWidget(EditPara, 1, 1);
  grade->addWidget(ButtonProcurarPara, 1, 2);
  CheckBoxSubstituir =
      new QCheckBox(U("&Substituir a base que existir nesse caminho (a atual é guardada até o fim)"), this);
  CheckBoxSubstituir->setObjectName("CheckBoxSubstituir");
  grade->addWidget(CheckBoxSubstituir, 2, 1, 1, 2);
  v->addLayout(grade);

  LabelAndamento = new QLabel(this);
  LabelAndamento->setObjectName("LabelAndamento");
  LabelAndamento->setTextFormat(Qt::PlainText);
  LabelAndamento->setWordWrap(true);
  v->addWidget(LabelAndamento);
  auto* botoes = new QHBoxLayout;
  botoes->addStretch(1);
  ButtonRestaurar = new QPushButton(U("&Restaurar"), this);
  ButtonRestaurar->setObjectName("ButtonRestaurar");
  ButtonFechar = new QPushButton(U("&Fechar"), this);
  ButtonFechar->setObjectName("ButtonFechar");
  botoes->addWidget(ButtonRestaurar);
  botoes->addWidget(ButtonFechar);
  v->addLayout(botoes);

  connect(ListaArquivos, &QTreeWidget::itemSelectionChanged, this, &TJanelaRestauro::AtualizarBotoes);
  connect(EditPara, &QLineEdit::textChanged, this, &TJanelaRestauro::AtualizarBotoes);
  connect(ButtonRestaurar, &QPushButton::clicked, this, &TJanelaRestauro::Restaurar);
  connect(ButtonFechar, &QPushButton::clicked, this, [this] {
    if (trabalhando_) Cancelar();
    else accept();
  });
  connect(ButtonProcurarPara, &QPushButton::clicked, this, [this] {
    const QString escolhido = QFileDialog::getSaveFileName(this, U("Nova base"), EditPara->text(),
                                                           U("Bases Firebird (*.fdb *.gdb);;Todos (*)"),
                                                           nullptr, QFileDialog::DontConfirmOverwrite);
    if (!escolhido.isEmpty()) EditPara->setText(escolhido);
  });
}

void TJanelaRestauro::AtualizarBotoes() {
  const bool escolhido = !ListaArquivos->selectedItems().isEmpty();
  ButtonRestaurar->setEnabled(!trabalhando_ && escolhido && !EditPara->text().trimmed().isEmpty() &&
                              ComboBase->count() > 0);
  ButtonFechar->setText(trabalhando_ ? U("&Cancelar") : U("&Fechar"));
  for (QWidget* w : std::initializer_list<QWidget*>{ListaArquivos, ComboBase, EditPara, ButtonProcurarPara,
                                                    CheckBoxSubstituir})
    w->setEnabled(!trabalhando_);
}

std::exception_ptr TJanelaRestauro::EmOutroFio(const std::function<void()>& trabalho) {
  trabalhando_ = true;
  AtualizarBotoes();
  // Each piece of work has a token of its own: a former stop is not carried over.
  cancelamento_ = nutil::TCancelamento();
  std::exception_ptr erro;
  std::atomic<bool> fim{false};
  QEventLoop laco;
  // The session's prompt seam writes the main window's status line; the dialog shows it too.
  QTimer espelho;
  connect(&espelho, &QTimer::timeout, this, [this] {
    if (status_) LabelAndamento->setText(status_->text());
  });
  espelho.start(100);
  std::thread fio([&] {
    try {
      trabalho();
    } catch (...) {
      erro = std::current_exception();
    }
    fim = true;
    QMetaObject::invokeMethod(&laco, &QEventLoop::quit, Qt::QueuedConnection);
  });
  while (!fim) {
    laco.exec();
    if (!fim) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  fio.join();
  espelho.stop();
  velbrak::EncerrarParada(cancelamento_);
  trabalhando_ = false;
  AtualizarBotoes();
  return erro;
}

void TJanelaRestauro::Listar() {
  if (trabalhando_) return;
  acervo_ = std::make_unique<velbrak::recuperacao::TAcervo>(sessao_);
  LabelAndamento->setText(U("Listando os destinos do trabalho..."));
  if (std::exception_ptr erro = EmOutroFio([this] { acervo_->Ler(); })) {
    try {
      std::rethrow_exception(erro);
    } catch (const std::exception& e) {
      resultado_ = e.what();
    }
    LabelAndamento->setText(U(resultado_));
    return;
  }
  PreencherLista();
  LabelAndamento->clear();
}

void TJanelaRestauro::PreencherLista() {
  ListaArquivos->clear();
  for (const auto& a : acervo_->Arquivos()) {
    std::string estado = a.Estado();
    if (const std::string t = a.Teste(); !t.empty()) estado += ", " + t;
    std::string onde;
    for (const auto& c : a.Copias) onde += (onde.empty() ? "" : ", ") + c.Lugar;
    auto* item = new QTreeWidgetItem(
        ListaArquivos,
        {U(a.Nome), U(a.Quando >= 0 ? velbrak::historico::TextoLocal(a.Quando) : std::string()),
         U(a.Tamanho >= 0 ? velbrak::historico::TextoTamanho(a.Tamanho) : std::string("?")), U(estado),
         U(onde)});
    item->setData(0, Qt::UserRole, U(a.Nome));
  }
  for (int c = 0; c < ListaArquivos->columnCount() - 1; ++c) ListaArquivos->resizeColumnToContents(c);
  // The archive a restore without a name would take is chosen first.
  if (const auto* proposto = velbrak::recuperacao::ArquivoParaRestauro(*acervo_, sessao_, 0))
    for (int i = 0; i < ListaArquivos->topLevelItemCount(); ++i)
      if (ListaArquivos->topLevelItem(i)->text(0) == U(proposto->Nome))
        ListaArquivos->setCurrentItem(ListaArquivos->topLevelItem(i));
  std::string inacessiveis;
  for (const auto& i : acervo_->Inacessiveis())
    inacessiveis += (inacessiveis.empty() ? "" : "\n") + ("Inacessível: " + i.Lugar + ": " + i.Motivo);
  LabelInacessiveis->setText(U(inacessiveis));
  LabelInacessiveis->setVisible(!inacessiveis.empty());
  AtualizarBotoes();
}

void TJanelaRestauro::Restaurar() {
  if (trabalhando_ || !acervo_ || ListaArquivos->selectedItems().isEmpty()) return;
  velbrak::recuperacao::TPedidoRestauro pedido;
  pedido.Arquivo = ListaArquivos->selectedItems().first()->data(0, Qt::UserRole).toString().toStdString();
  pedido.Base = static_cast<size_t>(std::max(0, ComboBase->currentIndex()));
  pedido.Para = EditPara->text().trimmed().toStdString();
  pedido.Substituir = CheckBoxSubstituir->isChecked();
  velbrak::recuperacao::TResumoRestauro resumo;
  const std::exception_ptr erro = EmOutroFio([&] {
    resumo =
        velbrak::recuperacao::Restaurar(sessao_, *acervo_, pedido, [this] { return cancelamento_.Parada(); });
  });
  if (erro) {
    try {
      std::rethrow_exception(erro);
    } catch (const std::exception& e) {
      resultado_ = e.what();
    }
  } else {
    resultado_ = resumo.Texto();
  }
  LabelAndamento->setText(U(resultado_));
  if (status_) status_->setText(U(resultado_.substr(0, resultado_.find('\n'))));
  PreencherLista();
}

void TJanelaRestauro::Cancelar() {
  if (trabalhando_) cancelamento_.Parar();
}

void TJanelaRestauro::closeEvent(QCloseEvent* evento) {
  // The dialog stays while the restore works: closing it asks the restore to stop first.
  if (trabalhando_) {
    Cancelar();
    evento->ignore();
    return;
  }
  QDialog::closeEvent(evento);
}

void TJanelaRestauro::reject() {
  if (trabalhando_) {
    Cancelar();
    return;
  }
  QDialog::reject();
}

}  // namespace velbrak::janela
