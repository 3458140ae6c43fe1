#!/usr/bin/env bash
# ZIP writer benchmark: our writer (1 thread, 2 threads, all cores, all cores with a password
# under the traditional cipher and under AES-256) against Info-ZIP `zip -r -6` and
# `7zz a -tzip -mx=5`, on a gbak backup of a generated Firebird database and on a generated
# source tree; our writer on one and on all cores (and with AES-256) against `zip -r -6` on a
# documents folder of many small files; the peak memory of archiving one file of several GiB
# made of copies of the backup; and the entry ciphers' own throughput (cipherbench, Google
# Benchmark). Writes the tables to bench/zip/RESULTS.md.
#
# usage: bench/zip/run.sh BUILD_DIR
# environment: ZIPBENCH_ROWS (database rows, default 3000000), ZIPBENCH_FILES (source files,
# default 3000), ZIPBENCH_DOCS (small documents, default 100000), ZIPBENCH_BIG_GIB (size of the
# large file, default 5; 0 skips it), ZIPBENCH_REPEAT (runs per figure, best kept, default 3),
# TMPDIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../comum/inicio.sh" ZIPBENCH zipbench bench/zip/zipbench "${1:-build}"
bench=$prog
ndocs=${ZIPBENCH_DOCS:-100000}
biggib=${ZIPBENCH_BIG_GIB:-5}
cores=$(nproc)
mkdir -p "$work/fbk" "$work/out"

# ---- input 1: gbak backup of a generated database (embedded access on a local path) ----------
fdb="$work/bench.fdb"
fbk="$work/fbk/bench.fbk"
input1="gbak backup of a generated Firebird database ($rows rows)"
make_fbk() {
  "$here/../comum/gerar-base.sh" "$fdb" "$rows" >"$work/isql.log" 2>&1 &&
    gbak -b "$fdb" "$fbk" -user SYSDBA >"$work/gbak.log" 2>&1
}
echo "zipbench: creating the database and its gbak backup ($rows rows)..."
if ! make_fbk; then
  ok=0
  for dir in /usr/lib/*/firebird/3.0 /opt/firebird; do
    [ -d "$dir" ] || continue
    rm -f "$fdb" "$fbk"
    if FIREBIRD=$dir make_fbk; then ok=1; break; fi
  done
  if [ $ok -eq 0 ]; then
    echo "zipbench: Firebird unavailable ($(tail -1 "$work/isql.log")); generating a similar file"
    input1="generated file shaped like a gbak backup (Firebird unavailable)"
    python3 - "$fbk" "$rows" <<'EOF'
import random, struct, sys, uuid
r = random.Random(7)
with open(sys.argv[1], "wb") as f:
    for i in range(int(sys.argv[2])):
        cli = ("Cliente %d Ltda" % (i * 7919 % 50000)).encode()
        desc = ("Produto %d lote %d normal" % (i * 31 % 9973, i // 100)).encode()
        code = str(uuid.UUID(int=r.getrandbits(128))).encode()
        f.write(struct.pack("<BiH", 1, i, len(cli)) + cli + struct.pack("<H", len(desc)) + desc +
                struct.pack("<qiqc", i * 13 % 100000, i % 50 + 1, 1420099200 + i * 86, b"AC"[i % 7 == 0:][:1]) +
                struct.pack("<H", len(code)) + code)
EOF
  fi
fi
rm -f "$fdb"

# ---- input 2: a source tree of small text files ----------------------------------------------
echo "zipbench: generating $nfiles source files..."
python3 "$here/gen_tree.py" "$work/src" "$nfiles"

# ---- input 3: a documents folder of many small files, in 200 folders ---------------------------
echo "zipbench: generating $ndocs small documents..."
python3 "$here/gen_tree.py" --documents "$work/docs" "$ndocs"

bytes_of() { find "$1" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}'; }
cat "$fbk" >/dev/null
find "$work/src" "$work/docs" -type f -exec cat {} + >/dev/null

# ---- measuring ----------------------------------------------------------------------------------
# Every configuration runs once per round, rounds repeated, the best time of each kept: load that
# comes and goes on the machine then weighs on every tool alike.
results="$work/results.tsv"
: >"$results"
C_INPUT=() C_PATH=() C_TOOL=() C_THREADS=() C_OUT=() C_PW=() C_CMD=()
add_cfg() {  # add_cfg INPUT_NAME INPUT_PATH TOOL THREADS OUT CHECK_PASSWORD command...
  C_INPUT+=("$1"); C_PATH+=("$2"); C_TOOL+=("$3"); C_THREADS+=("$4"); C_OUT+=("$5"); C_PW+=("$6")
  shift 6
  C_CMD+=("$(printf '%q ' "$@")")
}
add_input() {  # add_input NAME DIR WHAT (WHAT: the file, or "." for the tree, inside DIR)
  local name=$1 dir=$2 what=$3 input="$2/$3" o="$work/out/$(echo "$1" | tr -c 'a-z0-9' '_')"
  add_cfg "$name" "$input" "ours" 1 "$o-1.zip" "" "$bench" --threads 1 "$o-1.zip" "$input"
  add_cfg "$name" "$input" "ours" 2 "$o-2.zip" "" "$bench" --threads 2 "$o-2.zip" "$input"
  add_cfg "$name" "$input" "ours" "$cores" "$o-n.zip" "" "$bench" --threads "$cores" "$o-n.zip" "$input"
  add_cfg "$name" "$input" "ours, password" "$cores" "$o-p.zip" "bench" \
    "$bench" --threads "$cores" --password bench "$o-p.zip" "$input"
  add_cfg "$name" "$input" "ours, AES-256" "$cores" "$o-a.zip" "bench" \
    "$bench" --threads "$cores" --password bench --aes "$o-a.zip" "$input"
  add_cfg "$name" "$input" "zip -r -6" 1 "$o-iz.zip" "" \
    sh -c 'cd "$1" && exec zip -q -r -6 "$2" "$3"' sh "$dir" "$o-iz.zip" "$what"
  add_cfg "$name" "$input" "7zz a -tzip -mx=5" "all (7-Zip's own)" "$o-7z.zip" "" \
    sh -c 'cd "$1" && exec 7zz a -bd -tzip -mx=5 "$2" "$3"' sh "$dir" "$o-7z.zip" "$what"
}
add_input "gbak backup" "$work/fbk" "bench.fbk"
add_input "source tree" "$work/src" "."
add_small() {  # add_small NAME DIR: our writer on one and on all cores, and zip -r -6
  local name=$1 dir=$2 o="$work/out/$(echo "$1" | tr -c 'a-z0-9' '_')"
  add_cfg "$name" "$dir" "ours" 1 "$o-1.zip" "" "$bench" --threads 1 "$o-1.zip" "$dir"
  add_cfg "$name" "$dir" "ours" "$cores" "$o-n.zip" "" "$bench" --threads "$cores" "$o-n.zip" "$dir"
  add_cfg "$name" "$dir" "ours, AES-256" "$cores" "$o-a.zip" "bench" \
    "$bench" --threads "$cores" --password bench --aes "$o-a.zip" "$dir"
  add_cfg "$name" "$dir" "zip -r -6" 1 "$o-iz.zip" "" \
    sh -c 'cd "$1" && exec zip -q -r -6 "$2" .' sh "$dir" "$o-iz.zip"
}
add_small "small documents" "$work/docs"

load_before=$(cut -d' ' -f1 /proc/loadavg)
best=() rss=()
for round in $(seq "$repeat"); do
  echo "zipbench: round $round of $repeat"
  for i in "${!C_CMD[@]}"; do
    rm -f "${C_OUT[$i]}"
    eval "/usr/bin/time -f '%e %M' -o \"\$work/time.txt\" ${C_CMD[$i]}" >/dev/null 2>"$work/err.txt" ||
      { cat "$work/err.txt"; echo "zipbench: ${C_TOOL[$i]} failed"; exit 1; }
    read -r secs kb <"$work/time.txt"
    printf '%s\t%s\t%s\t%s\n' "$round" "${C_INPUT[$i]}" "${C_TOOL[$i]}/${C_THREADS[$i]}" "$secs" \
      >>"$work/rounds.tsv"
    if [ -z "${best[$i]:-}" ] || awk "BEGIN {exit !($secs < ${best[$i]})}"; then
      best[$i]=$secs
      rss[$i]=$kb
    fi
    echo "  ${C_INPUT[$i]} / ${C_TOOL[$i]} / ${C_THREADS[$i]}: ${secs}s"
  done
done
for i in "${!C_CMD[@]}"; do
  out=${C_OUT[$i]} pw=${C_PW[$i]}
  case "${C_TOOL[$i]}" in
    *AES*) ;;  # Info-ZIP unzip has no AES
    *) if [ -n "$pw" ]; then unzip -tq -P "$pw" "$out" >/dev/null; else unzip -tq "$out" >/dev/null; fi ;;
  esac
  7zz t -bd ${pw:+-p"$pw"} "$out" >/dev/null
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "${C_INPUT[$i]}" "$(bytes_of "${C_PATH[$i]}")" "${C_TOOL[$i]}" \
    "${C_THREADS[$i]}" "${best[$i]}" "$(stat -c %s "$out")" "${rss[$i]}" >>"$results"
done

load_after=$(cut -d' ' -f1 /proc/loadavg)

# ---- peak memory of one large file ------------------------------------------------------------------
big="$work/big/big.fbk"
: >"$work/big.tsv"
if [ "$biggib" -gt 0 ]; then
  rm -rf "$work/docs" "$work/out"/*
  mkdir -p "$work/big"
  echo "zipbench: making a file of $biggib GiB from copies of the backup..."
  while [ "$(stat -c %s "$big" 2>/dev/null || echo 0)" -lt $((biggib * 1073741824)) ]; do
    cat "$fbk" >>"$big"
  done
  /usr/bin/time -f '%e %M' -o "$work/time.txt" "$bench" --threads "$cores" "$work/out/big.zip" "$big" >/dev/null
  read -r secs kb <"$work/time.txt"
  unzip -tq "$work/out/big.zip" >/dev/null
  7zz t -bd "$work/out/big.zip" >/dev/null
  printf '%s\t%s\t%s\t%s\n' "$(stat -c %s "$big")" "$secs" "$kb" "$(stat -c %s "$work/out/big.zip")" >"$work/big.tsv"
  rm -f "$big" "$work/out/big.zip"
fi

# ---- the entry ciphers (Google Benchmark) ----------------------------------------------------------
ciphers="$work/ciphers.md"
: >"$ciphers"
if [ -x "$BUILD/bench/zip/cipherbench" ]; then
  echo "zipbench: the entry ciphers (cipherbench)..."
  TMPDIR="$work" "$BUILD/bench/zip/cipherbench" --benchmark_repetitions="$repeat" \
    --benchmark_out="$work/ciphers.json" --benchmark_out_format=json >/dev/null
  python3 "$here/cipher_table.py" "$work/ciphers.json" >"$ciphers"
fi

# ---- the table ------------------------------------------------------------------------------------
python3 - "$results" "$here/RESULTS.md" "$cores" "$repeat" "$input1" "$nfiles" "$load_before" \
  "$load_after" "$work/rounds.tsv" "$ndocs" "$work/big.tsv" "$ciphers" <<'EOF'
import platform, statistics, subprocess, sys
res, out, cores, repeat, input1, nfiles, load0, load1, rounds, ndocs, bigtsv, ciphers = sys.argv[1:13]
times = {}
for l in open(rounds):
    rnd, name, cfg, secs = l.rstrip("\n").split("\t")
    times.setdefault((name, cfg), {})[rnd] = float(secs)
def paired(name, slow, fast):
    a, b = times[(name, slow)], times[(name, fast)]
    return statistics.median(a[r] / b[r] for r in a if r in b)
rows = [l.rstrip("\n").split("\t") for l in open(res) if l.strip()]
def line_of(cmd, word):
    try:
        out = subprocess.run(cmd, capture_output=True, text=True).stdout
    except Exception:
        return "?"
    return next((l.strip() for l in out.splitlines() if word in l), "?")
cpu = "?"
for l in open("/proc/cpuinfo"):
    if l.startswith("model name"):
        cpu = l.split(":", 1)[1].strip(); break
izsize = {r[0]: int(r[5]) for r in rows if r[2] == "zip -r -6"}
izsecs = {r[0]: float(r[4]) for r in rows if r[2] == "zip -r -6"}
one = {r[0]: float(r[4]) for r in rows if r[2] == "ours" and r[3] == "1"}
two = {r[0]: float(r[4]) for r in rows if r[2] == "ours" and r[3] == "2"}
onesize = {r[0]: int(r[5]) for r in rows if r[2] == "ours" and r[3] == "1"}
alln = {r[0]: float(r[4]) for r in rows if r[2] == "ours" and r[3] == cores}
allsize = {r[0]: int(r[5]) for r in rows if r[2] == "ours" and r[3] == cores}
L = ["# ZIP writer benchmark", "",
     "Machine: %s cores (%s), Linux %s. Readers and rivals: %s; %s." % (
         cores, cpu, platform.release(),
         line_of(["zip", "-v"], "This is Zip").split(" (")[0].replace("This is ", "Info-ZIP "),
         line_of(["7zz"], "7-Zip").split(" :")[0]),
     "", "Inputs, made fresh by `bench/zip/run.sh`: the %s, a tree of %s generated "
     "source-like text files (a few binary resources among them), and a documents folder of %s "
     "small text files (150 to 1990 bytes) in 200 folders." % (input1, nfiles, ndocs),
     "Each time is the best of %s rounds (every tool once a round), the input in the page cache; "
     "MB = 10^6 bytes; "
     "peak memory is the run's maximum resident set size (`/usr/bin/time -v`). "
     "Load average (1 min) of the machine when the rounds began and ended: %s and %s." % (
         repeat, load0, load1), "",
     "| Input | Tool | Threads | Input MB | Seconds | MB/s | Archive MB | Size vs zip -6 | Peak memory MB |",
     "|---|---|---:|---:|---:|---:|---:|---:|---:|"]
for name, inb, tool, thr, secs, size, rss in rows:
    inb, secs, size, rss = int(inb), float(secs), int(size), int(rss)
    L.append("| %s | %s | %s | %.1f | %.2f | %.1f | %.2f | %+.2f%% | %.1f |" % (
        name, tool, thr, inb / 1e6, secs, inb / 1e6 / secs, size / 1e6,
        100.0 * (size - izsize[name]) / izsize[name], rss / 1024.0))
L += ["", "Targets, as the median over the rounds of each round's ratio (runs side by side "
      "in a round meet the same load); the best times of the table give the figure in brackets:", ""]
for name in one:
    if name in two:
        L.append("- %s: one thread runs at %.2fx (%.2fx) the speed of `zip -r -6` (target at least "
                 "1.5x) with an archive %+.2f%% its size (target at most +1%%); two threads run at "
                 "%.2fx (%.2fx) one thread (target at least 1.8x)." % (
                     name, paired(name, "zip -r -6/1", "ours/1"), izsecs[name] / one[name],
                     100.0 * (onesize[name] - izsize[name]) / izsize[name],
                     paired(name, "ours/1", "ours/2"), one[name] / two[name]))
    else:
        L.append("- %s: all %s cores run at %.2fx (%.2fx) the speed of `zip -r -6` (target at "
                 "least 5x) with an archive %+.2f%% its size (target at most +1%%); one thread runs "
                 "at %.2fx (%.2fx) (target at least 1x)." % (
                     name, cores, paired(name, "zip -r -6/1", "ours/" + cores),
                     izsecs[name] / alln[name], 100.0 * (allsize[name] - izsize[name]) / izsize[name],
                     paired(name, "zip -r -6/1", "ours/1"), izsecs[name] / one[name]))
big = [l.split("\t") for l in open(bigtsv) if l.strip()]
if big:
    size, secs, kb, zsize = int(big[0][0]), float(big[0][1]), int(big[0][2]), int(big[0][3])
    c = int(cores)
    # The window holds at most 2 x threads + 4 chunks of 1 MiB, each with room for its output.
    flight = (2 * c + 5) * (1 + 1.125)
    L.append("- one file of %.2f GiB (copies of the gbak backup) on all %s cores: %.1f s, archive "
             "%.2f GiB, peak memory %.1f MiB (target at most 64 MiB plus the chunks in flight, "
             "here %d chunks of 1 MiB with their output: %.0f MiB, %.0f MiB in all)." % (
                 size / 2**30, cores, secs, zsize / 2**30, kb / 1024.0, 2 * c + 5, flight,
                 64 + flight))
L += ["", "Our writer deflates with libdeflate at level 6: a file of up to 1 MiB as one whole "
      "buffer (small files in batches, each batch read and deflated by one worker), a larger one "
      "in chunks of 1 MiB, each deflated on its own and joined into the one deflate stream of its "
      "entry."]
L += ["", "`7zz` compresses the entries of a ZIP archive on all cores by its own choice; "
      "\"ours, password\" adds the traditional encryption, a sequential per-byte pass; "
      "\"ours, AES-256\" adds WinZip AES-256, whose key derivation (PBKDF2, 1000 rounds) is paid "
      "once per entry: the workers seal the small files, so it is shared by every core; each "
      "entry also carries 50 bytes more (salt, verifier, authentication code, and the AES record "
      "in both its headers), which the small documents show.", ""]
L += [l.rstrip("\n") for l in open(ciphers)]
open(out, "w").write("\n".join(L))
print("\n".join(L))
EOF
