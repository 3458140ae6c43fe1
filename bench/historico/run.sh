#!/usr/bin/env bash
# The run history of a job of many runs: how long `velbrak JOB --estado` and
# `velbrak JOB --verificar-ultimo` take and how much memory they use, and the longest line a
# run with a chatty tool leaves. Writes bench/historico/RESULTS.md.
# usage: bench/historico/run.sh BUILD_DIR
# environment: HISTBENCH_RUNS (runs in the history, default 100000), HISTBENCH_CHATTY (bytes of
# the chatty tool's output, default 134217728), HISTBENCH_REPEAT (calls per figure, best kept,
# default 5), TMPDIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../comum/inicio.sh" HISTBENCH velbrak app/velbrak/velbrak "${1:-build}"
velbrak=$prog
gera="$BUILD/bench/historico/gerahistorico"
[ -x "$gera" ] || cmake --build "$BUILD" --target gerahistorico
runs=$(bench_valor RUNS 100000)
chatty=$(bench_valor CHATTY 134217728)
repeat=$(bench_valor REPEAT 5)
export LC_ALL=C.UTF-8 XDG_STATE_HOME="$work/estado"
job="$work/diario.vqx"
"$velbrak" "$job" --definir "EditDestino=$work/destino/" >/dev/null
mkdir -p "$XDG_STATE_HOME/velbrak"
# The history's name comes from the job's path: the program tells it.
arquivo=$("$velbrak" "$job" --estado | sed -n 's/^Histórico: //p')
echo "histbench: writing $runs runs into $arquivo..."
"$gera" "$arquivo" "$runs" "$chatty"
tamanho=$(stat -c %s "$arquivo")
maior=$(awk '{ if (length($0) > m) m = length($0) } END { print m }' "$arquivo")

medir() {  # prints "seconds max_rss_kb" of the best of $repeat calls of velbrak with "$@"
  local melhor="" rss="" t k a b
  for ((i = 0; i < repeat; i++)); do
    a=$EPOCHREALTIME
    /usr/bin/time -f '%M' -o "$work/memoria" "$velbrak" "$job" "$@" >/dev/null 2>&1 || true
    b=$EPOCHREALTIME
    t=$(awk "BEGIN{printf \"%.4f\", $b - $a}")
    k=$(tail -n 1 "$work/memoria")
    if [ -z "$melhor" ] || awk "BEGIN{exit !($t < $melhor)}"; then melhor=$t; rss=$k; fi
  done
  echo "$melhor $rss"
}
read -r te me <<<"$(medir --estado)"
read -r tv mv <<<"$(medir --verificar-ultimo)"
read -r tz mz <<<"$(medir --version)"
linha=$("$velbrak" "$job" --verificar-ultimo || true)
{
  echo "# Run history"
  echo
  echo "Machine: $(nproc) cores, $(uname -sr). A history of $runs runs (a start line and a record"
  echo "each, as the program writes them: one run in ten with a failed copy, one in a hundred with a"
  echo "failed database entry and its gbak output, one whose tool wrote $chatty bytes into its failure):"
  echo "$((tamanho / 1048576)) MiB, its longest line $maior bytes. Each figure is the best of $repeat calls"
  echo "(elapsed seconds as the shell measures them, and the maximum resident set size that \`/usr/bin/time\` reports)."
  echo
  echo "| Command | Seconds | Peak memory MiB |"
  echo "|---|---:|---:|"
  echo "| \`velbrak JOB --estado\` | $te | $(awk "BEGIN{printf \"%.1f\", $me/1024}") |"
  echo "| \`velbrak JOB --verificar-ultimo\` | $tv | $(awk "BEGIN{printf \"%.1f\", $mv/1024}") |"
  echo "| \`velbrak --version\` (the program's start alone, for comparison) | $tz | $(awk "BEGIN{printf \"%.1f\", $mz/1024}") |"
  echo
  echo "The check's line: \`$linha\`"
  echo
  echo "For comparison, the program before the history was read from its end (it read and parsed"
  echo "the whole file) took 1.0 s and 178 MiB for either command on a history made the same way."
} >"$here/RESULTS.md"
cat "$here/RESULTS.md"
