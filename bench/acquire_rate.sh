#!/usr/bin/env bash
# Acquisition performance against the virtual instrument:
#  1. with the bus at 1 MB/s, the transfer rate zrvlog reports for 100
#     curves of 10000 two-byte points, against what the bus model allows for
#     the bytes the loop moved (counted from the instrument's trace), alone
#     and with the instrument's own time per curve added (the goal: within 2%);
#  2. with the bus unlimited, curves per second;
#  3. the peak resident memory of 100 curves of 100000 two-byte points,
#     against the curve buffers plus the run's own baseline (goal: within 10%).
# Prints each figure; exits 1 when a goal is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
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

# 1. Rate at 1 MB/s. The bytes of the timed loop, counted in a traced run:
# every write and every byte read from the first "*CLS" to the return to
# local. The rate is taken from an untraced run (tracing costs time of its
# own). The virtual instrument also spends time of its own making each curve
# (outside its bus model); the same run with the bus unlimited measures it.
scenario='record_length 10000\nacquire_time 0\n'
run bytes1m "${scenario}bus_rate 1MB/s\n" '\n1 2 100\n\nn\n' trace
run rate1m "${scenario}bus_rate 1MB/s\n" '\n1 2 100\n\nn\n'
# Three unlimited runs: each lasts only some 50 ms, so their mean time is used.
free_ms=0
for i in 1 2 3; do
  run "instrument$i" "${scenario}bus_rate unlimited\n" '\n1 2 100\n\nn\n'
  free_ms=$(awk -v sum="$free_ms" -v r="$(reported_rate "instrument$i")" 'BEGIN { print sum + 1000 / r / 3 }')
done
bytes=$(awk '/data="\*CLS"/ { on = 1 } /^ibloc/ { on = 0 }
             on && /^ibwrt|^ibrd/ { for (i = 1; i <= NF; i++) if ($i ~ /^ibcntl=/) { sub("ibcntl=", "", $i); n += $i } }
             END { print n }' "$work/bytes1m/trace")
awk -v bytes="$bytes" -v rate="$(reported_rate rate1m)" -v free_ms="$free_ms" 'BEGIN {
  bus = 100 / (bytes / 1e6)
  with_instrument = 1 / (bytes / 100 / 1e6 + free_ms / 1000)
  printf "1 MB/s bus, 100 x 10000-point 2-byte curves, %d bytes moved: reported %.2f acq/s\n", bytes, rate
  printf "  bus model alone %.2f acq/s (ratio %.4f); with the instrument'"'"'s own %.3f ms a curve %.2f acq/s (ratio %.4f)\n", bus, rate / bus, free_ms, with_instrument, rate / with_instrument
  ratio = rate / bus
  exit (ratio < 0.98 || ratio > 1.02) }' || { echo "FAIL: reported rate not within 2% of the bus model"; failed=1; }

# 2. Unlimited bus: curves per second, with the instrument's default 2 ms
# acquisition and with none.
for acq in 2ms 0; do
  run "free$acq" "record_length 10000\nbus_rate unlimited\nacquire_time $acq\n" '\n1 2 100\n\nn\n'
  echo "unlimited bus, acquisition time $acq, 100 x 10000-point 2-byte curves: $(reported_rate "free$acq") curves/s"
done
run free4ch 'record_length 10000\nbus_rate unlimited\nacquire_time 0\n' '\n8 2 25\n\nn\n'
four=$(reported_rate free4ch)
echo "unlimited bus, acquisition time 0, 25 x 4 channels of 10000 2-byte points: $(awk -v r="$four" 'BEGIN { printf "%.2f", r * 4 }') curves/s"

# 3. Peak memory: 100 curves of 200001 bytes. The baseline is the same run
# with one curve, less its buffer: the program, the driver and the virtual
# instrument's own working set for a curve (it runs in the same process).
buffer=200001
run mem100 'record_length 100000\nbus_rate unlimited\nacquire_time 0\n' '\n1 2 100\n\nn\n'
run mem1 'record_length 100000\nbus_rate unlimited\nacquire_time 0\n' '\n1 2 1\n\nn\n'
awk -v peak="$(peak_kb mem100)" -v one="$(peak_kb mem1)" -v buffer="$buffer" 'BEGIN {
  buffers = 100 * buffer / 1024
  base = one - buffer / 1024
  ratio = (peak - base) / buffers
  printf "peak RSS, 100 x 100000-point 2-byte curves: %d kB; baseline %d kB; buffers %.0f kB; (peak - baseline) / buffers %.3f\n", peak, base, buffers, ratio
  exit (ratio > 1.10) }' || { echo "FAIL: peak memory more than 10% above the buffers plus the baseline"; failed=1; }

exit $failed
