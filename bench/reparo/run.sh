#!/usr/bin/env bash
# tornafix against a gbak that prints far too much: a stand-in for gbak whose backup writes
# N bytes to its output (as lines, or as one line without an end) or into its -y log, and then
# fails, so tornafix reads it all and reports the failure. For each case and size: the time and
# the peak memory (maximum resident set size, /usr/bin/time -v) of tornafix --reconstruir.
# Writes the table to bench/reparo/RESULTS.md.
# usage: bench/reparo/run.sh BUILD_DIR
# environment: REPARO_SIZES (sizes in MiB, default "256 1024"), TMPDIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../comum/inicio.sh" REPARO tornafix app/tornafix/tornafix "${1:-build}"
tornafix=$prog
sizes=$(bench_valor SIZES "256 1024")
export LC_ALL=C.UTF-8

echo "reparo: creating a small database..."
isql-fb -q >"$work/isql.log" 2>&1 <<SQL
create database '$work/base.fdb' user 'SYSDBA' page_size 4096;
create table t (id integer);
commit;
SQL

# The stand-in: gbak's own build string (the version check takes it for the real one), and for
# -backup the flood of the case, then exit 1; every other switch is the real gbak.
gbak_real=$(command -v gbak)
versao=$(grep -a -o 'LI-V[0-9.]*' "$gbak_real" | head -n 1)
mkdir -p "$work/falso"
cat >"$work/falso/gbak" <<SH
#!/bin/sh
# $versao
for a; do ULTIMO=\$a; done
if [ "\$1" = "-backup" ]; then
  case "\$CASO" in
    linhas) yes 'gbak: ERROR:uma linha de erro do gbak, como ele as escreve' | head -c "\$BYTES" ;;
    semfim) head -c "\$BYTES" /dev/zero | tr '\\000' x ;;
    log) yes 'gbak: ERROR:uma linha de erro do gbak, como ele as escreve' | head -c "\$BYTES" > "\$ULTIMO" ;;
  esac
  exit 1
fi
exec "$gbak_real" "\$@"
SH
chmod +x "$work/falso/gbak"

linhas_tabela=()
for caso in linhas semfim log; do
  for mib in $sizes; do
    bytes=$((mib * 1024 * 1024))
    rm -f "$work"/base.fbk* "$work"/base_*.fbk*
    /usr/bin/time -v -o "$work/time.txt" env CASO="$caso" BYTES="$bytes" \
      "$tornafix" --reconstruir "$work/base.fdb" --gbak "$work/falso/gbak" </dev/null >"$work/saida.txt" 2>&1 || true
    grep -q 'Impossível fazer backup' "$work/saida.txt" || { cat "$work/saida.txt" | head -c 2000; echo "reparo: no failure reported"; exit 1; }
    seg=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$work/time.txt")
    rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$work/time.txt")
    relato=$(wc -c <"$work/saida.txt")
    echo "reparo: $caso $mib MiB: $seg s, $rss MiB peak, report $relato bytes"
    case $caso in
      linhas) nome="output, lines of 62 bytes" ;;
      semfim) nome="output, one line without an end" ;;
      log) nome="its -y log, lines of 62 bytes" ;;
    esac
    linhas_tabela+=("| $nome | $mib | $seg | $rss | $relato |")
  done
done

{
  echo "# tornafix against a gbak that prints too much"
  echo
  echo "Machine: $(nproc) cores, $(uname -sr). A stand-in gbak whose backup writes the given amount and"
  echo "exits 1; \`tornafix --reconstruir\` reads it, keeps the first and last lines and reports the"
  echo "failure. Peak memory is the maximum resident set size (\`/usr/bin/time -v\`); the report is"
  echo "what tornafix printed."
  echo
  echo "| gbak writes into | MiB | Seconds | Peak memory MiB | Report bytes |"
  echo "|---|---:|---:|---:|---:|"
  printf '%s\n' "${linhas_tabela[@]}"
} >"$here/RESULTS.md"
cat "$here/RESULTS.md"
