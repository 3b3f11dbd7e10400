#!/usr/bin/env bash
# Acquisition speed and memory against the virtual instrument, as ratios
# measured in this run, each over ROUNDS rounds (default 5) and printed as
# min / median / max with PASS or FAIL for the median against its goal:
#  1. the transfer rate zrvlog reports, against what the bus allows for the
#     bytes its loop moved (bytes / bus rate; the bytes counted from the
#     instrument's trace of a run alike), at 1 MB/s (100 curves of 10000
#     two-byte points) and at 8 MB/s, the fastest GPIB rate (100 curves of
#     100000 two-byte points, so that the loop lasts seconds, as at 1 MB/s,
#     and the program's millisecond clock is fine enough). Goal: within 0.5%.
#  2. the peak resident memory of 100 curves of 100000 two-byte points,
#     against the curve buffers plus the run's own baseline. Goal: within 10%.
# Exits 1 when a goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
ROUNDS=${ROUNDS:-5}
BIN=$(realpath "$BUILD/zrvlog")
SIM=$(realpath "$BUILD/sim")
TIME=/usr/bin/time
[ -x "$BIN" ] && [ -e "$SIM/libgpib.so.0" ] || { echo "build first (make build)"; exit 1; }
[ -x "$TIME" ] || { echo "needs $TIME (Debian package: time)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# run NAME SCENARIO ANSWERS [trace]: runs zrvlog in $work/NAME; stdout in out.
run() {
  local dir="$work/$1"
  mkdir -p "$dir"
  printf '%b' "$2" >"$dir/scenario"
  local trace_env=()
  [ "${4:-}" = trace ] && trace_env=(ZRV_SIM_TRACE="$dir/trace")
  (cd "$dir" && printf '%b' "$3" | env LD_LIBRARY_PATH="$SIM" ZRV_SIM_SCENARIO="$dir/scenario" "${trace_env[@]}" \
     "$TIME" -v -o "$dir/time" "$BIN" >"$dir/out")
}
reported_rate() { sed -n 's/^transfer rate = \([0-9.]*\) .*/\1/p' "$work/$1/out"; }
peak_kb() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/$1/time"; }

# report WHAT LOW HIGH DIGITS NOTE RATIO...: one line with the spread of the
# ratios, the goal (the median within LOW..HIGH) and PASS or FAIL; NOTE (the
# absolute figures of this run) goes on a line of its own. Fails when missed.
report() {
  local what=$1 low=$2 high=$3 digits=$4 note=$5
  shift 5
  printf '%s\n' "$@" | sort -g | awk -v what="$what" -v low="$low" -v high="$high" -v d="$digits" -v note="$note" '
    { r[NR] = $1 }
    END {
      median = r[int(NR / 2) + 1]
      pass = median >= low && median <= high
      f = "%-50s min %." d "f  median %." d "f  max %." d "f  (%d rounds; goal: median %s..%s)  %s\n"
      printf f, what, r[1], median, r[NR], NR, low, high, pass ? "PASS" : "FAIL"
      printf "    this run, this machine: %s\n", note
      exit !pass }'
}

# 1. The reported rate against bytes / bus rate. The bytes of the timed
# loop, counted in a traced run: every write and every byte read from the
# first "*CLS" to the return to local. The rates come from untraced runs
# (tracing costs time of its own).
loop_bytes() {
  awk '/data="\*CLS"/ { on = 1 } /^ibloc/ { on = 0 }
       on && /^ibwrt|^ibrd/ { for (i = 1; i <= NF; i++) if ($i ~ /^ibcntl=/) { sub("ibcntl=", "", $i); n += $i } }
       END { print n }' "$work/$1/trace"
}
for case in "1MB/s 1e6 10000" "8MB/s 8e6 100000"; do
  read -r rate per_s points <<<"$case"
  scenario="record_length $points\nacquire_time 0\nbus_rate $rate\n"
  name=${rate%%/s}
  run "bytes$name" "$scenario" '\n1 2 100\n\nn\n' trace
  bytes=$(loop_bytes "bytes$name")
  limit=$(awk -v b="$bytes" -v r="$per_s" 'BEGIN { print 100 / (b / r) }')
  ratios=()
  reported=()
  for i in $(seq "$ROUNDS"); do
    run "rate$name-$i" "$scenario" '\n1 2 100\n\nn\n'
    reported+=("$(reported_rate "rate$name-$i")")
    ratios+=("$(awk -v r="${reported[-1]}" -v l="$limit" 'BEGIN { print r / l }')")
  done
  report "reported rate / (bytes / bus rate), $rate" 0.995 1.005 4 \
    "$bytes bytes in the loop, the bus allows $(printf '%.2f' "$limit") acq/s, reported ${reported[*]}" \
    "${ratios[@]}" || failed=1
done

# 2. Peak memory: 100 curves of 200001 bytes. The baseline is the same run
# with one curve, less its buffer: the program, the driver and the virtual
# instrument's own working set for a curve (it runs in the same process).
buffer=200001
memory='record_length 100000\nbus_rate unlimited\nacquire_time 0\n'
ratios=()
peaks=()
for i in $(seq "$(( ROUNDS < 3 ? ROUNDS : 3 ))"); do
  run "mem100-$i" "$memory" '\n1 2 100\n\nn\n'
  run "mem1-$i" "$memory" '\n1 2 1\n\nn\n'
  peaks+=("$(peak_kb "mem100-$i")")
  ratios+=("$(awk -v peak="${peaks[-1]}" -v one="$(peak_kb "mem1-$i")" -v buffer="$buffer" 'BEGIN {
    print (peak - (one - buffer / 1024)) / (100 * buffer / 1024) }')")
done
report "(peak RSS - baseline) / curve buffers, 100 x 200001 B" 0 1.10 3 \
  "peak ${peaks[*]} kB; buffers $(( 100 * buffer / 1024 )) kB" "${ratios[@]}" || failed=1

exit $failed
