#include "gui/velbrak/QuadroBase.h"

#include <algorithm>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

namespace velbrak::janela {

namespace {

struct TDesenhoCampo {
  const char* nome;
  const char* dica;
  int largura;
  const char* vazio;  // shown while the field is empty: what it holds, and what empty means
};

// Widths of the design; the database field takes what the frame gains or loses.
constexpr TDesenhoCampo kDesenho[] = {
    {"EditServidor", "Servidor", 81, "Servidor (vazio: base local)"},
    {"EditPorta", "Porta", 65, "Porta"},
    {"EditBase", "base", 305, "base"},
    {"EditUser", "Usuário", 73, "Usuário"},
    {"EditSenha", "Senha", 49, "Senha"},
};

constexpr int kCaracteresMinimos = 12;

}  // namespace

const char* const kEstiloSenha = "QLineEdit { lineedit-password-character: 42; }";

namespace {

// The width a line edit needs to show a text area of largura pixels, with its frame and the two
// pixels it keeps on each side of its text.
int LarguraParaTexto(QLineEdit* campo, int largura) {
  const QMargins margens = campo->textMargins();
  const QSize texto(largura + margens.left() + margens.right() + 4, QFontMetrics(campo->font()).height());
  QStyleOptionFrame opcao;
  opcao.initFrom(campo);
  opcao.lineWidth =
      campo->hasFrame() ? campo->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opcao, campo) : 0;
  return campo->style()->sizeFromContents(QStyle::CT_LineEdit, &opcao, texto, campo).width();
}

}  // namespace

void DarLarguraMinima(QLineEdit* campo) {
  const QFontMetrics medida(campo->font());
  campo->setMinimumWidth(
      LarguraParaTexto(campo, medida.horizontalAdvance(QLatin1Char('x')) * kCaracteresMinimos));
}

TQuadroBase::TQuadroBase(QWidget* dono) : QFrame(dono) {
  setObjectName("fraFbBase");
  setFixedHeight(kAltura);
  resize(kLargura, kAltura);
  auto* linha = new QHBoxLayout(this);
  linha->setContentsMargins(0, 0, 0, 0);
  linha->setSpacing(8);  // 81 + 65 + 305 + 73 + 49 and four gaps of 8 make the 605 pixels of the
                         // design; the server field grows to show its hint whole
  QLineEdit** destinos[] = {&EditServidor, &EditPorta, &EditBase, &EditUser, &EditSenha};
  const velbrak::TEntradaBase padrao;
  for (size_t i = 0; i < std::size(kDesenho); ++i) {
    auto* e = new QLineEdit(this);
    e->setObjectName(kDesenho[i].nome);
    e->setToolTip(QString::fromUtf8(kDesenho[i].dica));
    e->setPlaceholderText(QString::fromUtf8(kDesenho[i].vazio));
    e->setFixedHeight(kAltura);
    e->setText(QString::fromStdString(padrao.Valor(kDesenho[i].nome).value_or("")));
    if (i == 2) {
      DarLarguraMinima(e);
      e->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      linha->addWidget(e, 1);
    } else {
      // The design's width, or more where the hint of an empty field would be cut.
      const int dica = LarguraParaTexto(e, QFontMetrics(e->font()).horizontalAdvance(e->placeholderText()));
      e->setFixedWidth(std::max(kDesenho[i].largura, dica));
      linha->addWidget(e, 0);
    }
    *destinos[i] = e;
    const QString nome = e->objectName();
    connect(e, &QLineEdit::textChanged, this, [this, nome](const QString& texto) {
      if (!FMostrando) emit CampoAlterado(this, nome, texto);
    });
  }
  EditSenha->setEchoMode(QLineEdit::Password);
  EditSenha->setStyleSheet(kEstiloSenha);
  setFocusProxy(EditServidor);
}

void TQuadroBase::Mostrar(const velbrak::TEntradaBase& entrada) {
  FMostrando = true;
  for (QLineEdit* e : Campos()) {
    const QString texto = QString::fromStdString(entrada.Valor(e->objectName().toStdString()).value_or(""));
    // setText would reset the cursor and undo history, so a field that already shows the value is
    // left alone.
    if (e->text() != texto) e->setText(texto);
  }
  FMostrando = false;
}

// Names match exactly, case included; an unknown one gives nullptr, which callers must check.
QLineEdit* TQuadroBase::Campo(std::string_view nome) const {
  for (QLineEdit* e : Campos())
    if (e->objectName().toStdString() == nome) return e;
  return nullptr;
}

bool TQuadroBase::EhCampo(const QWidget* w) const {
  for (QLineEdit* e : Campos())
    if (e == w) return true;
  return false;
}

}  // namespace velbrak::janela
