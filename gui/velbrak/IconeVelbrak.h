// The program's icon, drawn the way velbrak.svg draws it (the desktop entry names the SVG; the
// window draws its own, so no image plugin is needed).
#pragma once

#include <QIcon>
#include <QImage>

namespace velbrak::janela {

QImage DesenharIconeVelbrak(int lado);
QIcon IconeVelbrak();

}  // namespace velbrak::janela
