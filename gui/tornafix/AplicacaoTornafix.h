// The entry to tornafix's wizard window, and the hooks through which the server configuration
// window and the UDF copier are reached from its bottom bar.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace nutil {
class TInteracao;
class TConfig;
}  // namespace nutil

namespace tornafix {

// What a button of the bottom bar runs: dono is the wizard window, interacao its prompt seam.
using TGancho = std::function<void(QWidget* dono, nutil::TInteracao& interacao)>;

// What the "&Firebird.Conf" and "Copiar &UDFs" buttons run. Until a hook is set, its button
// tells that the function is not available.
struct TGanchosTornafix {
  TGancho firebirdConf;
  TGancho copiarUdfs;
};

// Creates the application and the wizard window (config: the program's settings; banco: the
// first command-line argument, or ""; ganchos: what its bottom bar's buttons run), runs the
// message loop and returns its exit code.
int ExecutarJanelaTornafix(int argc, char** argv, nutil::TConfig& config, const std::string& banco,
                           const TGanchosTornafix& ganchos);

// Renders each page of a fresh wizard window into pasta/tornafix-pagina-N.png (N = 1, 2, 3).
// Needs a QApplication. Returns the files written.
std::vector<std::string> GravarImagensPaginas(const std::string& pasta);

}  // namespace tornafix
