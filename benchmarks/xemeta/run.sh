#!/usr/bin/env bash
# Times the xemeta tool as whole processes against jq and Python: on the big
# document (105.9 MB, made by benchmarks/corpus.py) as JSON and as the INI
# and .xem files the tool converts it to, and on every document of the data
# folder. Times from hyperfine (median and fastest run), peak memory from GNU
# time (median of three runs). Writes the tables into docs/benchmarks.md
# under "## Command line", inside the companions block.
#
# Usage: benchmarks/xemeta/run.sh [--quick] [--report FILE]
#   --quick: a 4 MB big document, one corpus document and 2 runs, the
#            tables printed and not written.
#   --report FILE: write the tables into FILE instead of docs/benchmarks.md.
# XEMETA_BENCH_BUILD names another build directory; XEMETADATA_DATA another
# data folder.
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
corpus_runs=10
doc=docs/benchmarks.md
quick=0
while (($#)); do
  case "$1" in
    --quick) quick=1; megabytes=4; runs=2; corpus_runs=2; doc=- ;;
    --report) doc=$(realpath -m "$2"); shift ;;
    *) echo "usage: $0 [--quick] [--report FILE]" >&2; exit 2 ;;
  esac
  shift
done

# The bench preset's Release build (another directory with XEMETA_BENCH_BUILD).
build=${XEMETA_BENCH_BUILD:-build/bench}
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target xemeta -j8 >/dev/null
tool=$PWD/$build/tools/xemeta/xemeta
corpus="python3 $PWD/benchmarks/corpus.py"
work=$PWD/$build/xemeta-work
mkdir -p "$work"
documents=()
while IFS= read -r path; do documents+=("$path"); done < <($corpus list)
((quick)) && documents=("${documents[@]:0:1}")

cd "$work"
$corpus big big.json --mb "$megabytes" >/dev/null
"$tool" convert big.json big.xem
# INI holds no line break in a value and no white space at either end, so
# its input is the same document with those mended string by string.
$corpus ini-source big.json big-ini.json
"$tool" convert big-ini.json big.ini

# One deep value: the first coordinate of the first feature of canada_1.
path='\canada_1\features\0\geometry\coordinates\0\0\0'
filter='.canada_1.features[0].geometry.coordinates[0][0][0]'
# The edits change copies, one value set to the same text each run: the
# first run (the warm-up) leaves each copy as every later run finds it. The
# edits that keep the layout and those that write afresh have copies of
# their own, so that each finds the text it leaves.
for copy in set fresh; do
  cp big.json "$copy.json"
  cp big.xem "$copy.xem"
done
expect=$(jq "$filter" big.json)
for input in big.json big.xem big.ini; do
  got=$("$tool" get "$input" "$path")
  python3 -c 'import sys; sys.exit(float(sys.argv[1]) != float(sys.argv[2]))' \
    "$got" "$expect" || { echo "get $input answers $got, jq $expect"; exit 1; }
done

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

# name, then command; the report finds its rows by these names.
big_rows=(
  "xemeta convert big.json out.json" "$tool convert big.json out.json"
  "xemeta convert --reformat big.json out.json" "$tool convert --reformat big.json out.json"
  "jq -c . big.json" "jq -c . big.json >jq-out.json"
  "python3 json.load + json.dump" "python3 convert.py big.json py-out.json"
  "xemeta get big.json (deep value)" "$tool get big.json '$path'"
  "jq (deep value)" "jq '$filter' big.json"
  "python3 json.load (deep value)" "python3 get.py big.json"
  "xemeta check big.json" "$tool check big.json"
  "jq empty big.json" "jq empty big.json"
  "xemeta convert big.json big.xem" "$tool convert big.json big.xem"
  "xemeta convert big.xem out.json" "$tool convert big.xem out.json"
  "xemeta get big.xem (deep value)" "$tool get big.xem '$path'"
  "xemeta check big.xem" "$tool check big.xem"
  "xemeta convert big-ini.json big.ini" "$tool convert big-ini.json big.ini"
  "xemeta convert big.ini out.json" "$tool convert big.ini out.json"
  "xemeta get big.ini (deep value)" "$tool get big.ini '$path'"
  "xemeta check big.ini" "$tool check big.ini"
  "xemeta set big.json (one value, layout kept)" "$tool set set.json '$path' 1.5"
  "xemeta set --reformat big.json (one value)" "$tool set --reformat fresh.json '$path' 1.5"
  "xemeta set big.xem (one value, layout kept)" "$tool set set.xem '$path' 1.5"
  "xemeta set --reformat big.xem (one value)" "$tool set --reformat fresh.xem '$path' 1.5"
)
corpus_rows=()
for document in "${documents[@]}"; do
  name=$(basename "$document" .json)
  corpus_rows+=(
    "xemeta convert $name" "$tool convert '$document' corpus-out.json"
    "jq -c . $name" "jq -c . '$document' >corpus-jq.json"
    "xemeta check $name" "$tool check '$document'"
    "jq empty $name" "jq empty '$document'"
  )
done

# Times of the rows in $2... into $1 (hyperfine's export) and their peak
# memory into $1.memory ("KB<TAB>name" a line, the median of three runs).
measure() {
  local out=$1 runs=$2
  shift 2
  local args=(--warmup 1 --runs "$runs" --export-json "$out" --style basic)
  local rows=("$@") i
  for ((i = 0; i < ${#rows[@]}; i += 2)); do
    args+=(-n "${rows[i]}" "${rows[i + 1]}")
  done
  hyperfine "${args[@]}" >"$out.log"
  : >"$out.memory"
  for ((i = 0; i < ${#rows[@]}; i += 2)); do
    local peaks=()
    for _ in 1 2 3; do
      /usr/bin/time -f "%M" -o peak.txt sh -c "${rows[i + 1]}" >/dev/null
      peaks+=("$(cat peak.txt)")
    done
    printf '%s\t%s\n' "$(printf '%s\n' "${peaks[@]}" | sort -n | sed -n 2p)" \
      "${rows[i]}" >>"$out.memory"
  done
}
measure big.times.json "$runs" "${big_rows[@]}"
measure corpus.times.json "$corpus_runs" "${corpus_rows[@]}"

cd - >/dev/null
python3 benchmarks/xemeta/report.py "$work/big.times.json" \
  "$work/corpus.times.json" "$(stat -c %s "$work/big.json")" "$doc"
