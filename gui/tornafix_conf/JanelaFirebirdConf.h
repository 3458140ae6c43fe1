// The resource tuning window: proposes the page cache, sort memory and lock memory of the
// Firebird server of this machine and writes them into firebird.conf. The window only shows
// and forwards: every value, rule and event lives in TModeloFirebirdConf.
#pragma once

#include <QDialog>

#include "repair/serverconf/ModeloFirebirdConf.h"

class QCheckBox;
class QFormLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QSplitter;

namespace tornafix {

class TJanelaFirebirdConf : public QDialog {
  Q_OBJECT

 public:
  explicit TJanelaFirebirdConf(QWidget* dono = nullptr);

  TModeloFirebirdConf& Modelo() { return FModelo; }
  // Shows the model's state in the controls (the model may have been driven directly).
  void Atualizar();

 protected:
  bool eventFilter(QObject* objeto, QEvent* evento) override;

 private:
  // Runs one model operation with the busy cursor, shows a raised error in the error box,
  // and mirrors the model into the controls afterwards.
  template <typename F>
  void Executar(F&& operacao);
  void MontarControles();
  void MontarMaquina(QFormLayout* f, QWidget* painel);  // the machine's memory and processors, the files
  void MontarConexao(QFormLayout* f, QWidget* painel);  // the database, the server kind, users, page size
  void MontarProposta(QWidget* pai);                    // the current values, the save, the proposal
  void LigarEventos();
  void ErroBox(const QString& texto);

  TModeloFirebirdConf FModelo;
  bool FAtualizando = false;

  QCheckBox* nCheckBoxEhServidor = nullptr;
  QCheckBox* nCheckBoxdedicado = nullptr;
  QLineEdit* nEditMemoria = nullptr;
  QLineEdit* nEditPerc = nullptr;
  QLabel* nLabelMemFB = nullptr;
  QLineEdit* nEditQuantCPU = nullptr;
  QListWidget* nCheckListBoxCPU = nullptr;
  QLineEdit* nEditDirFB = nullptr;
  QLineEdit* nEditArqFbConf = nullptr;
  QLineEdit* nEditServidor = nullptr;
  QLineEdit* nEditPorta = nullptr;
  QLineEdit* nEditArquivo = nullptr;
  QLineEdit* nEditUsuario = nullptr;
  QLineEdit* nEditSenha = nullptr;
  QLabel* nLabelInfoConexao = nullptr;
  QCheckBox* nCheckBoxClassic = nullptr;
  QLineEdit* nEditQuantUsuario = nullptr;
  QLabel* nLabelConectados = nullptr;
  QComboBox* ComboBoxPageSize = nullptr;
  QLabel* LabelBase = nullptr;
  QLabel* LabelFireBird = nullptr;
  QLabel* LabelCfgAtual = nullptr;
  QPushButton* ButtonSalvarConfiguracoes = nullptr;
  QLabel* LabelButtonSalvarConfiguracoes = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QSplitter* FSplitter = nullptr;
};

// The "&Firebird.Conf" button of the wizard: the window, shown modally, destroyed when it
// closes.
void AbrirFirebirdConf(QWidget* dono);

}  // namespace tornafix
