// The entry to tornafix's wizard window, and the hooks through which the server configuration
// window and the UDF copier are reached from its bottom bar.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace tornafix {

// What the "&Firebird.Conf" and "Copiar &UDFs" buttons run, with the wizard window as owner.
// Until a hook is set, its button tells that the function is not available.
struct TGanchosTornafix {
  std::function<void(QWidget* dono)> firebirdConf;
  std::function<void(QWidget* dono)> copiarUdfs;
};

// Creates the application and the wizard window (banco: the first command-line argument, or
// ""; ganchos: what its bottom bar's buttons run), runs the message loop and returns its exit
// code.
int ExecutarJanelaTornafix(int argc, char** argv, const std::string& banco, const TGanchosTornafix& ganchos);

// Renders each page of a fresh wizard window into pasta/tornafix-pagina-N.png (N = 1, 2, 3).
// Needs a QApplication. Returns the files written.
std::vector<std::string> GravarImagensPaginas(const std::string& pasta);

}  // namespace tornafix
