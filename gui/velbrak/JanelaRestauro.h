// The window's "&Restaurar" dialog: the job's archives at every destination (as --listar
// shows them), the database entry whose backup comes back, the new database's path and whether
// it replaces the one there; the restore works on a thread of its own while the dialog shows
// how far it is, and "&Cancelar" stops it with everything put back.
#pragma once

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "backup/recuperacao/Recuperacao.h"
#include "common/Cancelamento.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace velbrak::janela {

class TJanelaRestauro : public QDialog {
  Q_OBJECT

 public:
  // status: the label the session's prompt seam writes (the main window's), shown here too.
  TJanelaRestauro(velbrak::TSessaoBackup& sessao, QLabel* status, QWidget* dono = nullptr);
  ~TJanelaRestauro() override;

  // Lists the archives (on a thread of its own); the dialog's list is filled when it ends.
  void Listar();
  // Restores what the dialog names, on a thread of its own; returns once it ended, the summary
  // or the failure shown in the dialog.
  void Restaurar();
  void Cancelar();

  bool Trabalhando() const { return trabalhando_; }
  const std::string& Resultado() const { return resultado_; }  // the last summary or failure

 protected:
  void closeEvent(QCloseEvent* evento) override;
  void reject() override;

 private:
  void Montar();
  void PreencherLista();
  void AtualizarBotoes();
  // Runs trabalho on a thread of its own while this one keeps the dialog's events going; the
  // exception it raised, if any.
  std::exception_ptr EmOutroFio(const std::function<void()>& trabalho);

  velbrak::TSessaoBackup& sessao_;
  nutil::TCancelamento cancelamento_;  // the stop of the work under way
  QLabel* status_;
  std::unique_ptr<velbrak::recuperacao::TAcervo> acervo_;
  std::string resultado_;
  bool trabalhando_ = false;

  QTreeWidget* ListaArquivos = nullptr;
  QLabel* LabelInacessiveis = nullptr;
  QComboBox* ComboBase = nullptr;
  QLineEdit* EditPara = nullptr;
  QPushButton* ButtonProcurarPara = nullptr;
  QCheckBox* CheckBoxSubstituir = nullptr;
  QLabel* LabelAndamento = nullptr;
  QPushButton* ButtonRestaurar = nullptr;
  QPushButton* ButtonFechar = nullptr;
};

}  // namespace velbrak::janela
