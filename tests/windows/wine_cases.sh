#!/usr/bin/env bash
# The Windows build, run for real under wine. Each case runs the Linux build
# against the virtual instrument (libgpib.so.0) and the Windows build against
# the same instrument built as GPIB-32.DLL beside zrvlog.exe, with the same
# scenario and the same answers, and compares what the two leave behind:
#   - every file, byte for byte (the date and time in an ASCII header are each
#     checked against the clock of their own run, then compared masked);
#   - standard output, after Windows' CR LF line ends become LF (the rate line
#     and the elapsed seconds, which measure each run, are masked);
#   - the exit status;
#   - the instrument's trace of every driver call.
# The VXI-11 cases run the Windows build over the network against zrvsim on
# Linux (a zrvsim of its own for every run, as its faults count calls over its
# life) and hold it to the Linux build over the drop-in library, or, where the
# scenario is a network fault that library cannot show, to the Linux build
# over VXI-11; the instrument's trace is always held to a Linux run over
# VXI-11. They need port 111 for the portmapper, and are skipped without it.
# The raw socket cases run the Windows build over zrvsim --socket (a port of
# the system's choice, never skipped) and hold it to the Linux build over the
# drop-in library; the status byte is polled there as often as the clock
# allows, so no trace is compared.
# The GPIB adapter cases run the Windows build over zrvsim's adapter on TCP
# (a port of the system's choice) and hold it to the Linux build over the
# drop-in library, the trace to a Linux run over the adapter.
#
# Usage: tests/windows/wine_cases.sh
#   BUILD      Linux build folder (zrvlog, zrvsim, sim/libgpib.so.0); default build
#   WIN_BUILD  Windows build folder (zrvlog.exe, sim/GPIB-32.DLL); default build-win
#   ZRV_WINE_KEEP=1 keeps the scratch folder (wine prefix, every run) for a look.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
BUILD=${BUILD:-build}
WIN_BUILD=${WIN_BUILD:-build-win}
linux_exe=$root/$BUILD/zrvlog
linux_sim=$root/$BUILD/sim
zrvsim=$root/$BUILD/zrvsim
resource=TCPIP::127.0.0.1::inst0::INSTR
win_exe=$root/$WIN_BUILD/zrvlog.exe
win_dll=$root/$WIN_BUILD/sim/GPIB-32.DLL
objdump=i686-w64-mingw32-objdump

# Both runs read the local date and time with the same fixed offset, one that
# differs from UTC so that a time zone left unapplied shows. Linux reads TZ in
# POSIX form; wine hands the same zone to GetLocalTime.
export TZ=LCL-1:00

for f in "$linux_exe" "$linux_sim/libgpib.so.0" "$zrvsim" "$win_exe" "$win_dll"; do
  [ -f "$f" ] || { echo "wine_cases: missing $f (make && make windows first)" >&2; exit 2; }
done
command -v wine >/dev/null || { echo "wine_cases: wine is not installed" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zrv-wine-XXXXXX")
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# --- Built as a Windows program should be ---------------------------------
# Only DLLs that Windows itself has, plus the GPIB driver for the program.
check_imports() {
  local file=$1 allowed=$2 dll
  while read -r dll; do
    grep -qixF "$dll" <<<"$allowed" || fail "$(basename "$file") imports $dll"
  done < <("$objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
}
system_dlls=$'KERNEL32.dll\nmsvcrt.dll\nUSER32.dll\nADVAPI32.dll\nWS2_32.dll'
check_imports "$win_exe" "$system_dlls"
check_imports "$win_dll" "$system_dlls"
headers=$("$objdump" -p "$win_exe")
grep -q 'Magic.*010b' <<<"$headers" || fail "zrvlog.exe is not a 32-bit (PE32) program"
grep -q 'Subsystem.*Windows CUI' <<<"$headers" || fail "zrvlog.exe is not a console program"

# The driver's entries, undecorated, and nothing else (ibask and FindLstn
# for --scan).
want_exports=$(printf '%s\n' FindLstn ibask ibclr ibdev ibfindA ibloc ibonl ibrd ibrsp ibsre ibwait ibwrt \
                 user_ibcnt user_iberr user_ibsta | sort)
have_exports=$("$objdump" -p "$win_dll" | sed -n 's/^\s*\[ *[0-9]*\] \([A-Za-z_][A-Za-z_0-9]*\)$/\1/p' | sort)
[ "$have_exports" = "$want_exports" ] ||
  fail "GPIB-32.DLL exports: $(echo $have_exports) (want: $(echo $want_exports))"

# --- A fresh 32-bit wine prefix, kept served for the whole run -------------
export WINEPREFIX=$scratch/prefix WINEARCH=win32 WINEDEBUG=-all
# No Mono or Gecko: a console program needs neither, and asking for them stalls.
export WINEDLLOVERRIDES="mscoree,mshtml="
keeper=""
zrvsim_pid=""
finish() {
  stop_zrvsim
  if [ -n "$keeper" ]; then
    exec 9>&-                       # cmd.exe reads end of input and exits
    wait "$keeper" 2>/dev/null || true
    # A program that a time-out killed may linger: then end the server.
    timeout 30 wineserver -w 2>/dev/null || wineserver -k 2>/dev/null || true
  fi
  if [ "${ZRV_WINE_KEEP:-0}" != 0 ]; then
    echo "wine_cases: kept $scratch"
  else
    rm -rf "$scratch"
  fi
}

# --- zrvsim, one for each run over VXI-11 ------------------------------------
# Starts zrvsim serving the scenario file $1 for the run whose files go to
# $2: its trace of the instrument's calls in $2.trace (where a run over the
# driver has the driver's), its own lines in $2-zrvsim.out and .err; the
# faces it serves follow (--vxi11 by default); a raw socket's resource goes
# to socket_resource. Returns once it listens; false when it ends first or
# does not within 10 s.
socket_resource=""
start_zrvsim() {
  local faces=("${@:3}")
  [ ${#faces[@]} != 0 ] || faces=(--vxi11)
  ZRV_SIM_TRACE=$2.trace "$zrvsim" "${faces[@]}" "$1" >"$2-zrvsim.out" 2>"$2-zrvsim.err" &
  zrvsim_pid=$!
  for _ in $(seq 100); do
    if grep -qE '^(vxi11|prologix|socket) tcp ' "$2-zrvsim.out"; then
      socket_resource=TCPIP::127.0.0.1::$(sed -n 's/^socket tcp //p' "$2-zrvsim.out")::SOCKET
      return 0
    fi
    kill -0 "$zrvsim_pid" 2>/dev/null || break
    sleep 0.1
  done
  stop_zrvsim
  return 1
}
# True when the zrvsim started for $1 holds port 111, where clients ask the
# portmapper: one of its own, or one it registered with.
has_port_111() {
  local first
  first=$(head -n 1 "$1-zrvsim.out")
  [ "$first" = "portmapper tcp 111" ] || [ "$first" = "portmapper registered 111" ]
}
stop_zrvsim() {
  [ -n "$zrvsim_pid" ] || return 0
  kill -TERM "$zrvsim_pid" 2>/dev/null || true
  wait "$zrvsim_pid" 2>/dev/null || true
  zrvsim_pid=""
}
trap finish EXIT

# Whether port 111 can be had here (as root, or beside a running portmapper).
: >"$scratch/defaults.scenario"
net_cases=yes
if ! start_zrvsim "$scratch/defaults.scenario" "$scratch/probe" || ! has_port_111 "$scratch/probe"; then
  net_cases=""
  echo "wine_cases: skipping the VXI-11 cases: zrvsim can neither serve a portmapper on port 111" \
       "here nor register with one there (it said: $(cat "$scratch/probe-zrvsim.out" \
       "$scratch/probe-zrvsim.err" | tr '\n' ' ' | sed 's/ $//'))"
fi
stop_zrvsim
started=$(date +%s)
wineboot --init >/dev/null 2>&1
# wineserver ends after the last program and takes seconds to come back: one
# cmd.exe waiting on a pipe keeps it (and the prefix's services) up meanwhile.
mkfifo "$scratch/keeper"
wine cmd.exe <"$scratch/keeper" >/dev/null 2>&1 &
keeper=$!
exec 9>"$scratch/keeper"
echo "wine_cases: 32-bit prefix ready in $(($(date +%s) - started)) s"

# The program's folder with or without the driver beside it.
mkdir -p "$scratch/bin-sim" "$scratch/bin-none"
cp "$win_exe" "$win_dll" "$scratch/bin-sim/"
cp "$win_exe" "$scratch/bin-none/"
mkdir -p "$scratch/lib-none"

winpath() { printf 'Z:%s' "${1//\//\\}"; }

# --- The cases --------------------------------------------------------------
names=() drivers=() inputs=() scenarios=() statuses=() marks=() counts=() stamps=() options=() prepares=()
add_case() {
  names+=("$1") drivers+=("$2") inputs+=("$3") scenarios+=("$4") statuses+=("$5") marks+=("$6") counts+=("$7")
  stamps+=("$8") options+=("${9:-}") prepares+=("${10:-}")
}
# driver: sim, the virtual instrument as the driver (libgpib.so.0,
# GPIB-32.DLL); none, no driver at all; net, the Windows build over VXI-11
# (with no driver beside it) held to the Linux build over the driver;
# net-only, both builds over VXI-11; sock, the Windows build over a raw
# socket, and adapter, over the GPIB adapter's TCP face, each held to the
# Linux build over the driver. answers: one per line, "-" an empty line
# (the Enter after the banner and before the acquisitions); scenario: its lines separated by "|"; files: how
# many the run writes (in any folder below its own); stamps: how many of them
# have a header (a date and time); options: the command line, words without
# blanks; prepare: what each run's folder holds before it starts, words
# "file:NAME" (an older file of that name) or "dir:NAME" (a folder in the way).
#        name                 driver answers                 scenario                              status stdout holds                                  files stamps
add_case one_channel_binary   sim    "- 1 1 5 - y b"         "record_length 1000"                  0 "waveforms were xfered in"                     5 0
add_case four_channel_ascii   sim    "- 8 2 1 - y a y y y y" "record_length 20000"                 0 "Waveforms saved in hlv1-4.dat file"           4 4
add_case family_2_ascii       sim    "- 1 1 2 - y a y n"     "model zrv2"                          0 "Waveforms saved in hlv2-1.dat file"           2 1
add_case abort_on_curve_query sim    "- 1 2 3 -"             'fail ibwrt 1 text="CURVE?" iberr=2'  1 "ibwrt Error: Unable to Send CURVE?"           0 0
add_case time_out             sim    "- 1 1 1 -"             "no_srq|time_scale 0.001"             1 "Your GPIB Timed Out before ACQ was complete"  0 0
add_case missing_driver       none   ""                      ""                                    1 "ibfind Error: Unable to find board!"          0 0
add_case unattended           sim    ""                      "record_length 1000"                  0 "Waveforms saved in hlv2-4.dat file"           8 8 \
  "--source 8 --width 2 --count 2 --save ascii --header yes --no-wait -C out/run1"
# A curve block or a record length that is not what the run must have, a
# failed wait: the run ends, nothing saved.
add_case block_shorter        sim    "- 1 1 3 -"             "block_shorter 10"                    1 "THE SCOPE IS READY TO ACQUIRE"                0 0
add_case record_length_text   sim    "- 1 1 3 -"             'reply "HOR:RECO?" "5.0E+2\n"'        1 "The Scope is Setting"                         0 0
add_case wait_fails           sim    "- 1 1 2 -"             "fail ibwait 1 ibsta=0x8000 iberr=14" 1 "ibwait Error"                                 0 0
# A scale reply past 80 bytes read whole; one without values refused; an
# identification holding line ends and terminal sequences shown and written
# escaped.
add_case long_scale_reply     sim    "- 1 1 2 - y a y y"     'reply "PT_OFF?" "0.00000000000000E+000;4.00000000000000E-003;0.00000000000000E+000;1.00000000000000E-005;250\n"' \
  0 "Waveforms saved in hlv2-1.dat file" 2 2
add_case scale_without_values sim    "- 1 1 2 - y a"         'reply "PT_OFF?" "\n"'                1 "BINARY OR ASCII? B/A"                         0 0
add_case hostile_id           sim    "- 1 1 2 - y a y y"     'id "ZRV\x1b]0;t\x07 540\r\n:;CURVE #3500"' \
  0 "ID ZRV\x1B]0;t\x07 540\r\n:;CURVE #3500" 2 2
# Files written under a temporary name and moved over the older ones; a
# folder in the way stops the save with the files before it whole.
add_case older_files_replaced sim    "- 1 1 2 - y a n n"     ""                                    0 "Waveforms saved in hlv2-1.dat file"           2 0 \
  "" "file:hlv1-1.dat file:hlv2-1.dat"
add_case folder_in_the_way    sim    "- 1 1 3 - y b"         ""                                    1 "unable to open hlv2-1-.isf"                   1 0 \
  "" "dir:hlv2-1-.isf"
# The header answer given: the ASCII files are written several at once, and
# still replaced, reported and stopped in order.
add_case unattended_replaced  sim    ""                      ""                                    0 "Waveforms saved in hlv4-1.dat file"           4 0 \
  "--source 1 --width 1 --count 4 --save ascii --header no --no-wait" "file:hlv2-1.dat"
add_case unattended_in_the_way sim   ""                      ""                                    1 "unable to open hlv3-1.dat"                    2 2 \
  "--source 1 --width 1 --count 5 --save ascii --header yes --no-wait" "dir:hlv3-1.dat"
# A paced stream: each acquisition's files written while the next waits for
# its time, an index with each one's start (masked as the stamps are).
add_case stream_paced         sim    ""                      "record_length 2000"                  0 "Waveforms saved in run-hlv4-1-.isf file"      5 0 \
  "--source 1 --width 2 --count 4 --save binary --stream --every 300ms --prefix run- --no-wait"
# Over VXI-11 (the resource is put before the options): curves through
# Winsock as through the driver; a connection the instrument drops mid-curve
# ends the run with the same report, nothing saved.
add_case net_one_channel_binary net  "- 1 1 5 - y b"         "record_length 1000"                  0 "waveforms were xfered in"                     5 0
add_case net_four_channel_ascii net  ""                      "record_length 2000"                  0 "Waveforms saved in hlv3-4.dat file"          12 0 \
  "--source 8 --width 2 --count 3 --save ascii --header no --no-wait"
add_case net_dropped_read     net-only ""                    "net_drop device_read 6"              1 "device_read Error: WAVEFORM READ"             0 0 \
  "--source 1 --width 1 --count 3 --save binary --no-wait"
# Over a raw SCPI socket: the same curves through Winsock, blocks read by
# their length and the acquisition's end found by polling *STB?.
add_case sock_one_channel_binary sock "- 1 1 5 - y b"        "record_length 1000"                  0 "waveforms were xfered in"                     5 0
add_case sock_four_channel_ascii sock ""                     "record_length 2000"                  0 "Waveforms saved in hlv3-4.dat file"          12 0 \
  "--source 8 --width 2 --count 3 --save ascii --header no --no-wait"
# --scan: the driver's find-listeners call through its stdcall entry, and
# a LAN instrument itself over Winsock.
add_case scan                 sim    ""                      "address 9"                           0 "GPIB0::9::INSTR  ID ZRV 540"                  0 0 \
  "--scan --timeout 3"
add_case net_scan             net-only ""                    ""                                    0 "inst0::INSTR  ID ZRV 540"                     0 0 \
  "--scan"
# Behind the GPIB adapter, on TCP: the same curves through Winsock.
add_case adapter_four_channel_binary adapter "" "record_length 2000"                 0 "Waveforms saved in hlv3-4-.isf file"         12 0 \
  "--source 8 --width 2 --count 3 --save binary --no-wait"

# Standard output as compared: LF line ends, the measured rate masked.
normal_out() {
  sed -e 's/\r$//' \
      -e 's/^transfer rate = .*/transfer rate = (measured)/' \
      -e 's/\( waveforms were xfered in \)[0-9.]* sec$/\1(measured) sec/' "$1"
}

# The stamp of an ASCII header line, "MM/DD/YY,HH:MM:SS", must lie within its
# own run; printed masked so the two runs compare.
stamp='^[0-9][0-9]/[0-9][0-9]/[0-9][0-9],[0-9][0-9]:[0-9][0-9]:[0-9][0-9]$'
check_stamps() { # label file run_start run_end
  local line t
  while read -r line; do
    t=$(date -d "20${line:6:2}-${line:0:2}-${line:3:2} ${line:9:8}" +%s 2>/dev/null) || t=0
    if [ "$t" -lt $(($3 - 1)) ] || [ "$t" -gt $(($4 + 1)) ]; then
      fail "$1: header stamp $line is not the local time of its run" \
           "($(date -d "@$3" +%m/%d/%y,%H:%M:%S) to $(date -d "@$4" +%m/%d/%y,%H:%M:%S))"
    fi
  done < <(grep -a "$stamp" "$2" || true)
}
# The index's times too: "2026-12-31T21:30:00.123+01:00".
iso_time=',[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\.[0-9]\{3\}[+-][0-9][0-9]:[0-9][0-9],'
masked_file() { sed -e "s#$stamp#(date),(time)#" -e "s#$iso_time#,(time),#" "$1"; }

# The trace lines of driver calls (comment lines dropped), LF line ends.
normal_trace() { [ -f "$1" ] && grep -av '^#' "$1" | sed -e 's/\r$//' || true; }

# A Linux run in the folder $1 (its output beside it, $1.out and $1.err)
# with the driver found in the folder $2; zrvlog's arguments follow.
linux_run() {
  (cd "$1" &&
     LD_LIBRARY_PATH=$2 ZRV_SIM_SCENARIO=${1%/*}/scenario ZRV_SIM_TRACE=$1.trace \
       timeout 60 "$linux_exe" "${@:3}" <"${1%/*}/stdin" >"$1.out" 2>"$1.err")
}

# A zrvsim serving the case's scenario behind its GPIB adapter on TCP for the
# run whose files go to $1; the resource that reaches it in the array net.
serve_adapter() {
  local port
  if start_zrvsim "${1%/*}/scenario" "$1" --prologix-tcp 0; then
    port=$(sed -n 's/^prologix tcp //p' "$1-zrvsim.out")
    net=(--resource "PRLGX-TCPIP::127.0.0.1::$port::1::INSTR")
  else
    fail "${1##*/case-}: no zrvsim adapter for this run: $(cat "$1-zrvsim.err" 2>/dev/null | tr '\n' ' ')"
    net=(--resource "PRLGX-TCPIP::127.0.0.1::1::1::INSTR")
  fi
}

# A zrvsim serving the case's scenario for the run whose files go to $1 (a
# raw socket's with $2 = socket).
serve_run() {
  if [ "${2:-}" = socket ]; then
    start_zrvsim "${1%/*}/scenario" "$1" --socket 0 ||
      fail "${1##*/case-}: no zrvsim socket face for this run: $(cat "$1-zrvsim.err" 2>/dev/null)"
    return 0
  fi
  start_zrvsim "${1%/*}/scenario" "$1" && has_port_111 "$1" ||
    fail "${1##*/case-}: no zrvsim on port 111 for this run:" \
         "$(cat "$1-zrvsim.out" "$1-zrvsim.err" 2>/dev/null | tr '\n' ' ' | sed 's/ $//')"
}

run_case() {
  local i=$1 name=${names[$1]} dir=$scratch/case-${names[$1]}
  mkdir -p "$dir/linux" "$dir/windows"
  local answers=""
  for word in ${inputs[$i]}; do [ "$word" = - ] && word=""; answers+="$word"$'\n'; done
  printf '%s' "$answers" >"$dir/stdin"
  # The Windows run gets the answers with Windows line ends, as an answer file
  # made on Windows has them; the console's text mode reads them as LF.
  sed 's/$/\r/' "$dir/stdin" >"$dir/stdin-crlf"
  tr '|' '\n' <<<"${scenarios[$i]}" >"$dir/scenario"

  local what
  for what in ${prepares[$i]}; do
    case $what in
      file:*) for side in linux windows; do echo "an older ${what#file:}" >"$dir/$side/${what#file:}"; done ;;
      dir:*) mkdir -p "$dir/linux/${what#dir:}" "$dir/windows/${what#dir:}" ;;
    esac
  done

  # Over VXI-11 a run names the resource and has no driver to fall back on.
  local lib=$linux_sim bin=$scratch/bin-sim net=() linux_net=() ref_trace=$dir/linux.trace
  case ${drivers[$i]} in
    none) lib=$scratch/lib-none; bin=$scratch/bin-none ;;
    net) bin=$scratch/bin-none; net=(--resource "$resource"); ref_trace=$dir/linux-net.trace ;;
    net-only) lib=$scratch/lib-none; bin=$scratch/bin-none; net=(--resource "$resource"); linux_net=("${net[@]}") ;;
    sock) bin=$scratch/bin-none ;;
    adapter) bin=$scratch/bin-none; net=(--resource adapter); ref_trace=$dir/linux-net.trace ;;
  esac
  local before=$failures

  local l0 l1 w0 w1 lrc=0 wrc=0 nrc=0
  l0=$(date +%s)
  [ ${#linux_net[@]} = 0 ] || serve_run "$dir/linux"
  linux_run "$dir/linux" "$lib" "${linux_net[@]}" ${options[$i]} || lrc=$?
  stop_zrvsim
  l1=$(date +%s)
  if [ "${drivers[$i]}" = net ] || [ "${drivers[$i]}" = adapter ]; then
    # The bus traffic over the network, for the Windows run's to be held to.
    mkdir -p "$dir/linux-net"
    if [ "${drivers[$i]}" = adapter ]; then serve_adapter "$dir/linux-net"; else serve_run "$dir/linux-net"; fi
    linux_run "$dir/linux-net" "$scratch/lib-none" "${net[@]}" ${options[$i]} || nrc=$?
    stop_zrvsim
    [ "$nrc" = "$lrc" ] || fail "$name: Linux build exit status $nrc over VXI-11, $lrc over the driver"
  fi
  w0=$(date +%s)
  if [ "${drivers[$i]}" = adapter ]; then
    serve_adapter "$dir/windows"
  elif [ "${drivers[$i]}" = sock ]; then
    serve_run "$dir/windows" socket
    net=(--resource "$socket_resource")
  elif [ ${#net[@]} != 0 ]; then
    serve_run "$dir/windows"
  fi
  (cd "$dir/windows" &&
     ZRV_SIM_SCENARIO=$(winpath "$dir/scenario") ZRV_SIM_TRACE=$(winpath "$dir/windows.trace") \
       timeout 60 wine "$bin/zrvlog.exe" "${net[@]}" ${options[$i]} <"$dir/stdin-crlf" >"$dir/windows.out" \
       2>"$dir/windows.err") ||
    wrc=$?
  stop_zrvsim
  w1=$(date +%s)

  [ "$lrc" = "${statuses[$i]}" ] || fail "$name: Linux build exit status $lrc, expected ${statuses[$i]}"
  [ "$wrc" = "$lrc" ] || fail "$name: exit status $wrc under wine, $lrc on Linux"

  normal_out "$dir/linux.out" >"$dir/linux.cmp"
  normal_out "$dir/windows.out" >"$dir/windows.cmp"
  if [ "${drivers[$i]}" = none ]; then
    # The count of a failed load is the system's own error code: ENOENT on
    # Linux, ERROR_MOD_NOT_FOUND (126) on Windows.
    grep -qx 'ibcntl= 2 (0x2)' "$dir/linux.cmp" || fail "$name: Linux count is not ENOENT"
    grep -qx 'ibcntl= 126 (0x7E)' "$dir/windows.cmp" || fail "$name: Windows count is not 126"
    sed -i 's/^ibcntl= .*/ibcntl= (system error)/' "$dir/linux.cmp" "$dir/windows.cmp"
    grep -q 'GPIB-32.DLL' "$dir/windows.err" || fail "$name: standard error does not name GPIB-32.DLL"
  fi
  grep -qF "${marks[$i]}" "$dir/linux.cmp" || fail "$name: Linux output lacks \"${marks[$i]}\""
  if ! cmp -s "$dir/linux.cmp" "$dir/windows.cmp"; then
    fail "$name: standard output differs (Linux, then wine):"
    diff "$dir/linux.cmp" "$dir/windows.cmp" | head -20 || true
  fi
  [ "$(grep -c $'\r$' "$dir/windows.out")" = "$(wc -l <"$dir/windows.out")" ] ||
    fail "$name: a console line under wine does not end in CR LF"

  local lfiles wfiles
  lfiles=$(cd "$dir/linux" && find . -type f | sed 's|^\./||' | sort)
  wfiles=$(cd "$dir/windows" && find . -type f | sed 's|^\./||' | sort)
  [ "$(wc -w <<<"$lfiles")" = "${counts[$i]}" ] ||
    fail "$name: Linux build wrote $(wc -w <<<"$lfiles") files, expected ${counts[$i]}"
  [ "$lfiles" = "$wfiles" ] || fail "$name: files differ: Linux: $(echo $lfiles); wine: $(echo $wfiles)"
  local headers=0
  for f in $lfiles; do
    headers=$((headers + $(grep -ac "$stamp" "$dir/linux/$f" || true)))
    [ -f "$dir/windows/$f" ] || continue
    check_stamps "$name: $f (Linux)" "$dir/linux/$f" "$l0" "$l1"
    check_stamps "$name: $f (wine)" "$dir/windows/$f" "$w0" "$w1"
    cmp -s <(masked_file "$dir/linux/$f") <(masked_file "$dir/windows/$f") ||
      fail "$name: $f differs: $(cmp <(masked_file "$dir/linux/$f") <(masked_file "$dir/windows/$f") 2>&1 | head -1)"
  done
  [ "$headers" = "${stamps[$i]}" ] || fail "$name: $headers file headers with a date and time, expected ${stamps[$i]}"
  # The summary of a save: the same files and size; the folder is each run's own.
  local lsummary wsummary
  lsummary=$(sed -n 's/\r$//; s/, saved in .*//p' "$dir/linux.err")
  wsummary=$(sed -n 's/\r$//; s/, saved in .*//p' "$dir/windows.err")
  [ "$lsummary" = "$wsummary" ] || fail "$name: summary \"$wsummary\" under wine, \"$lsummary\" on Linux"
  if [ ${#net[@]} != 0 ]; then
    # Over the network the program's own lines on standard error (a failure
    # named with the resource, the summary) are the same as on Linux; wine
    # adds lines of its own.
    local lreport wreport
    lreport=$(sed -n 's/\r$//; s/, saved in .*//; /^zrvlog: /p' "$dir/linux.err")
    wreport=$(sed -n 's/\r$//; s/, saved in .*//; /^zrvlog: /p' "$dir/windows.err")
    [ "$lreport" = "$wreport" ] || fail "$name: standard error under wine: \"$wreport\"; on Linux: \"$lreport\""
  fi
  # (A save that fails ends without one.) It counts the waveform files, not
  # an index beside them.
  local waveforms
  waveforms=$(grep -cv -- '-index\.csv$' <<<"$lfiles" || true)
  [ "${counts[$i]}" = 0 ] || [ "${statuses[$i]}" != 0 ] || grep -q "^zrvlog: $waveforms files, " <<<"$lsummary" ||
    fail "$name: standard error lacks the summary of the save"

  if [ "${drivers[$i]}" != none ] && [ "${drivers[$i]}" != sock ]; then
    [ -s "$ref_trace" ] || fail "$name: no trace of the Linux run"
    if ! cmp -s <(normal_trace "$ref_trace") <(normal_trace "$dir/windows.trace"); then
      fail "$name: the bus traffic differs (Linux, then wine):"
      diff <(normal_trace "$ref_trace") <(normal_trace "$dir/windows.trace") | head -10 || true
    fi
  fi
  [ "$failures" = "$before" ] && echo "ok   $name (exit $lrc, $(wc -w <<<"$lfiles") files)"
  return 0
}

skipped=0
for i in "${!names[@]}"; do
  if [ -z "$net_cases" ] && [[ ${drivers[$i]} == net* ]]; then
    skipped=$((skipped + 1))
    continue
  fi
  run_case "$i"
done

if [ "$failures" -gt 0 ]; then
  echo "wine_cases: $failures failure(s); ZRV_WINE_KEEP=1 keeps every run for a look"
  exit 1
fi
if [ "$skipped" -gt 0 ]; then
  echo "wine_cases: all $((${#names[@]} - skipped)) cases run agree with the Linux build;" \
       "$skipped VXI-11 cases skipped (no port 111)"
else
  echo "wine_cases: all ${#names[@]} cases agree with the Linux build"
fi
