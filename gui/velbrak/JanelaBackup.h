// The main window of velbrak: the editor of one backup job and the place its run is started
// from. Every control carries the name of the job field it shows (objectName); the job itself,
// the change tracking, the start-up sequence and the run live in velbrak::TSessaoBackup and
// velbrak::TExecucao. The window mirrors the record into its controls and forwards every edit
// and click.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "backup/job/SessaoBackup.h"
#include "gui/velbrak/QuadroBase.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace velbrak::janela {

class TJanelaBackup : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kLargura = 777;
  static constexpr int kAltura = 639;

  // argumentos: the start-up arguments (the job file first), without the program itself.
  TJanelaBackup(velbrak::TSessaoBackup& tn, std::vector<std::string> argumentos, QWidget* dono = nullptr);
  ~TJanelaBackup() override;

  velbrak::TSessaoBackup& Modelo() { return FSessao; }

  // The record into the controls (the run and the model may have changed it); no change events.
  void Atualizar();

  // The start-up sequence; runs once, on the first show (tests may call it themselves).
  void FormActivate();
  bool Ativado() const { return FAtivado; }
  // The start-up ended in automatic mode (the window then closes after a run that did not stop).
  bool Automatico() const { return FSessao.ModoAutomatico; }
  bool EmExecucao() const { return FEmExecucao; }

  // ---- the controls' handlers ----
  void ButtonAddClick();
  void ButtonDelClick();
  void ButtonProcurarDestinoClick();
  void ButtonAgendarClick();
  void ButtonIniciarSalvoraClick();
  void ButtonCancelarSalvoraClick();
  // The restore dialog (TJanelaRestauro), while no run works.
  void ButtonRestaurarClick();

  // The entry frames in list order.
  std::vector<TQuadroBase*> Frames() const;

  // The status line and the progress bar the run writes (through the prompt seam).
  QLabel* StatusLabel() const { return Label7; }
  QProgressBar* BarraProgresso() const { return ProgressBarSalvora; }

 protected:
  void showEvent(QShowEvent* evento) override;
  void closeEvent(QCloseEvent* evento) override;
  bool eventFilter(QObject* objeto, QEvent* evento) override;

 private:
  void MontarControles();
  QWidget* MontarAreaBases();
  QWidget* MontarAreaMemo(QPlainTextEdit*& memo, const char* nome, const char* rotulo, const char* dica);
  QWidget* MontarAreaDestinos();
  QWidget* MontarAreaOpcoes();
  QWidget* MontarPaginaFTP();
  // The group "Armazenamento de objetos (S3)" of the "FTP " page.
  QWidget* MontarGrupoS3(QWidget* pagina);
  QWidget* MontarPaginaEmail();
  QWidget* MontarBarraExecucao();
  void LigarControles();
  void LigarFrame(TQuadroBase* frame);
  void Centralizar();

  // An edit of a job control: the record gets the control's value (DefinirCampo).
  void ControleAlterado(QWidget* controle);
  void CheckBoxCopiarServidorClick();
  void CampoBaseAlterado(TQuadroBase* frame, const QString& campo, const QString& texto);
  // A password field whose text the job refused: shown back as the job holds it, with a message.
  void RecusarSenha(QWidget* campo, const std::string& nome);
  // Controls that edit the job are locked while a run walks the record.
  void TravarEdicao(bool travar);
  // Runs the job (the button and automatic mode) on a thread of its own while this one keeps
  // the window alive, and returns when it ended: guarded, so a click meanwhile does nothing;
  // the record is mirrored back afterwards.
  void ExecutarProtegido(const std::function<void()>& corrida);

  velbrak::TSessaoBackup& FSessao;
  std::vector<std::string> FArgumentos;
  bool FAtivado = false;
  bool FAtivacaoPendente = false;
  bool FAtualizando = false;
  bool FEmExecucao = false;
  bool FFecharAoTerminar = false;
  bool FFechando = false;

  // The job's controls, by field name (the objectName of each).
  std::vector<QWidget*> FControlesJob;

  QSplitter* FSplitter = nullptr;
  QScrollArea* ScrollBoxFb = nullptr;
  QWidget* FConteudoBases = nullptr;
  QVBoxLayout* FPilhaBases = nullptr;
  QToolButton* ButtonAdd = nullptr;
  QToolButton* ButtonDel = nullptr;
  QPlainTextEdit* MemoLinhaComando = nullptr;
  QPlainTextEdit* MemoBackup = nullptr;
  QPlainTextEdit* MemoExclusao = nullptr;
  QPlainTextEdit* EditDestino = nullptr;
  QToolButton* ButtonProcurarDestino = nullptr;
  QSpinBox* EditManterBackups = nullptr;
  QLineEdit* EditMascara = nullptr;
  QCheckBox* CheckBoxDelLocal = nullptr;
  QLineEdit* EditSenhaZip = nullptr;
  QComboBox* ComboCriptografia = nullptr;
  QLineEdit* PermissaoArquivos = nullptr;
  QCheckBox* CheckBoxHibernar = nullptr;
  QCheckBox* CheckBoxUsar7Zip = nullptr;
  QCheckBox* CheckBoxRestore = nullptr;
  QCheckBox* CheckBoxTestarBackup = nullptr;
  QCheckBox* CheckBoxGravarAvisos = nullptr;
  QPushButton* ButtonAgendar = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QCheckBox* CheckBoxCopiarServidor = nullptr;
  QCheckBox* CheckBoxModoPassivo = nullptr;
  QLineEdit* EditHost = nullptr;
  QLineEdit* EditDiretorio = nullptr;
  QLineEdit* EditUsuario = nullptr;
  QLineEdit* EditSenhaServidor = nullptr;
  QLineEdit* SenhaChaveSSH = nullptr;
  QCheckBox* CheckBoxEnviarS3 = nullptr;
  QCheckBox* CheckBoxS3EstiloCaminho = nullptr;
  QLineEdit* EditS3Endereco = nullptr;
  QLineEdit* EditS3Regiao = nullptr;
  QLineEdit* EditS3Bucket = nullptr;
  QLineEdit* EditS3Prefixo = nullptr;
  QLineEdit* EditS3Chave = nullptr;
  QLineEdit* EditS3Segredo = nullptr;
  QComboBox* ComboS3Classe = nullptr;
  QSpinBox* EditS3Bloqueio = nullptr;
  QSpinBox* EditS3Parte = nullptr;
  QCheckBox* CheckBoxEnviarEmail = nullptr;
  QCheckBox* CheckBoxAvisarFalha = nullptr;
  QLineEdit* EditEmailHost = nullptr;
  QLineEdit* EditEmails = nullptr;
  QLineEdit* EditEmailUsuario = nullptr;
  QLineEdit* EditEmailSenha = nullptr;
  QLineEdit* EditDivdirAnexo = nullptr;
  QPushButton* ButtonIniciarSalvora = nullptr;
  QPushButton* ButtonCancelarSalvora = nullptr;
  QPushButton* ButtonRestaurar = nullptr;
  QProgressBar* ProgressBarSalvora = nullptr;
  QLabel* Label7 = nullptr;
};

// Texts of a memo as the record keeps them (CR LF) and as the control shows them (LF).
std::string TextoDoMemo(const QString& texto);
QString TextoParaMemo(const std::string& texto);

}  // namespace velbrak::janela
