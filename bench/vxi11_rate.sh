#!/usr/bin/env bash
# zrvlog over VXI-11 on loopback against what loopback TCP itself allows, as
# ratios measured side by side in this run, each over ROUNDS rounds (default
# 41; one round runs every measurement once, in turn) and printed as min /
# median / max. Every rate is curve data bytes a second: 100 curves of 50000
# two-byte points (100000 bytes each), no acquisition time, no bus rate limit.
#  1. the rate zrvlog reports over VXI-11 from an instrument that answers
#     from memory (build/bench/vxi11_canned), against plain TCP making the
#     same exchanges, in number and size (from the virtual instrument's trace
#     of a run alike), with a server that answers from memory
#     (build/bench/tcp_baseline): the same bytes and the same round trips on
#     both sides, so what is left between them is the link's. Goal: at
#     least 0.9.
# For information, no goal:
#  2. the same from build/zrvsim --vxi11 (the virtual instrument's own work
#     included, with a steady signal so its curves are made once);
#  3. against plain TCP moving each curve in one exchange (a 68-byte request
#     and the 100000-byte answer), and 4. in one stream of all 10 MB: what
#     the acquisition's handshake (three commands, the service request, the
#     status byte, CURVE? and the block) costs beside the data on loopback,
#     where a round trip takes about as long as a curve's bytes;
#  5. against zrvlog reading the same instrument in-process, through the
#     virtual GPIB library: what the network adds to the instrument's work;
#  6. a Python VISA client (pyvisa-py, Debian's python3-pyvisa-py) reading
#     the same curves from the same server after the same set-up, against
#     zrvlog.
# Every server (the instruments and the baseline's server side) runs on one
# CPU and every client (zrvlog, the baseline's client, pyvisa-py) on
# another, the last two this process may use unless SERVER_CPU and
# CLIENT_CPU say otherwise: a small exchange's round trip depends on where
# the two ends sit, and left to the scheduler a long-lived server and a
# fresh pair from one fork sit differently from run to run.
# As root the whole run is in a network namespace of its own, so that the
# portmapper on port 111 is this run's and nobody else's. Otherwise zrvsim
# serves its portmapper on a port of the system's choice, which zrvlog is
# told through ZRV_PORTMAPPER_PORT, and line 6 is left out: that client asks
# port 111 only. Exits 1 when a goal is missed.
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."
BUILD=${BUILD:-build}
ROUNDS=${ROUNDS:-41}
CURVES=100
POINTS=50000
CURVE_BYTES=$((2 * POINTS))
PYTHON=/usr/bin/python3

if [ -z "${ZRV_BENCH_NETNS:-}" ] && [ "$(id -u)" = 0 ] && unshare --net true 2>/dev/null; then
  exec env ZRV_BENCH_NETNS=1 BUILD="$BUILD" ROUNDS="$ROUNDS" unshare --net "$self" "$@"
fi
portmap_args=(--portmap-port 0)
if [ -n "${ZRV_BENCH_NETNS:-}" ]; then
  ip link set lo up
  portmap_args=()
  unset ZRV_PORTMAPPER_PORT
fi

# The CPUs this process may use, one a line, from a list like 0-3,6.
allowed_cpus() {
  sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' '\n' |
    awk -F- '{ last = NF > 1 ? $2 : $1; for (c = $1; c <= last; c++) print c }'
}
mapfile -t cpus < <(allowed_cpus)
[ "${#cpus[@]}" -gt 0 ] || cpus=(0)
SERVER_CPU=${SERVER_CPU:-${cpus[-1]}}
CLIENT_CPU=${CLIENT_CPU:-${cpus[$(( ${#cpus[@]} > 1 ? ${#cpus[@]} - 2 : 0 ))]}}
on_server() { taskset -c "$SERVER_CPU" "$@"; }
on_client() { taskset -c "$CLIENT_CPU" "$@"; }

BIN=$(realpath "$BUILD/zrvlog")
SIMD=$(realpath "$BUILD/zrvsim")
SIM=$(realpath "$BUILD/sim")
TCP=$(realpath "$BUILD/bench/tcp_baseline")
CANNED=$(realpath "$BUILD/bench/vxi11_canned")
[ -x "$BIN" ] && [ -x "$SIMD" ] && [ -x "$TCP" ] && [ -x "$CANNED" ] && [ -e "$SIM/libgpib.so.0" ] ||
  { echo "build first (make build)"; exit 1; }
have_pyvisa=1
"$PYTHON" -c 'import pyvisa, pyvisa_py' 2>/dev/null || have_pyvisa=0
[ -n "${ZRV_BENCH_NETNS:-}" ] || have_pyvisa=0

work=$(mktemp -d)
sim_pid=
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill -INT "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
  fi
}
trap 'stop_sim; rm -rf "$work"' EXIT
printf 'record_length %s\nacquire_time 0\nsteady_signal\n' "$POINTS" >"$work/scenario"
RESOURCE=TCPIP::127.0.0.1::inst0::INSTR

# start_sim [trace]: zrvsim serving the scenario, with a portmapper of its
# own (not a registration with one already there, which could send zrvlog
# to another instrument); waits for its endpoint lines.
start_sim() {
  local env=()
  [ "${1:-}" = trace ] && env=(ZRV_SIM_TRACE="$work/trace")
  taskset -c "$SERVER_CPU" env "${env[@]}" "$SIMD" --vxi11 "${portmap_args[@]}" "$work/scenario" >"$work/sim.out" 2>"$work/sim.err" &
  sim_pid=$!
  for _ in $(seq 100); do
    grep -q '^vxi11 tcp' "$work/sim.out" && break
    sleep 0.05
  done
  grep -q '^vxi11 tcp' "$work/sim.out" || { cat "$work/sim.err" >&2; echo "zrvsim did not start" >&2; exit 1; }
  local port
  port=$(sed -n 's/^portmapper tcp \([0-9]*\)$/\1/p' "$work/sim.out")
  [ -n "$port" ] || { cat "$work/sim.out" "$work/sim.err" >&2; echo "zrvsim serves no portmapper of its own" >&2; exit 1; }
  [ -n "${ZRV_BENCH_NETNS:-}" ] || export ZRV_PORTMAPPER_PORT="$port"
}

# zrvlog_rate [gpib]: the curve bytes a second zrvlog reports for its loop,
# over VXI-11 or, with gpib, through the in-process instrument.
zrvlog_rate() {
  local where=(--resource "$RESOURCE") env=()
  [ "${1:-}" = gpib ] && where=() env=(LD_LIBRARY_PATH="$SIM" ZRV_SIM_SCENARIO="$work/scenario")
  (cd "$work" && on_client env "${env[@]}" "$BIN" "${where[@]}" --source 1 --width 2 --count "$CURVES" \
     --save no --no-wait -q >"$work/out" 2>"$work/err") || { cat "$work/out" "$work/err" >&2; exit 1; }
  local rate
  rate=$(sed -n 's/^transfer rate = \([0-9.]*\) 1 channel.*/\1/p' "$work/out")
  [ -n "$rate" ] || { cat "$work/out" >&2; echo "no measurable rate" >&2; exit 1; }
  awk -v r="$rate" -v b="$CURVE_BYTES" 'BEGIN { printf "%.6e\n", r * b }'
}

# tcp_rate ARGS...: the same bytes a second from the plain TCP program.
tcp_rate() {
  local seconds
  seconds=$(on_client "$TCP" --server-cpu "$SERVER_CPU" "$@")
  awk -v s="$seconds" -v n="$((CURVES * CURVE_BYTES))" 'BEGIN { printf "%.6e\n", n / s }'
}

pyvisa_rate() {
  local seconds
  seconds=$(on_client "$PYTHON" bench/vxi11_pyvisa.py "$RESOURCE" "$CURVES" "$POINTS")
  awk -v s="$seconds" -v n="$((CURVES * CURVE_BYTES))" 'BEGIN { printf "%.6e\n", n / s }'
}

# report WHAT GOAL RATIO...: one line with the spread of the ratios and, for
# a GOAL other than "-", PASS or FAIL for the median at least GOAL.
report() {
  local what=$1 goal=$2
  shift 2
  printf '%s\n' "$@" | sort -g | awk -v what="$what" -v goal="$goal" '
    { r[NR] = $1 }
    END {
      median = r[int(NR / 2) + 1]
      pass = goal == "-" || median >= goal
      verdict = goal == "-" ? "for information)" : "goal: median >= " goal ")  " (pass ? "PASS" : "FAIL")
      printf "%-58s min %.3f  median %.3f  max %.3f  (%d rounds; %s\n", what, r[1], median, r[NR], NR, verdict
      exit !pass }'
}

# The exchanges of one curve of zrvlog's loop, from a traced run: each call
# of the instrument stands for one RPC, whose call and reply records (mark,
# RPC header, arguments or results, data padded to 4 bytes) are rebuilt
# from the bytes it moved. The service request comes on the interrupt
# channel; it is counted as one more small exchange.
start_sim trace
zrvlog_rate >/dev/null
stop_sim
pattern=$(awk '
  function pad(n) { return int((n + 3) / 4) * 4 }
  function count(   i, f) { for (i = 1; i <= NF; i++) if ($i ~ /^ibcntl=/) { f = $i; sub("ibcntl=", "", f); return f } return 0 }
  /data="\*CLS"/ { curve++ }
  curve == 2 && /^ibwrt/ { p = p sprintf(",%d:%d", 64 + pad(count()), 36) }
  curve == 2 && /^ibrd/  { p = p sprintf(",%d:%d", 68, 40 + pad(count())) }
  curve == 2 && /^ibrsp/ { p = p sprintf(",%d:%d", 60, 36) }
  curve == 2 && /^ibwait/ { p = p sprintf(",%d:%d", 56, 28) }
  END { print substr(p, 2) }' "$work/trace")
exchanges=$(tr ',' '\n' <<<"$pattern" | wc -l)
[ -n "${ZRV_BENCH_SHOW:-}" ] && echo "pattern $pattern" >&2
[ "$exchanges" -gt 1 ] || { echo "no exchanges found in the trace" >&2; exit 1; }

# The instrument that answers from memory, started once for every round, as
# zrvsim is: its kept replies are warm from the first round on.
taskset -c "$SERVER_CPU" "$CANNED" "$POINTS" >"$work/canned.out" 2>"$work/canned.err" &
canned_pid=$!
for _ in $(seq 100); do
  grep -q '^vxi11 tcp' "$work/canned.out" && break
  sleep 0.05
done
canned_port=$(sed -n 's/^portmapper tcp \([0-9]*\)$/\1/p' "$work/canned.out")
[ -n "$canned_port" ] || { cat "$work/canned.err" >&2; echo "vxi11_canned did not start" >&2; exit 1; }
trap 'kill "$canned_pid" 2>/dev/null || true; stop_sim; rm -rf "$work"' EXIT

# canned_rate: zrvlog's rate against the instrument that answers from memory.
canned_rate() { ZRV_PORTMAPPER_PORT=$canned_port zrvlog_rate; }

start_sim
limit=() stream=() same=() gpib=() python=() canned=()
for _ in $(seq "$ROUNDS"); do
  # The goal's pair side by side, so that whatever the machine does between
  # measurements weighs on both alike.
  like=$(tcp_rate exchanges "$CURVES" "$pattern")
  from_memory=$(canned_rate)
  vxi=$(zrvlog_rate)
  one=$(tcp_rate exchanges "$CURVES" "68:$CURVE_BYTES")
  all=$(tcp_rate stream "$((CURVES * CURVE_BYTES))")
  local_rate=$(zrvlog_rate gpib)
  limit+=("$(awk -v a="$vxi" -v b="$one" 'BEGIN { print a / b }')")
  stream+=("$(awk -v a="$vxi" -v b="$all" 'BEGIN { print a / b }')")
  same+=("$(awk -v a="$vxi" -v b="$like" 'BEGIN { print a / b }')")
  canned+=("$(awk -v a="$from_memory" -v b="$like" 'BEGIN { print a / b }')")
  gpib+=("$(awk -v a="$vxi" -v b="$local_rate" 'BEGIN { print a / b }')")
  if [ "$have_pyvisa" = 1 ]; then
    py=$(pyvisa_rate)
    python+=("$(awk -v a="$py" -v b="$vxi" 'BEGIN { print a / b }')")
  fi
done

failed=0
report "zrvlog VXI-11 / TCP, the same $exchanges exchanges, from memory" 0.9 "${canned[@]}" || failed=1
report "zrvlog VXI-11 from zrvsim / TCP, the same exchanges" - "${same[@]}"
report "zrvlog VXI-11 / TCP, one exchange a curve" - "${limit[@]}"
report "zrvlog VXI-11 / TCP, one stream" - "${stream[@]}"
report "zrvlog VXI-11 / zrvlog in-process (no network)" - "${gpib[@]}"
if [ "$have_pyvisa" = 1 ]; then
  report "pyvisa-py VXI-11 / zrvlog VXI-11" - "${python[@]}"
elif [ -z "${ZRV_BENCH_NETNS:-}" ]; then
  echo "pyvisa-py VXI-11 / zrvlog VXI-11: left out (it needs port 111: run as root)"
else
  echo "pyvisa-py VXI-11 / zrvlog VXI-11: left out ($PYTHON lacks pyvisa and pyvisa_py: apt install python3-pyvisa-py)"
fi
exit $failed
