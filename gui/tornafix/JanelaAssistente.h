// The wizard window of tornafix: three pages without tabs (the files, the verification, the
// recovery memo) over one TAssistente, and the bottom bar.
#pragma once

#include <QWidget>

#include "common/Interacao.h"
#include "gui/tornafix/AplicacaoTornafix.h"
#include "repair/wizard/Assistente.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QToolButton;

namespace tornafix {

class TJanelaAssistente : public QWidget {
  Q_OBJECT

 public:
  // interacao: the prompt seam for every box the wizard shows (the Qt one in the program).
  // assistente: the wizard the window drives (it outlives the window). argumento: the first
  // command-line argument, the initial database field.
  TJanelaAssistente(nutil::TInteracao& interacao, TAssistente& assistente, const std::string& argumento = "",
                    QWidget* parent = nullptr);
  ~TJanelaAssistente() override;

  TAssistente& Assistente() { return *a_; }

  // The controls, by their names.
  QStackedWidget* nPageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* TabSheet3 = nullptr;
  QWidget* TabSheet4 = nullptr;
  QLineEdit* nEditGDB = nullptr;
  QLineEdit* nEditgfix = nullptr;
  QLineEdit* nEditgbak = nullptr;
  QLineEdit* EditUsuario = nullptr;
  QLineEdit* EditSenha = nullptr;
  QComboBox* cBoxPageSize = nullptr;
  QToolButton* nSpeedButtonBancoDeDados = nullptr;
  QToolButton* nSpeedButtonGfix = nullptr;
  QToolButton* nSpeedButtonGbak = nullptr;
  QPushButton* ButtonReconstruir = nullptr;
  QPushButton* ButtonArrumar = nullptr;
  QPushButton* ButtonCopiaSegura = nullptr;
  QGroupBox* RadioGroupTemErro = nullptr;
  QRadioButton* RadioSim = nullptr;
  QRadioButton* RadioNao = nullptr;
  QPushButton* ButtonRepetir = nullptr;
  QPushButton* ButtonBackupRestore = nullptr;
  QPlainTextEdit* MemoResultado = nullptr;
  QPushButton* ButtonParar = nullptr;  // ends the running gfix or gbak
  QPushButton* ButtonFirebirdConf = nullptr;
  QPushButton* ButtonCopiarUDFs = nullptr;
  QPushButton* nButtonAnterior = nullptr;
  QPushButton* nButtonProximo = nullptr;
  QLabel* LabelAndamento = nullptr;  // the running step's progress line, on every page

  // What the "&Firebird.Conf" and "Copiar &UDFs" buttons run (none: the button says so).
  TGanchosTornafix Ganchos;

  // The "..." buttons' file-open dialog; replaceable for tests. Returns "" when cancelled.
  std::function<QString(const QString& titulo, const QString& filtro, const QString& inicial)>
      EscolherArquivo;

  // F1, in any control and over the Firebird.Conf window: the help page of what is shown
  // (PaginaAjuda), found as nutil::LocalizarPaginaAjuda finds it beside the program and opened
  // by AbrirDocumento (the desktop's opener; replaceable for tests).
  std::function<bool(const std::string& caminho)> AbrirDocumento;
  std::string PaginaAjuda() const;
  void AbrirAjuda();

 protected:
  bool eventFilter(QObject* alvo, QEvent* evento) override;
  // Closing while a tool runs stops the tool first (what its step was writing goes, the memo
  // says where everything is); the window closes once the operation has ended.
  void closeEvent(QCloseEvent* e) override;

 private:
  void MontarPaginaArquivos();
  void MontarPaginaVerificar();
  void MontarPaginaRecuperar();
  QWidget* MontarBarra();
  void Ligar();
  void Sincronizar();  // the core's state into the controls
  void EscolherPara(QLineEdit* campo);
  void Executar(const std::function<void()>& operacao);
  void AbrirGancho(const TGancho& gancho, const char* funcao);

  TAssistente* a_;
  nutil::TInteracao& interacao_;
  QButtonGroup* grupoTemErro_ = nullptr;
  bool sincronizando_ = false;
  bool emOperacao_ = false;    // an operation of the wizard runs (its tools pump the events)
  bool fecharDepois_ = false;  // the window was closed while a tool ran: it closes once it stopped
};

}  // namespace tornafix
