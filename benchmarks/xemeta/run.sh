#!/usr/bin/env bash
# Times the xemeta tool as whole processes against jq and Python on the
# 100 MB input (the three JSON documents repeated under distinct keys, as the
# text-formats benchmarks make it), with medians from hyperfine and peak
# memory from GNU time, and writes the table into docs/benchmarks.md under
# "## Command line", inside the companions block.
#
# Usage: benchmarks/xemeta/run.sh [--quick]
#   --quick: a 4 MB input and 2 runs, the table printed and not written.
set -euo pipefail
cd "$(dirname "$0")/../.."

packages=(cmake g++ make hyperfine jq time python3 libcli11-dev help2man)
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]})); then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

megabytes=100
runs=5
doc=docs/benchmarks.md
if [[ "${1:-}" == "--quick" ]]; then
  megabytes=4
  runs=2
  doc=-
fi

# The bench preset's Release build (another directory with XEMETA_BENCH_BUILD).
build=${XEMETA_BENCH_BUILD:-build/bench}
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target xemeta -j"$(nproc)" >/dev/null
tool=$PWD/$build/tools/xemeta/xemeta
work=$PWD/$build/xemeta-work
mkdir -p "$work"
data=${XEMETADATA_DATA:-$PWD/../shared/data/json}

# The big document: the three documents in turn under keys NAME_ROUND until
# it holds at least the size asked for.
python3 - "$data" "$work/big.json" "$megabytes" <<'PY'
import os, sys
data, out, megabytes = sys.argv[1], sys.argv[2], int(sys.argv[3])
parts = [(name[:-5], open(os.path.join(data, name), "rb").read())
         for name in ("twitter.json", "citm_catalog.json", "canada.json")]
big = bytearray(b"{")
round = 0
while len(big) < megabytes << 20:
    round += 1
    for name, text in parts:
        if len(big) > 1:
            big += b","
        big += b'"%s_%d":' % (name.encode(), round) + text
big += b"}"
with open(out, "wb") as f:
    f.write(big)
PY

cd "$work"
# One deep value: the first coordinate of the first feature of canada_1.
path='\canada_1\features\0\geometry\coordinates\0\0\0'
filter='.canada_1.features[0].geometry.coordinates[0][0][0]'
"$tool" convert big.json big.xem
# The edits change copies, one value set to the same text each run: the
# first run (the warm-up) leaves each copy as every later run finds it. The
# edits that keep the layout and those that write afresh have copies of
# their own, so that each finds the text it leaves.
for copy in set fresh; do
  cp big.json "$copy.json"
  cp big.xem "$copy.xem"
done
expect=$(jq "$filter" big.json)
got=$("$tool" get big.json "$path")
python3 -c 'import sys; sys.exit(float(sys.argv[1]) != float(sys.argv[2]))' \
  "$got" "$expect" || { echo "get answers $got, jq $expect"; exit 1; }

cat >convert.py <<'PY'
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    tree = json.load(f)
with open(sys.argv[2], "w", encoding="utf-8") as f:
    json.dump(tree, f, ensure_ascii=False, separators=(",", ":"))
PY
cat >get.py <<'PY'
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    tree = json.load(f)
print(tree["canada_1"]["features"][0]["geometry"]["coordinates"][0][0][0])
PY

names=(
  "xemeta convert big.json out.json"
  "jq -c . big.json"
  "python3 json.load + json.dump"
  "xemeta get (deep value)"
  "jq (deep value)"
  "python3 json.load (deep value)"
  "xemeta convert big.json big.xem"
  "xemeta convert big.xem out.json"
  "xemeta set (one value, layout kept)"
  "xemeta set --reformat (one value)"
  "xemeta set big.xem (layout kept)"
  "xemeta set --reformat big.xem"
)
commands=(
  "$tool convert big.json out.json"
  "jq -c . big.json >jq-out.json"
  "python3 convert.py big.json py-out.json"
  "$tool get big.json '$path'"
  "jq '$filter' big.json"
  "python3 get.py big.json"
  "$tool convert big.json big.xem"
  "$tool convert big.xem out.json"
  "$tool set set.json '$path' 1.5"
  "$tool set --reformat fresh.json '$path' 1.5"
  "$tool set set.xem '$path' 1.5"
  "$tool set --reformat fresh.xem '$path' 1.5"
)

hyperfine_args=(--warmup 1 --runs "$runs" --export-json times.json --style basic)
for command in "${commands[@]}"; do hyperfine_args+=("$command"); done
hyperfine "${hyperfine_args[@]}" >hyperfine.log

: >memory.txt
for command in "${commands[@]}"; do
  /usr/bin/time -f "%M" -o peak.txt sh -c "$command" >/dev/null
  cat peak.txt >>memory.txt
done

cd - >/dev/null
python3 benchmarks/xemeta/report.py "$work/times.json" "$work/memory.txt" \
  "$(stat -c %s "$work/big.json")" "$doc" "${names[@]}"
