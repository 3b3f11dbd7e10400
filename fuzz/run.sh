#!/usr/bin/env bash
# Fuzzes a whole run for the given time (seconds, default 60) or number of
# executions (RUNS=N), starting from the checked-in seed corpus. New inputs
# go to a scratch corpus, findings to a findings folder; any finding fails.
#   fuzz/run.sh 60                 # the CI run
#   RUNS=10000000 JOBS=1 fuzz/run.sh   # the long run of docs/fuzzing.md
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build-fuzz}
seconds=${1:-60}
work=$(mktemp -d "${TMPDIR:-/tmp}/zrvfuzz-work.XXXXXX")
mkdir -p "$work/corpus" "$work/findings"
limit=(-max_total_time="$seconds")
[ -n "${RUNS:-}" ] && limit=(-runs="$RUNS")

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
"$build/zrvlog_fuzz" "${limit[@]}" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/findings/" \
  "$work/corpus" fuzz/corpus 2>&1 | tee "$work/log" | grep -v '^#[0-9]*.*\(NEW\|REDUCE\)' || status=$?
status=${PIPESTATUS[0]:-$status}
findings=$(ls "$work/findings")
if [ -n "$findings" ] || [ "$status" -ne 0 ]; then
  echo "zrvfuzz: findings (kept in $work/findings):"
  ls -l "$work/findings"
  exit 1
fi
rm -rf "$work"
echo "zrvfuzz: no finding"
