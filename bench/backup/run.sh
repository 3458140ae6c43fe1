#!/usr/bin/env bash
# A whole unattended backup run of velbrak against the same work done by a shell script that
# calls gbak -b and zip -r directly, on a generated database and a source tree. Writes the
# table to bench/backup/RESULTS.md.
# usage: bench/backup/run.sh BUILD_DIR
# environment: RUNBENCH_ROWS (database rows, default 3000000), RUNBENCH_FILES (source files,
# default 3000), RUNBENCH_REPEAT (runs per figure, best kept, default 3), TMPDIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:-build}" && pwd)
velbrak="$BUILD/app/velbrak/velbrak"
[ -x "$velbrak" ] || cmake --build "$BUILD" --target velbrak
rows=${RUNBENCH_ROWS:-3000000}
nfiles=${RUNBENCH_FILES:-3000}
repeat=${RUNBENCH_REPEAT:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/runbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8

echo "runbench: creating the database ($rows rows) and $nfiles source files..."
mkdir -p "$work/dados"
"$here/../comum/gerar-base.sh" "$work/dados/base.fdb" "$rows" >"$work/isql.log" 2>&1
# The unattended run posts its notice into the first database: it gets the product's tables.
{ echo "connect '$work/dados/base.fdb' user 'SYSDBA';"; grep -v '^--' "$here/../../tests/fixtures/produto.sql"; } |
  isql-fb -q >>"$work/isql.log" 2>&1
python3 "$here/../zip/gen_tree.py" "$work/Usuario" "$nfiles"
dbsize=$(stat -c %s "$work/dados/base.fdb")

job="$work/job.vqx"
"$velbrak" "$job" --console --definir "MemoBackup=$work/Usuario/" "EditDestino=$work/v/" >/dev/null
printf 'x\n' | "$velbrak" "$job" --console --adicionar-base "" "" "$work/dados/base.fdb" SYSDBA >/dev/null

# The script a sysadmin would write instead: the same backup, then one archive of it and the
# source folder.
cat >"$work/script.sh" <<SCRIPT
#!/bin/sh
set -e
rm -rf "$work/s" && mkdir -p "$work/s/Firebird"
gbak -b -z "$work/dados/base.fdb" "$work/s/Firebird/base.fbk" -user SYSDBA -v -y "$work/s/Firebird/base.log" >/dev/null
cd "$work/s/Firebird" && zip -q -r -6 "$work/s/backup.zip" base.fbk
cd "$work" && zip -q -r -6 "$work/s/backup.zip" Usuario
rm -f "$work/s/Firebird/base.fbk"
SCRIPT
chmod +x "$work/script.sh"

best() {  # best of $repeat runs of the command, in seconds
  local b=""
  for _ in $(seq "$repeat"); do
    rm -rf "$work/v"
    local t0 t1 s
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>"$work/err.txt" || { cat "$work/err.txt"; echo "runbench: $1 failed"; exit 1; }
    t1=$(date +%s.%N)
    s=$(awk "BEGIN {print $t1 - $t0}")
    if [ -z "$b" ] || awk "BEGIN {exit !($s < $b)}"; then b=$s; fi
  done
  echo "$b"
}
echo "runbench: shell script (gbak -b, zip -r -6)..."
tscript=$(best "$work/script.sh")
szscript=$(stat -c %s "$work/s/backup.zip")
echo "runbench: velbrak /auto..."
tvel=$(best "$velbrak" "$job" /auto --console)
zipv=$(ls "$work"/v/*.zip | head -n 1)
szvel=$(stat -c %s "$zipv")
unzip -tq "$zipv" >/dev/null
cores=$(nproc)

cat >"$here/RESULTS.md" <<MD
# Whole backup run

Machine: $cores cores, Linux $(uname -r). Input: a generated Firebird database of $rows rows
($(awk "BEGIN {printf \"%.0f\", $dbsize / 1e6}") MB on disk, backed up by gbak on a local path) and
a tree of $nfiles generated source files. Each time is the best of $repeat runs.

| Work | Seconds | Archive MB |
|---|---:|---:|
| shell script: \`gbak -b\`, then \`zip -r -6\` | $tscript | $(awk "BEGIN {printf \"%.2f\", $szscript / 1e6}") |
| \`velbrak JOB /auto\` (gbak, then our ZIP writer on every core) | $tvel | $(awk "BEGIN {printf \"%.2f\", $szvel / 1e6}") |

velbrak takes $(awk "BEGIN {printf \"%.2f\", $tvel / $tscript}")x the script's wall time (target: at most 1.05x).
MD
cat "$here/RESULTS.md"
