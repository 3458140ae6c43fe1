#!/usr/bin/env bash
# Renders the windows of velbrak into the PNG files of this folder (offscreen, no display
# needed): velbrak-janela.png, velbrak-hibernar.png, velbrak-agendar.png, velbrak-icone.png.
# Usage: docs/capturas-velbrak.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
[ -f "$BUILD/build.ninja" ] || cmake -S . -B "$BUILD" -G Ninja
cmake --build "$BUILD" --target velbrak_capturas
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$BUILD/tests/gui_velbrak/velbrak_capturas" docs
