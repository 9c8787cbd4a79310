#!/usr/bin/env bash
# Runs a fuzz campaign of the text-format loaders (JSON, INI, the native
# form) side by side and prints, per loader, the executions, the corpus
# reached, the coverage and the findings (crashes, round-trip differences,
# leaks, timeouts).
#
#   fuzz/text/run_campaign.sh [seconds] [jobs] [build-dir] [formats]
#
# seconds: time limit of every job (default 30); jobs: parallel jobs in all,
# shared out among the three loaders (default: the number of cores);
# build-dir: the fuzz preset's build (default build/fuzz; built when its
# targets are missing); formats: which targets, e.g. "ini xem" (default
# all: json, ini, xem, and ini_layout, xem_layout and json_layout for edits
# saved with a layout record). The seeds in fuzz/text/corpus/<format> are copied
# into <build-dir>/text-campaign/<format>/corpus, which grows over
# campaigns; findings land in <build-dir>/text-campaign/<format>/findings.
# Exits non-zero when anything was found. With TEXT_FUZZ_KEEP_GOING=1 a job
# that stops at a finding starts again until its time is up, so that one
# known fault does not hide others; the kinds found are listed at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-30}
jobs=${2:-$(nproc)}
build=${3:-build/fuzz}
read -ra formats <<<"${4:-json ini xem ini_layout xem_layout json_layout}"
per_format=$(((jobs + ${#formats[@]} - 1) / ${#formats[@]}))

if [[ ! -x $build/fuzz/text/text_json_layout_fuzzer ]]; then
  [[ -f $build/CMakeCache.txt ]] || cmake --preset fuzz -B "$build" >/dev/null
  cmake --build "$build" --target text_fuzzers -j "$jobs" >/dev/null
fi

options=(-print_final_stats=1 -timeout=25
         -rss_limit_mb=2048 -max_len=8192)
keep_going=${TEXT_FUZZ_KEEP_GOING:-0}

# One job: the fuzzer until the time is up (or, unless keep_going, until
# its first finding).
run_job() {
  local fuzzer=$1 work=$2 log=$3 end=$((SECONDS + seconds)) status=0
  local left
  while left=$((end - SECONDS)) && ((left > 0)); do
    "$fuzzer" "${options[@]}" -max_total_time=$left \
      -artifact_prefix="$work/findings/" "$work/corpus" >>"$log" 2>&1 ||
      { status=1; ((keep_going)) || break; }
  done
  return $status
}

pids=()
for format in "${formats[@]}"; do
  work=$build/text-campaign/$format
  mkdir -p "$work/corpus" "$work/findings" "$work/logs"
  cp -n fuzz/text/corpus/"$format"/* "$work/corpus/" 2>/dev/null || true
  rm -f "$work"/logs/*.log
  for ((j = 0; j < per_format; ++j)); do
    run_job "$build/fuzz/text/text_${format}_fuzzer" "$work" \
      "$work/logs/job-$j.log" &
    pids+=($!)
  done
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=$((failed + 1)); done

echo "jobs per loader: $per_format, seconds per job: $seconds"
total_findings=0
for format in "${formats[@]}"; do
  work=$build/text-campaign/$format
  executions=$(awk '/^stat::number_of_executed_units/ {s += $2} END {print s + 0}' \
    "$work"/logs/*.log)
  coverage=$(cat "$work"/logs/*.log | awk '{for (i = 1; i < NF; ++i) if ($i == "cov:" && $(i + 1) > m) m = $(i + 1)} END {print m + 0}')
  corpus=$(find "$work/corpus" -type f | wc -l)
  findings=$(find "$work/findings" -type f | wc -l)
  round_trips=$(awk '/^ROUND TRIP|^LAYOUT/ {n++} END {print n + 0}' "$work"/logs/*.log)
  total_findings=$((total_findings + findings))
  printf '%-5s executions: %s, corpus: %s inputs, coverage: %s edges, round-trip differences: %s, findings: %s\n' \
    "$format" "$executions" "$corpus" "$coverage" "$round_trips" "$findings"
  if ((findings)); then
    # Kinds of finding: the message without the item it names.
    { grep -ahE '^ROUND TRIP|^LAYOUT|^SUMMARY: ' "$work"/logs/*.log || true; } |
      sed -E 's/ \(item .*//; s/\n--- saved:.*//' | cut -c1-120 |
      sort | uniq -c | sed 's/^/      /'
  fi
done
echo "failed jobs: $failed"
((total_findings == 0 && failed == 0))
