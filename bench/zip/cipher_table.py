#!/usr/bin/env python3
# The table of the entry ciphers from cipherbench's JSON output (Google Benchmark,
# --benchmark_out_format=json): the median of the repetitions of every case, and each cipher's
# speed against no encryption in the same case.
#
# usage: cipher_table.py CIPHERS.json   (the Markdown goes to standard output)
import json
import sys

doc = json.load(open(sys.argv[1]))
ctx = doc.get("context", {})
# With repetitions the medians, without them the single runs.
runs = [b for b in doc["benchmarks"] if b.get("aggregate_name") == "median"]
if not runs:
    runs = [b for b in doc["benchmarks"] if b.get("run_type", "iteration") == "iteration"]
reps = max((b.get("repetitions", 1) for b in doc["benchmarks"]), default=1)

WHAT = {
    "StoredEntry": "one incompressible entry of 64 MiB (stored)",
    "DeflatedEntry": "one compressible entry of 64 MiB (deflated to about a third)",
    "SmallFiles": "2000 files of 4 KiB (deflated)",
}


def case_of(b):
    return b["run_name"].split("/")[0]


def threads_of(b):
    label = b.get("label", "")
    if case_of(b) == "StoredEntry" or label.endswith("1 thread"):
        return "1"
    return "every core (%s)" % ctx.get("num_cpus", "?")


def cipher_of(b):
    return b.get("label", "").split(",")[0]


none = {}
for b in runs:
    if cipher_of(b) == "none":
        none[(case_of(b), threads_of(b))] = b["bytes_per_second"]

load = ctx.get("load_avg")
L = ["## Entry ciphers (`bench/zip/cipherbench`, Google Benchmark)", "",
     "The writer's own speed with each entry cipher: archives written to /dev/null (the large "
     "entries) or to a file of the page cache (the small files); each figure is the median of %d "
     "repetitions; MB = 10^6 bytes of input.%s" % (
         reps, " Load average (1, 5, 15 min) when the run began: %s." % ", ".join("%.2f" % x for x in load)
         if load else ""), "",
     "| Case | Cipher | Threads | Milliseconds | Input MB/s | Entries/s | Speed vs none |",
     "|---|---|---|---:|---:|---:|---:|"]
for b in runs:
    case, thr = case_of(b), threads_of(b)
    mbs = b["bytes_per_second"] / 1e6
    items = b.get("items_per_second")
    base = none.get((case, thr))
    L.append("| %s | %s | %s | %.1f | %.1f | %s | %s |" % (
        WHAT.get(case, case), cipher_of(b), thr, b["real_time"], mbs,
        "%.0f" % items if items else "", "%.2fx" % (b["bytes_per_second"] / base) if base else ""))
L += ["", "AES-256 derives its keys for every entry (PBKDF2-HMAC-SHA1, 1000 rounds), a fixed cost "
      "that the small files show; its counter mode and HMAC use the processor's AES and SHA "
      "instructions through OpenSSL. The traditional cipher is a byte-at-a-time loop on the "
      "writing thread.", ""]
print("\n".join(L))
