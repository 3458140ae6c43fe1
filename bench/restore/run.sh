#!/usr/bin/env bash
# A database restored from a ZIP archive through the archive reader and the stream restore
# (7-Zip's `x -so ARCHIVE ENTRY` chained into `gbak -c stdin NEW`, both children of one
# process, no shell), against `gbak -c FILE NEW` of the same backup file alone, on two cores.
# The shell's own pipeline `7zz x -so ... | gbak -c stdin NEW` is timed beside them. The runs
# alternate over the rounds, so load on this shared machine hits every side alike. Writes
# bench/restore/RESULTS.md.
# usage: bench/restore/run.sh BUILD_DIR
# environment: RESTBENCH_ROWS (database rows, default 3000000: a backup of about 490 MB),
# RESTBENCH_ROUNDS (rounds, default 5), RESTBENCH_CORES (cores, default 0,1), TMPDIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../comum/inicio.sh" RESTBENCH restaurar_bench bench/restore/restaurar_bench "${1:-build}"
restaurar=$prog
zipbench="$BUILD/bench/zip/zipbench"
[ -x "$zipbench" ] || cmake --build "$BUILD" --target zipbench
rounds=$(bench_valor ROUNDS 5)
cpus=$(bench_valor CORES 0,1)
export LC_ALL=C.UTF-8

echo "restbench: creating the database ($rows rows), its backup and the archive..."
mkdir -p "$work/dados" "$work/arq"
"$here/../comum/gerar-base.sh" "$work/dados/base.fdb" "$rows" >"$work/isql.log" 2>&1
gbak -b "$work/dados/base.fdb" "$work/arq/BASE.FBK" -user SYSDBA
fbksize=$(stat -c %s "$work/arq/BASE.FBK")
# The archive as a run writes it: our ZIP writer, deflate level 6, on every core.
"$zipbench" "$work/BASE.zip" "$work/arq" >/dev/null
zipsize=$(stat -c %s "$work/BASE.zip")
entrada=$(7zz l -slt "$work/BASE.zip" </dev/null | sed -n 's/^Path = \(.*BASE.FBK\)$/\1/p' | head -n 1)
[ -n "$entrada" ] || { echo "restbench: BASE.FBK not in the archive"; exit 1; }

vez() {  # seconds and peak memory (KiB, of the process time waits for) of one run
  rm -f "$work/nova.fdb" "$work/nova.fdb.log"
  /usr/bin/time -f '%e %M' -o "$work/tempo.txt" "$@" >"$work/saida.txt" 2>"$work/err.txt" ||
    { cat "$work/err.txt"; echo "restbench: $1 failed"; exit 1; }
  cat "$work/tempo.txt"
}
menor() { if [ -z "$1" ]; then echo "$2"; else awk "BEGIN {print ($2 < $1) ? $2 : $1}"; fi; }
mediana() {
  printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
maior() { if [ -z "$1" ]; then echo "$2"; else awk "BEGIN {print ($2 > $1) ? $2 : $1}"; fi; }

tg="" ; tr="" ; ts="" ; razoes=() ; razoes_s=()
mg="" ; mproprio="" ; m7z="" ; mgbak=""
carga0=$(cut -d' ' -f1 /proc/loadavg)
echo "restbench: two cores ($cpus): gbak -c FILE, the stream restore, the shell's pipeline; $rounds rounds..."
for _ in $(seq "$rounds"); do
  read -r g gm < <(vez taskset -c "$cpus" gbak -c "$work/arq/BASE.FBK" "$work/nova.fdb" -user SYSDBA)
  read -r r _ < <(vez taskset -c "$cpus" "$restaurar" "$work/BASE.zip" "$entrada" "$work/nova.fdb")
  read -r p s a b < <(sed -n 's/^memoria proprio=\([0-9]*\) 7zz=\([0-9]*\) gbak=\([0-9]*\)$/x \1 \2 \3/p' "$work/saida.txt")
  [ "$p" = x ] || { echo "restbench: no memory line"; exit 1; }
  read -r sh _ < <(vez taskset -c "$cpus" bash -c "7zz x -so '$work/BASE.zip' '$entrada' </dev/null 2>/dev/null | gbak -c stdin '$work/nova.fdb' -user SYSDBA")
  tg=$(menor "$tg" "$g"); tr=$(menor "$tr" "$r"); ts=$(menor "$ts" "$sh")
  mg=$(maior "$mg" "$gm"); mproprio=$(maior "$mproprio" "$s"); m7z=$(maior "$m7z" "$a"); mgbak=$(maior "$mgbak" "$b")
  razoes+=("$(awk "BEGIN {print $r / $g}")")
  razoes_s+=("$(awk "BEGIN {print $r / $sh}")")
done
carga1=$(cut -d' ' -f1 /proc/loadavg)
rr=$(mediana "${razoes[@]}")
rs=$(mediana "${razoes_s[@]}")
alem=$(awk "BEGIN {printf \"%.1f\", ($mproprio + $m7z) / 1024}")

cat >"$here/RESULTS.md" <<MD
# Restore from an archive

Machine: $(nproc) cores, Linux $(uname -r); every process on cores $cpus (\`taskset -c $cpus\`).
Input: a generated Firebird database of $rows rows, its gbak backup of $(awk "BEGIN {printf \"%.0f\", $fbksize / 1e6}") MB, and a ZIP
archive of it written by our ZIP writer (deflate level 6) of $(awk "BEGIN {printf \"%.0f\", $zipsize / 1e6}") MB, in the page cache. The
three ways alternate over $rounds rounds; times are the best of each, the ratios the median of each
round's own ratio (load hits the runs of one round alike); load average $carga0 before and
$carga1 after. MB = 10^6 bytes.

| Work | Seconds |
|---|---:|
| \`gbak -c FILE NEW\`, the backup file alone | $tg |
| the stream restore (\`restaurar_bench\`: the archive reader's \`7zz x -so ARCHIVE ENTRY\` into \`gbak -c stdin NEW\`, its password on descriptor 3, the new database under a hidden name until it attaches) | $tr |
| the shell's pipeline \`7zz x -so ARCHIVE ENTRY \| gbak -c stdin NEW\` | $ts |

The stream restore takes $(awk "BEGIN {printf \"%.2f\", $rr}")x \`gbak -c\` of the file (target: at most 1.05x; best against best
$(awk "BEGIN {printf \"%.2f\", $tr / $tg}")x) and $(awk "BEGIN {printf \"%.2f\", $rs}")x the shell's pipeline. 7-Zip inflates the entry on the second
core while gbak works on the first; what the stream restore adds to the shell's pipeline is its
own start (the archive listed once, to check the entry is there), the attach and the rename.

Peak memory (maximum resident set, KiB): \`gbak -c FILE\` alone $mg; in the stream restore gbak
$mgbak, 7-Zip $m7z, the restoring process $mproprio: $alem MiB beyond gbak's own (target: at most
64 MiB). The children's marks are their high-water marks (VmHWM) sampled every 50 ms while they
run.

The times leave out the row count that a restore command adds after gbak (a \`count(*)\` of every
table); the attach that checks the new database is online is in them.
MD
cat "$here/RESULTS.md"
