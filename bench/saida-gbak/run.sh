#!/usr/bin/env bash
# velbrak against a gbak that prints far too much: a stand-in gbak beside a copy of velbrak (which
# looks for gbak beside itself first) writes N bytes to its output, as lines or as one line
# without an end, and fails; an unattended run (/auto) reads it all, writes the log beside the
# backup and reports the failure. For each case and size: the time and the peak memory (maximum
# resident set size, /usr/bin/time -v) of velbrak, the log's size and what the run printed.
# Writes the table to bench/saida-gbak/RESULTS.md.
# usage: bench/saida-gbak/run.sh BUILD_DIR
# environment: SAIDA_SIZES (sizes in MiB, default "256 1024"), TMPDIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../comum/inicio.sh" SAIDA velbrak app/velbrak/velbrak "${1:-build}"
sizes=$(bench_valor SIZES "256 1024")
export LC_ALL=C.UTF-8
# The runs' history stays in the working folder.
export XDG_STATE_HOME="$work/estado"

mkdir -p "$work/programa" "$work/fontes"
cp "$prog" "$work/programa/velbrak"
cat >"$work/programa/gbak" <<'SH'
#!/bin/sh
case "$CASO" in
  linhas) yes 'gbak:    writing data for table PEDIDOS_DO_CLIENTE 0123456789' | head -c "$BYTES" ;;
  semfim) head -c "$BYTES" /dev/zero | tr '\000' x ;;
esac
exit 1
SH
chmod +x "$work/programa/gbak"
echo a >"$work/fontes/a.txt"
velbrak="$work/programa/velbrak"
job="$work/job.vqx"
env -u DISPLAY -u WAYLAND_DISPLAY "$velbrak" "$job" --definir "EditDestino=$work/destino/" \
  "MemoBackup=$work/fontes/" CheckBoxGravarAvisos=0 >/dev/null
printf 'x\n' | env -u DISPLAY -u WAYLAND_DISPLAY "$velbrak" "$job" --adicionar-base '' '' "$work/base.fdb" SYSDBA >/dev/null

linhas_tabela=()
for caso in linhas semfim; do
  for mib in $sizes; do
    bytes=$((mib * 1024 * 1024))
    rm -rf "$work/destino"
    /usr/bin/time -v -o "$work/time.txt" env -u DISPLAY -u WAYLAND_DISPLAY CASO="$caso" BYTES="$bytes" \
      "$velbrak" "$job" /auto </dev/null >"$work/saida.txt" 2>&1 || true
    grep -q 'Código de saída 2' "$work/saida.txt" || { head -c 2000 "$work/saida.txt"; echo "saida-gbak: no failure reported"; exit 1; }
    seg=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$work/time.txt")
    rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$work/time.txt")
    log=$(cat "$work"/destino/Firebird/*.log | wc -c)
    relato=$(wc -c <"$work/saida.txt")
    echo "saida-gbak: $caso $mib MiB: $seg s, $rss MiB peak, log $log bytes, report $relato bytes"
    case $caso in
      linhas) nome="lines of 64 bytes" ;;
      semfim) nome="one line without an end" ;;
    esac
    linhas_tabela+=("| $nome | $mib | $seg | $rss | $log | $relato |")
  done
done

{
  echo "# velbrak against a gbak that prints too much"
  echo
  echo "Machine: $(nproc) cores, $(uname -sr). A stand-in gbak writes the given amount to its output and"
  echo "exits 1; \`velbrak JOB /auto\` keeps the log beside the backup (capped at 64 MiB, its last lines"
  echo "after the cut), its first and last lines for the messages, and reports the failure. Peak memory"
  echo "is the maximum resident set size (\`/usr/bin/time -v\`); the report is what velbrak printed."
  echo
  echo "| gbak prints | MiB | Seconds | Peak memory MiB | Log bytes | Report bytes |"
  echo "|---|---:|---:|---:|---:|---:|"
  printf '%s\n' "${linhas_tabela[@]}"
} >"$here/RESULTS.md"
cat "$here/RESULTS.md"
