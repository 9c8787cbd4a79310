#!/usr/bin/env bash
# Runs a fuzz campaign of the differential target and prints the number of
# executions and of findings (divergences, crashes, leaks, timeouts).
#
#   fuzz/run_campaign.sh [seconds] [jobs] [runs-per-job]
#
# seconds: time limit per job (default 120); jobs: parallel jobs (default:
# the number of cores); runs-per-job: stop each job after that many
# executions instead (0, the default, means no limit). The seed corpus in
# fuzz/corpus is copied into build/fuzz/campaign/corpus, which grows over
# campaigns; findings land in build/fuzz/campaign/findings. Exits non-zero
# when anything was found.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-120}
jobs=${2:-$(nproc)}
runs=${3:-0}
fuzzer=build/fuzz/fuzz/differential_fuzzer
work=build/fuzz/campaign

[[ -x $fuzzer ]] || cmake --workflow --preset fuzz >/dev/null
mkdir -p "$work/corpus" "$work/findings" "$work/logs"
cp -n fuzz/corpus/* "$work/corpus/" 2>/dev/null || true
rm -f "$work"/logs/*.log

options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=25
         -rss_limit_mb=4096 -artifact_prefix="$work/findings/")
((runs > 0)) && options+=(-runs="$runs")

# One process per job, each with its own log, sharing the corpus.
pids=()
for ((j = 0; j < jobs; ++j)); do
  "$fuzzer" "${options[@]}" "$work/corpus" fuzz/corpus \
    >"$work/logs/job-$j.log" 2>&1 &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=$((failed + 1)); done

executions=$(awk '/^stat::number_of_executed_units/ {s += $2} END {print s + 0}' \
  "$work"/logs/*.log)
indexed=$(awk '/^stat::inputs_with_indexed_lists/ {s += $2} END {print s + 0}' \
  "$work"/logs/*.log)
relinks=$(awk -F': ' '/^stat::relinks_/ {s[$1] += $2}
  END {printf "loop %d, linked elsewhere %d, foreign %d; accepted below %d",
       s["stat::relinks_refused_loop"], s["stat::relinks_refused_linked"],
       s["stat::relinks_refused_foreign"], s["stat::relinks_accepted_below"]}' \
  "$work"/logs/*.log)
divergences=$(awk '/^DIVERGENCE/ {n++} END {print n + 0}' "$work"/logs/*.log)
findings=$(find "$work/findings" -type f | wc -l)
echo "jobs: $jobs, seconds per job: $seconds, runs per job: $runs"
echo "executions: $executions"
echo "of them with a list long enough to be indexed: $indexed"
echo "SetFirstChild calls refused: $relinks"
echo "divergences: $divergences"
echo "findings (crashes, leaks, timeouts): $findings, failed jobs: $failed"
((divergences == 0 && findings == 0 && failed == 0))
