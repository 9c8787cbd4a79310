#!/usr/bin/env bash
# What freeing its trees at exit would cost the xemeta tool: the tool as
# shipped (trees left to the process exit) against the same sources built
# with -DXEMETA_TOOL_FREE_AT_EXIT (trees freed item by item), as whole
# processes, medians from hyperfine. Inputs: each JSON document of the corpus,
# and the corpus repeated into one JSON array of about 100 MB.
#
# Usage: benchmarks/xemeta/free_at_exit.sh [--quick]
#   --quick: a 4 MB array and 2 runs.
# Prints a Markdown table; JOBS (default 8) limits the parallel build.
set -euo pipefail
cd "$(dirname "$0")/../.."

megabytes=100
runs=10
small_runs=40
if [[ "${1:-}" == "--quick" ]]; then
  megabytes=4
  runs=2
  small_runs=2
fi
jobs=${JOBS:-8}
data=${XEMETADATA_DATA:-$PWD/../shared/data/json}
root=$PWD/build/free-at-exit
mkdir -p "$root"

for variant in leave free; do
  flags=""
  [[ $variant == free ]] && flags="-DXEMETA_TOOL_FREE_AT_EXIT"
  cmake -S . -B "$root/$variant" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS="$flags" -DXEMETADATA_BUILD_TESTS=OFF \
    -DXEMETADATA_BUILD_EXAMPLES=OFF -DXEMETADATA_BUILD_PYTHON=OFF >/dev/null
  cmake --build "$root/$variant" --target xemeta -j"$jobs" >/dev/null
done

work=$root/work
mkdir -p "$work"
python3 - "$data" "$work/big.json" "$megabytes" <<'PY'
import os, sys
data, out, megabytes = sys.argv[1], sys.argv[2], int(sys.argv[3])
parts = [open(os.path.join(data, name), "rb").read().strip()
         for name in sorted(os.listdir(data)) if name.endswith(".json")]
big = bytearray(b"[")
while len(big) < megabytes << 20:
    for part in parts:
        if len(big) > 1:
            big += b","
        big += part
big += b"]"
with open(out, "wb") as f:
    f.write(big)
PY
for file in "$data"/*.json; do ln -sf "$file" "$work/"; done

cd "$work"
echo "| command | items | left (ms) | freed (ms) | freeing costs |"
echo "|---|---:|---:|---:|---:|"
measure() {  # RUNS ARGUMENTS...: one row
  local count=$1
  shift
  local items
  items=$("$root/leave/tools/xemeta/xemeta" walk "$2" | wc -l)
  hyperfine -N --warmup 2 --runs "$count" --style none --export-json times.json \
    "$root/leave/tools/xemeta/xemeta $*" "$root/free/tools/xemeta/xemeta $*" \
    >/dev/null
  python3 - "$*" "$items" <<'PY'
import json, sys
left, freed = (r["median"] for r in json.load(open("times.json"))["results"])
print("| xemeta %s | %s | %.1f | %.1f | %+.1f ms (%+.0f%%), %.0f ns an item |"
      % (sys.argv[1], sys.argv[2], left * 1e3, freed * 1e3,
         (freed - left) * 1e3, (freed / left - 1) * 100,
         (freed - left) * 1e9 / max(int(sys.argv[2]), 1)))
PY
}
for file in "$data"/*.json; do
  measure "$small_runs" convert "$(basename "$file")" - --to json
done
measure "$runs" get big.json "'\\0'"
measure "$runs" convert big.json - --to json
measure "$runs" convert big.json out.xem
