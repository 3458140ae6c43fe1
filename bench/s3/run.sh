#!/usr/bin/env bash
# One archive uploaded to a local S3 server (moto, tests/services/s3_server.py, signatures
# checked) by the object-storage client (s3bench) and by rclone (as it comes, and without the
# MD5 of the whole file it makes first), with the same part size and the same 4 parts in
# flight; the runs alternate over the rounds, so load on this shared machine hits them alike. Each upload's wall time and peak memory (maximum resident set size,
# /usr/bin/time) go to bench/s3/RESULTS.md.
# usage: bench/s3/run.sh BUILD_DIR
# environment: S3BENCH_MIB (archive size, default 1024), S3BENCH_PART (part size in MiB,
# default 64), S3BENCH_ROUNDS (default 3), TMPDIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../comum/inicio.sh" S3BENCH s3bench bench/s3/s3bench "${1:-build}"
mib=$(bench_valor MIB 1024)
part=$(bench_valor PART 64)
rounds=$(bench_valor ROUNDS 3)
export LC_ALL=C.UTF-8

python=""
for py in $(type -ap python3) /usr/bin/python3; do
  if [ -x "$py" ] && "$py" -c 'import moto.server, boto3' >/dev/null 2>&1; then python=$py; break; fi
done
[ -n "$python" ] || { echo "s3bench: no python3 with moto's server (scripts/install-deps)"; exit 1; }
command -v rclone >/dev/null || { echo "s3bench: rclone is missing (scripts/install-deps)"; exit 1; }

# The server, on a free port; it ends with this script.
mkfifo "$work/porta"
"$python" "$here/../../tests/services/s3_server.py" --credentials "$work/chaves" --bucket bench \
  --stderr "$work/s3.err" --lifetime 3600 >"$work/porta" &
servidor=$!
limpar+=("kill $servidor 2>/dev/null; wait $servidor 2>/dev/null")
read -r linha <"$work/porta"
porta=${linha#PORT=}
endereco="http://127.0.0.1:$porta"
chave=$(sed -n 's/^ACCESS_KEY=//p' "$work/chaves")
segredo=$(sed -n 's/^SECRET_KEY=//p' "$work/chaves")
umask 077
cat >"$work/rclone.conf" <<EOF
[s3]
type = s3
provider = Other
region = us-east-1
force_path_style = true
access_key_id = $chave
secret_access_key = $segredo
endpoint = $endereco
EOF
# This machine's AWS_CA_BUNDLE (if any) names a bundle rclone cannot load over plain HTTP.
unset AWS_CA_BUNDLE

echo "s3bench: a ${mib} MiB archive of random bytes..."
head -c "$((mib * 1024 * 1024))" /dev/urandom >"$work/arquivo.7z"
cat "$work/arquivo.7z" >/dev/null  # in the page cache for both

medir() {  # runs the command under /usr/bin/time: "seconds max_rss_kib"
  /usr/bin/time -f '%e %M' -o "$work/tempo" "$@" >"$work/saida" 2>"$work/erro" ||
    { cat "$work/erro"; echo "s3bench: $1 failed"; exit 1; }
  cat "$work/tempo"
}
rcl=(rclone --config "$work/rclone.conf")
opcoes=(--s3-chunk-size "${part}M" --s3-upload-cutoff "${part}M" --s3-upload-concurrency 4 --s3-no-check-bucket)
apagar() {  # every upload writes a new object: the earlier one is removed first
  "${rcl[@]}" deletefile "s3:bench/$1" >/dev/null 2>&1 || true
}
nossos=() rclones=() semMd5=() razoes=() razoesSem=() memNossa=0 memRclone=0 memSemMd5=0
carga0=$(cut -d' ' -f1 /proc/loadavg)
nosso() {
  apagar nosso.7z
  read -r tn mn < <(medir "$prog" "$work/chaves" "$endereco" bench nosso.7z "$work/arquivo.7z" "$part")
  etag=$(cut -d' ' -f2 "$work/saida")
}
rclonePadrao() {
  apagar rclone.7z
  read -r tr mr < <(medir "${rcl[@]}" copyto "$work/arquivo.7z" s3:bench/rclone.7z "${opcoes[@]}")
}
rcloneSemMd5() {
  apagar rclone.7z
  read -r ts ms < <(medir "${rcl[@]}" copyto "$work/arquivo.7z" s3:bench/rclone.7z "${opcoes[@]}" --s3-disable-checksum)
}
ordem=(nosso rclonePadrao rcloneSemMd5)
for r in $(seq "$rounds"); do
  # Each round starts with another of the three, so none always comes first.
  for k in 0 1 2; do "${ordem[$(((r + k) % 3))]}"; done
  echo "s3bench: round $r: ours ${tn}s ${mn} KiB ($etag), rclone ${tr}s ${mr} KiB, rclone without its MD5 ${ts}s ${ms} KiB"
  nossos+=("$tn") rclones+=("$tr") semMd5+=("$ts") razoes+=("$(awk "BEGIN {printf \"%.3f\", $tn / $tr}")")
  razoesSem+=("$(awk "BEGIN {printf \"%.3f\", $tn / $ts}")")
  [ "$mn" -gt "$memNossa" ] && memNossa=$mn
  [ "$mr" -gt "$memRclone" ] && memRclone=$mr
  [ "$ms" -gt "$memSemMd5" ] && memSemMd5=$ms
done
carga1=$(cut -d' ' -f1 /proc/loadavg)
# The object rclone wrote is the same file: its size, read back through the server.
tamanho=$("${rcl[@]}" size --json s3:bench/nosso.7z | sed 's/.*"bytes":\([0-9]*\).*/\1/')
[ "$tamanho" -eq "$((mib * 1024 * 1024))" ] || { echo "s3bench: the object has $tamanho bytes"; exit 1; }

melhor() { printf '%s\n' "$@" | sort -g | head -n 1; }
mediana() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
bn=$(melhor "${nossos[@]}")
br=$(melhor "${rclones[@]}")
bs=$(melhor "${semMd5[@]}")
razao=$(mediana "${razoes[@]}")
razaoSem=$(mediana "${razoesSem[@]}")
limite=$((4 * part + 16))
mibNossa=$(awk "BEGIN {printf \"%.1f\", $memNossa / 1024}")
mibRclone=$(awk "BEGIN {printf \"%.1f\", $memRclone / 1024}")
mibSemMd5=$(awk "BEGIN {printf \"%.1f\", $memSemMd5 / 1024}")
cat >"$here/RESULTS.md" <<EOF
# Upload to S3-compatible object storage

Machine: $(nproc) cores, Linux $(uname -r). Server: moto $("$python" -c 'import moto; print(moto.__version__)')
in server mode on 127.0.0.1 (plain HTTP, every request's signature checked), the same for both.
Input: one archive of $mib MiB of random bytes, in the page cache. Both send parts of $part MiB,
4 at a time; rclone $(rclone version | sed -n '1s/^rclone //p') with \`--s3-chunk-size ${part}M
--s3-upload-cutoff ${part}M --s3-upload-concurrency 4\`. $rounds rounds of the three runs, each
round starting with another; times are wall times (process start included), peak memory the maximum resident
set size (\`/usr/bin/time\`). Load average (1 min) when the rounds began and ended: $carga0 and $carga1.

| Tool | Best seconds | MiB/s | Peak memory MiB |
|---|---:|---:|---:|
| velbrak's client (\`s3bench\`) | $bn | $(awk "BEGIN {printf \"%.0f\", $mib / $bn}") | $mibNossa |
| rclone copyto | $br | $(awk "BEGIN {printf \"%.0f\", $mib / $br}") | $mibRclone |
| rclone copyto \`--s3-disable-checksum\` | $bs | $(awk "BEGIN {printf \"%.0f\", $mib / $bs}") | $mibSemMd5 |

Our client takes ${razao}x rclone's time (median of the rounds' own ratios: ${razoes[*]}; target:
at most 1x), and ${razaoSem}x the time of rclone without the MD5 of the whole file it reads
before a multipart upload by default (${razoesSem[*]}); its peak memory is $mibNossa MiB (target:
at most 4 parts plus 16 MiB, $limite MiB): each part is read from the file twice, once for its
SHA-256 and MD5 and once as it is sent, a block of 1 MiB at a time, while rclone holds its
parts in memory.

Every object is new (the earlier one of its name removed first); once the rounds end, rclone
reads the size of ours back through the server. The server is the slowest part here (moto
is Python): the figures compare the two clients against the same server, not a real
service's speed.
EOF
cat "$here/RESULTS.md"
