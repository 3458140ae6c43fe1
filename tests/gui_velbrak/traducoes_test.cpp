// Qt's own texts in the windows: the standard buttons and the file and folder pickers speak
// Portuguese like the rest of the interface, from the distribution's translation of Qt.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include "gui/comum/TraducoesQt.h"

namespace {

// The translation installed for the test and removed after it, as the programs install it.
struct ComTraducao {
  QTranslator* tradutor = nutil::InstalarTraducoesQt(*QCoreApplication::instance());
  ~ComTraducao() {
    if (!tradutor) return;
    QCoreApplication::removeTranslator(tradutor);
    delete tradutor;
  }
};

}  // namespace

TEST(TraducoesQt, BotoesPadraoEmPortugues) {
  ComTraducao t;
  ASSERT_NE(t.tradutor, nullptr) << "qtbase_pt_BR.qm não encontrado";
  const struct {
    QDialogButtonBox::StandardButton botao;
    const char* texto;
  } casos[] = {
      {QDialogButtonBox::Cancel, "Cancelar"}, {QDialogButtonBox::Yes, "&Sim"},
      {QDialogButtonBox::No, "&Não"},         {QDialogButtonBox::Open, "&Abrir"},
      {QDialogButtonBox::Save, "&Salvar"},    {QDialogButtonBox::Close, "&Fechar"},
  };
  for (const auto& c : casos) {
    QDialogButtonBox caixa(c.botao);
    EXPECT_EQ(caixa.button(c.botao)->text().remove('&'), QString::fromUtf8(c.texto).remove('&')) << c.texto;
  }
  QMessageBox pergunta(QMessageBox::Question, "t", "?", QMessageBox::Yes | QMessageBox::Cancel);
  EXPECT_EQ(pergunta.button(QMessageBox::Yes)->text().remove('&'), "Sim");
  EXPECT_EQ(pergunta.button(QMessageBox::Cancel)->text().remove('&'), "Cancelar");
}

TEST(TraducoesQt, SeletorDePastaEmPortugues) {
  ComTraducao t;
  ASSERT_NE(t.tradutor, nullptr);
  // The picker as the window opens it on a desktop without a native one.
  QFileDialog seletor(nullptr, "Selecione o Diretório/Pasta:");
  seletor.setOption(QFileDialog::DontUseNativeDialog);
  seletor.setFileMode(QFileDialog::Directory);
  auto* botoes = seletor.findChild<QDialogButtonBox*>();
  ASSERT_NE(botoes, nullptr);
  EXPECT_EQ(botoes->button(QDialogButtonBox::Cancel)->text().remove('&'), "Cancelar");
  QStringList rotulos;
  for (auto* r : seletor.findChildren<QLabel*>()) rotulos << r->text();
  EXPECT_FALSE(rotulos.contains("Look in:")) << rotulos.join(" | ").toStdString();
  EXPECT_FALSE(rotulos.contains("&Look in:")) << rotulos.join(" | ").toStdString();
}
