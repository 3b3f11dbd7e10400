#!/usr/bin/env bash
# Fuzzes a whole run for the given time (seconds, default 60), or for RUNS
# executions in all, starting from the checked-in seed corpus; JOBS=N runs N
# fuzzer processes side by side. New inputs go to a scratch corpus, findings
# to a findings folder; any finding fails.
#   fuzz/run.sh 60                          # the CI run
#   RUNS=10000000 JOBS=4 fuzz/run.sh        # the long run of docs/fuzzing.md
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/${BUILD:-build-fuzz}
seconds=${1:-60}
jobs=${JOBS:-1}
work=$(mktemp -d "${TMPDIR:-/tmp}/zrvfuzz-work.XXXXXX")
mkdir -p "$work/corpus" "$work/findings" "$work/tmp"
# The harness's working folders: inside the work folder, which goes at the end
# (libFuzzer may leave a process without its exit handlers).
export TMPDIR=$work/tmp
limit=(-max_total_time="$seconds")
[ -n "${RUNS:-}" ] && limit=(-runs=$(( RUNS / jobs )))
parallel=()
[ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")

# Leaks count as findings here: the harness frees everything a run leaves.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
(cd "$work" && "$build/zrvlog_fuzz" "${limit[@]}" "${parallel[@]}" -max_len=16384 -timeout=10 \
   -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/findings/" \
   "$work/corpus" "$root/fuzz/corpus" > "$work/log" 2>&1) || status=$?

logs=("$work/log")
[ "$jobs" -gt 1 ] && logs=("$work"/fuzz-*.log)
grep -hvE '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|RELOAD)' "${logs[@]}" | grep -vE '^(INFO|MERGE)' | tail -40 || true
executions=$(grep -h 'stat::number_of_executed_units' "${logs[@]}" | awk '{s += $2} END {print s + 0}')
coverage=$(grep -hoE 'cov: [0-9]+ ft: [0-9]+' "${logs[@]}" | sort -t' ' -k2,2n | tail -1)
echo "zrvfuzz: $executions executions in ${jobs} process(es); last $coverage; corpus $(ls "$work/corpus" | wc -l) inputs"

findings=$(ls "$work/findings")
if [ -n "$findings" ] || [ "$status" -ne 0 ]; then
  echo "zrvfuzz: findings (kept in $work/findings; the logs are in $work):"
  ls -l "$work/findings"
  echo "zrvfuzz: replay one with $build/zrvlog_fuzz FILE; once fixed, keep it as fuzz/regressions/NAME"
  exit 1
fi
rm -rf "$work"
echo "zrvfuzz: no finding"
