// One database entry of the backup window: server, port, database, user and password in a row,
// 605 by 21 pixels. The frame only shows an entry of the job record and reports what the user
// types; the record (velbrak::TEntradaBase) keeps the values and the kept password.
#pragma once

#include <QFrame>
#include <QString>

#include <array>
#include <string_view>

#include "backup/job/Job.h"

class QLineEdit;

namespace velbrak::janela {

// Password fields show one "*" per character.
extern const char* const kEstiloSenha;

// The width below which a text field of the window may not shrink: about twelve characters of
// its font, with its frame, so a field stays usable at the window's smallest size.
void DarLarguraMinima(QLineEdit* campo);

class TQuadroBase : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kLargura = 605;
  static constexpr int kAltura = 21;

  explicit TQuadroBase(QWidget* dono = nullptr);

  // The entry's fields into the controls, without change events.
  void Mostrar(const velbrak::TEntradaBase& entrada);
  // The control of a field by its name (EditServidor, ...); nullptr for an unknown name.
  QLineEdit* Campo(std::string_view nome) const;
  // Whether w is one of the five fields of this frame.
  bool EhCampo(const QWidget* w) const;

  QLineEdit* EditServidor = nullptr;
  QLineEdit* EditPorta = nullptr;
  QLineEdit* EditBase = nullptr;
  QLineEdit* EditUser = nullptr;
  QLineEdit* EditSenha = nullptr;

 signals:
  // The user changed a field (EditServidorChange / EditSenhaChange).
  void CampoAlterado(velbrak::janela::TQuadroBase* frame, const QString& campo, const QString& texto);

 private:
  std::array<QLineEdit*, 5> Campos() const {
    return {EditServidor, EditPorta, EditBase, EditUser, EditSenha};
  }
  bool FMostrando = false;
};

}  // namespace velbrak::janela
