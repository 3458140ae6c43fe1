// The schedule page of a job's daily task ("Agendamento - " + the task name): the time of day,
// every how many days, and whether the task is enabled. The window shows and edits a
// velbrak::TPaginaAgendamento; the checks and the schedule it gives are the page's own.
#pragma once

#include <QDialog>

#include "backup/system/Agendamento.h"
#include "common/Interacao.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velbrak::janela {

class TJanelaAgendamento : public QDialog {
  Q_OBJECT

 public:
  TJanelaAgendamento(const velbrak::TPaginaAgendamento& pagina, nutil::TInteracao& interacao,
                     QWidget* dono = nullptr);

  // The page as the fields leave it.
  const velbrak::TPaginaAgendamento& Pagina() const { return FPagina; }

  QLabel* LabelTarefa = nullptr;
  QLabel* LabelUsuario = nullptr;
  QLabel* LabelInicio = nullptr;
  QLineEdit* EditHora = nullptr;
  QLineEdit* EditIntervalo = nullptr;
  QCheckBox* CheckBoxHabilitada = nullptr;
  QPushButton* ButtonOK = nullptr;
  QPushButton* ButtonCancelar = nullptr;

 public slots:
  // "OK": a field that cannot be used is named in the error box and gets the focus; otherwise
  // the page is confirmed.
  void accept() override;

 private:
  velbrak::TPaginaAgendamento FPagina;
  nutil::TInteracao& FInteracao;
};

// The window's schedule dialog for EditarTarefa (DefinirJanelaAgendamento): shows the page over
// dono; on "OK" the page gets the fields and true is answered.
bool MostrarAgendamento(velbrak::TPaginaAgendamento& pagina, nutil::TInteracao& interacao, QWidget* dono);

}  // namespace velbrak::janela
