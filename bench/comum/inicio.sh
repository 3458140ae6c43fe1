# What every benchmark script does first; sourced (". bench/comum/inicio.sh PREFIX TARGET PATH
# BUILD_DIR") after `here` is set to the script's folder. It sets
#   BUILD   the build folder (the 4th argument, default "build"), as an absolute path
#   prog    the benchmarked program, BUILD/PATH, built (target TARGET) when missing
#   rows    database rows, from PREFIX_ROWS (default 3000000)
#   nfiles  source files, from PREFIX_FILES (default 3000)
#   repeat  runs per figure, the best kept, from PREFIX_REPEAT (default 3)
#   work    a fresh working folder under TMPDIR, removed on exit together with what the
#           script adds to the array limpar (commands run by eval first, last added first)
set -euo pipefail
bench_prefixo=$1
BUILD=$(cd "${4:-build}" && pwd)
prog="$BUILD/$3"
[ -x "$prog" ] || cmake --build "$BUILD" --target "$2"
bench_valor() {  # PREFIX_NAME's value, or the default
  local nome="${bench_prefixo}_$1"
  echo "${!nome:-$2}"
}
rows=$(bench_valor ROWS 3000000)
nfiles=$(bench_valor FILES 3000)
repeat=$(bench_valor REPEAT 3)
work=$(mktemp -d "${TMPDIR:-/tmp}/${bench_prefixo,,}.XXXXXX")
limpar=()
bench_fim() {
  local i
  for ((i = ${#limpar[@]} - 1; i >= 0; i--)); do eval "${limpar[$i]}" || true; done
  rm -rf "$work"
}
trap bench_fim EXIT
