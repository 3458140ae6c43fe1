// The Qt platform of the window tests and of the screenshot program: offscreen unless another
// one is asked for in QT_QPA_PLATFORM.
#pragma once

#include <QString>
#include <QtGlobal>

namespace janela_teste {

// The offscreen platform says which window calls it ignores (raise, size hints); that is no
// news in a test.
inline QtMessageHandler& FiltroAnteriorQt() {
  static QtMessageHandler anterior = nullptr;
  return anterior;
}

inline void FiltrarMensagensOffscreen(QtMsgType tipo, const QMessageLogContext& contexto,
                                      const QString& texto) {
  if (tipo == QtWarningMsg && texto.startsWith("This plugin does not support")) return;
  if (FiltroAnteriorQt()) FiltroAnteriorQt()(tipo, contexto, texto);
}

// Call before the QApplication is made.
inline void UsarPlataformaOffscreen() {
  FiltroAnteriorQt() = qInstallMessageHandler(FiltrarMensagensOffscreen);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

}  // namespace janela_teste
