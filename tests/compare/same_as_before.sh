#!/usr/bin/env bash
# Runs two builds of zrvlog side by side over a table of scenarios of the
# virtual instrument and compares everything a user or a script could see:
# standard output, standard error, the exit status, every file written and
# the trace of every driver call. For a change to the door that must leave
# the GPIB link exactly as it was.
# Usage: tests/compare/same_as_before.sh OLD_BUILD NEW_BUILD [SIM_DIR]
# SIM_DIR (default OLD_BUILD/sim) holds the libgpib.so.0 both runs load.
set -uo pipefail
old=$(cd "$1" && pwd) new=$(cd "$2" && pwd)
sim=$(cd "${3:-$old/sim}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/same-as-before-XXXXXX")
[ -n "${KEEP:-}" ] && echo "kept in $work" >&2 || trap 'rm -rf "$work"' EXIT

# name | scenario lines ("^" between lines) | zrvlog options | standard input
cases=(
  "dialog-binary|model generic|--no-wait|1 1 5 y b"
  "dialog-ascii-header|model zrv3^record_length 1000|--no-wait|8 2 3 y a y"
  "unattended-ascii|model zrv2|--source 1 --width 2 --count 6 --save ascii --header no --no-wait|"
  "four-channels-binary|model zrv8|--source 8 --width 1 --count 5 --save binary --no-wait|"
  "no-save|model generic|--source 2 --width 1 --count 7 --save no --no-wait|"
  "fail-ibfind|fail ibfind 1|--count 1 --save no --no-wait|1 1"
  "fail-ibdev|fail ibdev 1|--count 1 --save no --no-wait|1 1"
  "fail-ibclr|fail ibclr 1|--count 1 --save no --no-wait|1 1"
  "fail-ibwrt-id|fail ibwrt 1 iberr=2|--count 1 --save no --no-wait|1 1"
  "fail-ibrd-id|fail ibrd 1 ibsta=0xc100 iberr=6|--count 1 --save no --no-wait|1 1"
  "fail-ibwrt-curve|fail ibwrt 1 text=\"CURVE?\"|--source 1 --width 1 --count 3 --save no --no-wait|"
  "fail-ibrd-data|fail ibrd 6 ibsta=0xc100 iberr=6|--source 1 --width 1 --count 3 --save no --no-wait|"
  "fail-ibwait|fail ibwait 1|--source 1 --width 1 --count 3 --save no --no-wait|"
  "fail-ibrsp|fail ibrsp 1|--source 1 --width 1 --count 3 --save no --no-wait|"
  "no-srq|no_srq^time_scale 0.01|--source 1 --width 1 --count 3 --save no --no-wait|"
  "foreign-poll|poll_byte 0x40 2|--source 1 --width 1 --count 3 --save no --no-wait|"
  "block-longer|block_longer 1|--source 1 --width 1 --count 3 --save binary --no-wait|"
  "address-empty|address 4|--count 1 --save no --no-wait|1 1"
  "other-address|address 7|--address 7 --source 1 --width 1 --count 2 --save binary --no-wait|"
  "secondary|address 1|--secondary 97 --count 1 --save no --no-wait|1 1"
  "record-length-garbage|reply \"HOR:RECO?\" \"lots\\n\"|--source 1 --width 1 --count 1 --save no --no-wait|"
  "preamble-fails|fail ibrd 7|--source 1 --width 1 --count 1 --save binary --no-wait|"
  "scale-fails|fail ibwrt 1 text=\"DATA:SOURCE CH1;:HEADER OFF;:WFMPRE:CH1:YOFF?;YMULT?;YZERO?;XINCR?;PT_OFF?\"|--source 1 --width 1 --count 1 --save ascii --header no --no-wait|"
)

run_one() { # build out-folder scenario options input
  local build=$1 dest=$2 scenario=$3 options=$4 input=$5
  # Both builds run in the same folder, so paths in messages match.
  local out=$work/run
  rm -rf "$out"
  mkdir -p "$out/files"
  tr '^' '\n' <<<"$scenario" >"$out/scenario"
  (cd "$out/files" && tr ' ' '\n' <<<"$input" |
    LD_LIBRARY_PATH="$sim" ZRV_SIM_SCENARIO="$out/scenario" ZRV_SIM_TRACE="$out/trace" \
      "$build/zrvlog" $options >"$out/stdout" 2>"$out/stderr"
   echo $? >"$out/status")
  # The trace's times differ from run to run; the calls and their values do not.
  [ -f "$out/trace" ] && sed -E 's/[0-9]+\.[0-9]+ ?(ms|s|us)//g; s/^[0-9.]+ //' "$out/trace" >"$out/calls" && rm "$out/trace"
  # The rate and the date are the clock's.
  sed -i -E 's/[0-9]+\.[0-9]{2}/N.NN/g' "$out/stdout"
  find "$out/files" -name '*.dat' -exec sed -i -E '1,/^$/{s/[0-9]{2}[-/:][0-9]{2}[-/:][0-9]{2}/DD-DD-DD/g}' {} +
  mkdir -p "$(dirname "$dest")"
  mv "$out" "$dest"
}

failed=0
for c in "${cases[@]}"; do
  IFS='|' read -r name scenario options input <<<"$c"
  run_one "$old" "$work/old/$name" "$scenario" "$options" "$input"
  run_one "$new" "$work/new/$name" "$scenario" "$options" "$input"
  if diff -r "$work/old/$name" "$work/new/$name" >"$work/diff" 2>&1; then
    printf 'same  %-24s status %s\n' "$name" "$(cat "$work/new/$name/status")"
  else
    printf 'DIFF  %-24s\n' "$name"
    head -40 "$work/diff"
    failed=1
  fi
done
exit $failed
