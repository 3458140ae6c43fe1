#!/usr/bin/env bash
# pacote_test.sh BUILD_DIR [CPACK]: builds the .deb from BUILD_DIR into a scratch folder, checks
# its control data and lintian's verdict, unpacks it with dpkg -x and runs the unpacked programs.
set -euo pipefail
build=$(cd "$1" && pwd)
cpack=${2:-cpack}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
falhas=0
falha() { echo "FALHA: $*" >&2; falhas=$((falhas + 1)); }

"$cpack" --config "$build/CPackConfig.cmake" -B "$tmp/pacote" >"$tmp/cpack.log" 2>&1 || {
  cat "$tmp/cpack.log" >&2
  exit 1
}
debs=("$tmp"/pacote/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one .deb, got: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
echo "pacote: $(basename "$deb")"

# Control data: the libraries by their Debian names, the started tools as recommendations.
depends=$(dpkg-deb -f "$deb" Depends)
for p in libfbclient2 libqt6widgets6 libcurl4 libssl3 zlib1g; do
  [[ ", $depends," == *", $p "* || ", $depends," == *", $p,"* ]] || falha "Depends lacks $p: $depends"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
for p in 7zip firebird3.0-utils qt6-translations-l10n; do
  [[ "$recommends" == *"$p"* ]] || falha "Recommends lacks $p: $recommends"
done

# lintian: no error, no warning (informational tags are allowed).
if ! lintian --fail-on error,warning "$deb" >"$tmp/lintian.log" 2>&1; then
  cat "$tmp/lintian.log" >&2
  falha "lintian"
fi

raiz=$tmp/raiz
dpkg -x "$deb" "$raiz"
for f in usr/bin/velbrak usr/bin/tornafix \
         usr/share/applications/velbrak.desktop usr/share/applications/tornafix.desktop \
         usr/share/icons/hicolor/scalable/apps/velbrak.svg usr/share/icons/hicolor/scalable/apps/tornafix.svg \
         usr/share/man/man1/velbrak.1.gz usr/share/man/man1/tornafix.1.gz \
         usr/share/doc/corvane-tools/copyright usr/share/doc/corvane-tools/changelog.gz \
         usr/share/corvane-tools/ajuda/ajuda.css \
         usr/share/corvane-tools/ajuda/velbrak/Salvora.html usr/share/corvane-tools/ajuda/tornafix/index.html; do
  [ -e "$raiz/$f" ] || falha "missing /$f"
done

# The unpacked programs, as a user on a console without a display starts them.
rodar() { env -i PATH=/usr/bin:/bin HOME="$tmp" LANG=C.UTF-8 "$@"; }
if ldd "$raiz/usr/bin/velbrak" "$raiz/usr/bin/tornafix" | grep -q "not found"; then
  ldd "$raiz/usr/bin/velbrak" "$raiz/usr/bin/tornafix" >&2
  falha "a library of the programs is not installed"
fi
versao=$(rodar "$raiz/usr/bin/velbrak" --version) || falha "velbrak --version exited $?"
[[ "$versao" =~ ^velbrak\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || falha "velbrak --version said: $versao"
versao=$(rodar "$raiz/usr/bin/tornafix" --version) || falha "tornafix --version exited $?"
[[ "$versao" =~ ^tornafix\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || falha "tornafix --version said: $versao"

# --help names the help pages of the unpacked tree: the program finds them from where it lies.
ajuda=$(rodar "$raiz/usr/bin/tornafix" --help) || falha "tornafix --help exited $?"
[[ "$ajuda" == *"Uso: tornafix"* ]] || falha "tornafix --help: $ajuda"
[[ "$ajuda" == *": $raiz/usr/share/corvane-tools/ajuda/tornafix/index.html"* ]] ||
  falha "tornafix --help does not point to the unpacked pages: $ajuda"
ajuda=$(rodar "$raiz/usr/bin/velbrak" --help) || falha "velbrak --help exited $?"
[[ "$ajuda" == *": $raiz/usr/share/corvane-tools/ajuda/velbrak/Salvora.html"* ]] ||
  falha "velbrak --help does not point to the unpacked pages: $ajuda"

# The manual pages render without warnings; the desktop entries are valid.
for m in velbrak tornafix; do
  aviso=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$raiz/usr/share/man/man1/$m.1.gz" 2>&1 >/dev/null) ||
    falha "man $m failed"
  [ -z "$aviso" ] || falha "man $m: $aviso"
  desktop-file-validate "$raiz/usr/share/applications/$m.desktop" || falha "desktop entry of $m"
done

# The job-file type: the MIME database built from the package's file maps *.vqx.
update-mime-database "$raiz/usr/share/mime" >/dev/null 2>&1 || falha "update-mime-database"
grep -q ':application/x-salvora:\*\.vqx' "$raiz/usr/share/mime/globs2" || falha "*.vqx is not application/x-salvora"

[ $falhas -eq 0 ] || exit 1
echo "pacote: ok"
