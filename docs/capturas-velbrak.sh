#!/usr/bin/env bash
# Renders the windows of velbrak into the PNG files of this folder: velbrak-janela.png,
# velbrak-hibernar.png, velbrak-agendar.png, velbrak-icone.png. The windows are drawn on a
# virtual X display of their own (Xvfb, Debian's xvfb package, with Qt's xcb platform), so no
# desktop is needed and the user's own display is never used; without xvfb-run, or with
# QT_QPA_PLATFORM set, on that platform (offscreen by default).
# Usage: docs/capturas-velbrak.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
[ -f "$BUILD/build.ninja" ] || cmake -S . -B "$BUILD" -G Ninja
cmake --build "$BUILD" --target velbrak_capturas
programa="$BUILD/tests/gui_velbrak/velbrak_capturas"
if [ -z "${QT_QPA_PLATFORM:-}" ] && command -v xvfb-run >/dev/null; then
  # -a: a free display number; a 1280x1024 screen of 24-bit colour.
  exec xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$programa" docs
fi
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$programa" docs
