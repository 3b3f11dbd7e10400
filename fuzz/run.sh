#!/usr/bin/env bash
# Fuzzes the targets for the given time in all (seconds, default 60; a share
# of it each), or for RUNS executions of each, starting from their checked-in
# seed corpora: zrvlog_fuzz (a whole run against a scripted GPIB driver),
# zrvlog_vxi11_fuzz (the VXI-11 client against a hostile instrument on
# loopback), zrvlog_socket_fuzz (the raw SCPI socket's framing) and
# zrvlog_adapter_fuzz (the GPIB adapter link's parsers).
# TARGETS=gpib, vxi11, socket or adapter runs one alone, with all the time;
# JOBS=N runs N fuzzer processes side by side. New inputs go to a scratch
# corpus, findings to a findings folder; any finding fails.
#   fuzz/run.sh 60                          # the CI run
#   RUNS=10000000 JOBS=4 fuzz/run.sh        # the long run of docs/fuzzing.md
#   TARGETS=vxi11 fuzz/run.sh 600           # ten minutes of the VXI-11 client
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/${BUILD:-build-fuzz}
seconds=${1:-60}
jobs=${JOBS:-1}
targets=(${TARGETS:-gpib vxi11 socket adapter})
work=$(mktemp -d "${TMPDIR:-/tmp}/zrvfuzz-work.XXXXXX")
# The harness's working folders: inside the work folder, which goes at the end
# (libFuzzer may leave a process without its exit handlers).
mkdir -p "$work/tmp"
export TMPDIR=$work/tmp
share=$(( seconds / ${#targets[@]} ))
[ "$share" -ge 1 ] || share=1

# Leaks count as findings here: the harnesses free everything a run leaves.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# One target: its binary, its seed corpus, its maximum input length.
fuzz_one() {
  local name=$1 binary=$2 seeds=$3 max_len=$4
  local dir=$work/$name
  mkdir -p "$dir/corpus" "$dir/findings"
  local limit=(-max_total_time="$share")
  [ -n "${RUNS:-}" ] && limit=(-runs=$(( RUNS / jobs )))
  local parallel=()
  [ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
  local status=0
  (cd "$dir" && "$build/$binary" "${limit[@]}" "${parallel[@]}" -max_len="$max_len" -timeout=10 \
     -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/findings/" \
     "$dir/corpus" "$root/fuzz/$seeds" > "$dir/log" 2>&1) || status=$?

  local logs=("$dir/log")
  [ "$jobs" -gt 1 ] && logs=("$dir"/fuzz-*.log)
  grep -hvE '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|RELOAD)' "${logs[@]}" | grep -vE '^(INFO|MERGE)' | tail -40 || true
  local executions coverage
  executions=$(grep -h 'stat::number_of_executed_units' "${logs[@]}" | awk '{s += $2} END {print s + 0}')
  coverage=$(grep -hoE 'cov: [0-9]+ ft: [0-9]+' "${logs[@]}" | sort -t' ' -k2,2n | tail -1)
  echo "zrvfuzz: $binary: $executions executions in ${jobs} process(es); last $coverage; corpus $(ls "$dir/corpus" | wc -l) inputs"

  if [ -n "$(ls "$dir/findings")" ] || [ "$status" -ne 0 ]; then
    echo "zrvfuzz: $binary: findings (kept in $dir/findings; the logs are in $dir):"
    ls -l "$dir/findings"
    echo "zrvfuzz: replay one with $build/$binary FILE; once fixed, keep it in fuzz/$5"
    return 1
  fi
}

failed=0
for target in "${targets[@]}"; do
  case $target in
    gpib) fuzz_one gpib zrvlog_fuzz corpus 16384 regressions/NAME || failed=1 ;;
    vxi11) fuzz_one vxi11 zrvlog_vxi11_fuzz vxi11_corpus 16384 vxi11_regressions/NAME || failed=1 ;;
    socket) fuzz_one socket zrvlog_socket_fuzz socket_corpus 4096 socket_regressions/NAME || failed=1 ;;
    adapter) fuzz_one adapter zrvlog_adapter_fuzz adapter_corpus 4096 adapter_regressions/NAME || failed=1 ;;
    *) echo "zrvfuzz: no target '$target' (gpib, vxi11, socket, adapter)" >&2; exit 2 ;;
  esac
done
[ "$failed" -eq 0 ] || exit 1
rm -rf "$work"
echo "zrvfuzz: no finding"
