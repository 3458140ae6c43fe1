// The prompt seam of the velbrak window: the shared Qt boxes and pickers, plus the status label
// and progress bar of the main window, and "let the window breathe" as a pass through every
// pending event (the run's Cancel button works meanwhile). The window's run works on a thread
// of its own: from there the label and the bar are handed over to the window's thread, and
// "let the window breathe" does nothing (the window breathes by itself).
#pragma once

#include <QString>

#include <string>

#include "gui/comum/InteracaoQt.h"

namespace velbrak::janela {

class TJanelaBackup;

class TInteracaoJanelaBackup : public gui::TInteracaoQt {
 public:
  TInteracaoJanelaBackup();

  // The window whose status label and progress bar the run writes; also the owner of the boxes.
  void DefinirJanela(TJanelaBackup* janela);
  TJanelaBackup* Janela() const;

  void Status(const std::string& texto) override;
  void Progresso(int posicao, int maximo) override;
  void ProcessarMensagens() override;

 protected:
  QString TituloPergunta(const std::string& pergunta) const override;
  void CursorMudou(bool ocupado) override;

 private:
  TJanelaBackup* frm_ = nullptr;
};

}  // namespace velbrak::janela
