// The window's restore dialog over a real run of the job: the archives listed as the console
// lists them, the newest complete one chosen, the database restored on the dialog's thread of
// work with its rows, and the live database left alone when the target exists.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "Auxiliar.h"
#include "backup/historico/RegistroDaExecucao.h"
#include "backup/programa/Passos.h"
#include "backup/run/Execucao.h"
#include "comuns_teste/bases.h"
#include "gui/velbrak/JanelaRestauro.h"

using namespace janela_teste;
using velbrak::janela::TJanelaRestauro;

namespace {

int64_t Linhas(const fs::path& base) {
  nutil::TFbConexao c(teste::Local(base));
  return std::get<int64_t>(c.ValorUnico("select count(*) from dados"));
}

}  // namespace

TEST(RestauroNaJanela, ListaEscolheORecenteERestaura) {
  PastaTemp temp;
  const fs::path base = temp / "dados" / "corvane.fdb";
  teste::CriarBase(base, true, 40);
  Escrever(temp / "fontes" / "a.txt", "alfa");
  TSessao s(temp / "programa");
  s.Abrir();
  s.tn.Job.Bases = {EntradaLocal(base)};
  s.tn.Job.PastasOrigem = (temp / "fontes").string() + "/";
  s.tn.Job.PastasDestino = (temp / "destino0").string() + "/";
  s.tn.Job.TestarBackups = true;
  s.tn.CaminhoJob = (temp / "trabalho.vqx").string();
  for (const char* mascara : {"'antigo'", "'novo'"}) {
    s.tn.Job.MascaraNome = mascara;
    velbrak::TExecucao ex(s.tn, velbrak::PassosDoPrograma());
    ASSERT_EQ(velbrak::historico::ExecutarComHistorico(ex), velbrak::TResultadoExecucao::Sucesso)
        << ex.TextoFalhas();
  }

  TJanelaRestauro d(s.tn, s.janela->StatusLabel(), s.janela.get());
  d.show();
  d.Listar();
  auto* lista = d.findChild<QTreeWidget*>("ListaArquivos");
  ASSERT_NE(lista, nullptr);
  ASSERT_EQ(lista->topLevelItemCount(), 2);
  EXPECT_EQ(lista->topLevelItem(0)->text(0).toStdString(), "novo.zip");
  EXPECT_EQ(lista->topLevelItem(0)->text(3).toStdString(), "completo, testado");
  ASSERT_EQ(lista->selectedItems().size(), 1);
  EXPECT_EQ(lista->selectedItems()[0]->text(0).toStdString(), "novo.zip");

  auto* restaurar = d.findChild<QPushButton*>("ButtonRestaurar");
  EXPECT_FALSE(restaurar->isEnabled());  // no target yet
  d.findChild<QLineEdit*>("EditPara")->setText(QString::fromStdString(base.string()));
  EXPECT_TRUE(restaurar->isEnabled());
  // The target exists and replacing was not asked: refused, the live database untouched.
  d.Restaurar();
  EXPECT_NE(d.Resultado().find("já existe"), std::string::npos) << d.Resultado();
  EXPECT_EQ(Linhas(base), 40);

  lista->setCurrentItem(lista->topLevelItem(1));
  const fs::path nova = temp / "nova.fdb";
  d.findChild<QLineEdit*>("EditPara")->setText(QString::fromStdString(nova.string()));
  d.Restaurar();
  EXPECT_NE(d.Resultado().find("Restauração concluída: " + nova.string()), std::string::npos)
      << d.Resultado();
  EXPECT_NE(d.Resultado().find("antigo.zip"), std::string::npos) << d.Resultado();
  EXPECT_EQ(Linhas(nova), 40);
  EXPECT_FALSE(d.Trabalhando());
}

// The window's button opens the dialog (and nothing else while it is open).
TEST(RestauroNaJanela, OBotaoAbreODialogo) {
  PastaTemp temp;
  TSessao s(temp / "programa");
  s.Abrir();
  s.tn.Job.PastasDestino = (temp / "destino0").string() + "/";
  TRespostas r;
  r.plano = {"ButtonFechar"};
  s.Controle<QPushButton>("ButtonRestaurar")->click();
  // "&Fechar" while the list is still being read stops that instead, and the dialog is
  // answered again once it is done: only the dialog was ever shown.
  ASSERT_GE(r.vistas.size(), 1u);
  for (const auto& v : r.vistas) {
    EXPECT_EQ(v.classe, "JanelaRestauro");
    EXPECT_EQ(v.titulo, "Restaurar");
  }
  EXPECT_EQ(s.Controle<QPushButton>("ButtonRestaurar")->text().toStdString(), "&Restaurar");
  EXPECT_FALSE(s.janela->EmExecucao());
}
