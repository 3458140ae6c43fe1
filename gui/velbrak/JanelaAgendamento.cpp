/*
 * Lets the user edit a schedule page in a modal dialog and hands it back only when it passes the
 * page's own checks. The constructor fills the fields from a private copy of the page, and
 * accept() writes them back into that copy and validates it there. MostrarAgendamento copies the
 * result to the caller's page after OK, so a cancelled dialog leaves that page as it was.
 */
#include "gui/velbrak/JanelaAgendamento.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/velbrak/IconeVelbrak.h"

namespace velbrak::janela {

namespace {
// Two overloads, for the page's std::string fields and its constant captions; both read the bytes
// as UTF-8.
QString U(const std::string& s) { return QString::fromStdString(s); }
QString U(const char* s) { return QString::fromUtf8(s); }
}  // namespace

using TPagina = velbrak::TPaginaAgendamento;

TJanelaAgendamento::TJanelaAgendamento(const TPagina& pagina, nutil::TInteracao& interacao, QWidget* dono)
    : QDialog(dono), FPagina(pagina), FInteracao(interacao) {
  setObjectName("frmAgendamento");
  setWindowTitle(U(FPagina.Caption));
  setWindowIcon(IconeVelbrak());
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  LabelTarefa = new QLabel(U(FPagina.NomeTarefa), this);
  LabelTarefa->setObjectName("LabelTarefa");
  QFont negrito = LabelTarefa->font();
  negrito.setBold(true);
  LabelTarefa->setFont(negrito);
  LabelUsuario = new QLabel(U(FPagina.Usuario), this);
  LabelUsuario->setObjectName("LabelUsuario");
  LabelInicio = new QLabel(U(FPagina.LabelInicio), this);
  LabelInicio->setObjectName("LabelInicio");
  EditHora = new QLineEdit(U(FPagina.EditHora), this);
  EditHora->setObjectName("EditHora");
  // Five characters hold a time such as 23:30; the three of the interval field below hold at most
  // 999 days.
  EditHora->setMaxLength(5);
  EditHora->setFixedWidth(70);
  EditIntervalo = new QLineEdit(U(FPagina.EditIntervalo), this);
  EditIntervalo->setObjectName("EditIntervalo");
  EditIntervalo->setMaxLength(3);
  EditIntervalo->setFixedWidth(70);
  CheckBoxHabilitada = new QCheckBox(U(TPagina::kCheckBoxHabilitada), this);
  CheckBoxHabilitada->setObjectName("CheckBoxHabilitada");
  CheckBoxHabilitada->setChecked(FPagina.CheckBoxHabilitada);

  auto* formulario = new QFormLayout;
  formulario->setLabelAlignment(Qt::AlignLeft);
  formulario->addRow(LabelTarefa);
  auto* rotuloUsuario = new QLabel(U(TPagina::kLabelUsuario), this);
  rotuloUsuario->setObjectName("LabelExecutarComo");
  formulario->addRow(rotuloUsuario, LabelUsuario);
  formulario->addRow(LabelInicio);
  auto* rotuloHora = new QLabel(U(TPagina::kLabelHora), this);
  rotuloHora->setObjectName("LabelHora");
  rotuloHora->setBuddy(EditHora);
  formulario->addRow(rotuloHora, EditHora);
  auto* rotuloIntervalo = new QLabel(U(TPagina::kLabelIntervalo), this);
  rotuloIntervalo->setObjectName("LabelIntervalo");
  rotuloIntervalo->setBuddy(EditIntervalo);
  formulario->addRow(rotuloIntervalo, EditIntervalo);
  formulario->addRow(CheckBoxHabilitada);

  auto* botoes = new QDialogButtonBox(this);
  ButtonOK = botoes->addButton(U(TPagina::kButtonOK), QDialogButtonBox::AcceptRole);
  ButtonOK->setObjectName("ButtonOK");
  ButtonCancelar = botoes->addButton(U(TPagina::kButtonCancelar), QDialogButtonBox::RejectRole);
  ButtonCancelar->setObjectName("ButtonCancelar");
  // Enter in a field presses this button and so goes through the checks in accept().
  ButtonOK->setDefault(true);
  connect(botoes, &QDialogButtonBox::accepted, this, &TJanelaAgendamento::accept);
  connect(botoes, &QDialogButtonBox::rejected, this, &TJanelaAgendamento::reject);

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(14, 12, 14, 12);
  v->addLayout(formulario);
  v->addStretch(1);
  v->addWidget(botoes);
  setMinimumWidth(360);
  EditHora->setFocus(Qt::OtherFocusReason);
  EditHora->selectAll();
}

void TJanelaAgendamento::accept() {
  // The fields go into the page before the checks, because ErroHora and ErroIntervalo look at the
  // page and not at the controls.
  FPagina.EditHora = EditHora->text().trimmed().toStdString();
  FPagina.EditIntervalo = EditIntervalo->text().trimmed().toStdString();
  FPagina.CheckBoxHabilitada = CheckBoxHabilitada->isChecked();
  // Both checks run while this list is built, and an empty text means the field is fine. With two
  // bad fields only the hour is reported; the interval comes up at the next OK.
  for (auto [erro, campo] :
       {std::pair{FPagina.ErroHora(), EditHora}, std::pair{FPagina.ErroIntervalo(), EditIntervalo}}) {
    if (erro.empty()) continue;
    FInteracao.Erro(erro);
    campo->setFocus(Qt::OtherFocusReason);
    campo->selectAll();
    // Returning without QDialog::accept keeps the dialog open, with the refused text selected for
    // retyping.
    return;
  }
  QDialog::accept();
}

bool MostrarAgendamento(TPagina& pagina, nutil::TInteracao& interacao, QWidget* dono) {
  TJanelaAgendamento janela(pagina, interacao, dono);
  // Cancelling returns here, before the caller's page is touched, even if an earlier OK was
  // refused and had already changed the dialog's copy.
  if (janela.exec() != QDialog::Accepted) return false;
  pagina = janela.Pagina();
  return true;
}

}  // namespace velbrak::janela
