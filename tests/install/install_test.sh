#!/bin/sh
# What `make install` puts under a prefix, and the installed programs run
# from there: zrvlog-sim against the installed virtual instrument (with the
# default scenario, and with one given), zrvlog alone never finding it.
# Usage: tests/install/install_test.sh BUILD_DIR
set -eu
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/zrv-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

env -u DESTDIR cmake --install "$build" --prefix "$work/usr" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }
for f in bin/zrvlog bin/zrvview bin/zrvlog-sim bin/zrvsim lib/zrvlog/sim/libgpib.so.0 share/zrvlog/demo.scenario \
         share/man/man1/zrvlog.1.gz share/man/man1/zrvview.1.gz share/man/man1/zrvlog-sim.1.gz share/man/man1/zrvsim.1.gz; do
  [ -f "$work/usr/$f" ] || fail "not installed: $f"
done
stray=$(find "$work/usr" -name 'libgpib*' ! -path "$work/usr/lib/zrvlog/sim/*")
[ -z "$stray" ] || fail "a libgpib outside lib/zrvlog/sim: $stray"

answers='\n1\n1\n10\n\ny\nb\n'
mkdir "$work/run" "$work/run2" "$work/run3"
unset LD_LIBRARY_PATH ZRV_SIM_SCENARIO ZRV_SIM_TRACE

# The default scenario: the demonstration's generic model, ten binary files.
status=0
(cd "$work/run" && printf "$answers" | "$work/usr/bin/zrvlog-sim" >out 2>err) || status=$?
[ $status -eq 0 ] || fail "zrvlog-sim: status $status: $(cat "$work/run/err")"
grep -q ' ID ZRV 540,' "$work/run/out" || fail "zrvlog-sim: not the demonstration's instrument"
[ "$(ls "$work/run"/hlv*-1-.isf 2>/dev/null | wc -l)" -eq 10 ] || fail "zrvlog-sim: not 10 files: $(ls "$work/run")"

# A scenario given, and zrvlog's options passed on.
printf 'model zrv2\n' >"$work/zrv2.scenario"
status=0
(cd "$work/run2" && printf "$answers" | "$work/usr/bin/zrvlog-sim" "$work/zrv2.scenario" >out 2>err) || status=$?
[ $status -eq 0 ] || fail "zrvlog-sim SCENARIO: status $status"
grep -q ' ID ZRV 2440,' "$work/run2/out" || fail "zrvlog-sim SCENARIO: the scenario was not used"
version=$("$work/usr/bin/zrvlog-sim" --version) || fail "zrvlog-sim --version: status $?"
[ "$version" = "$("$work/usr/bin/zrvlog" --version)" ] || fail "zrvlog-sim --version: $version"
"$work/usr/bin/zrvsim" --version >/dev/null || fail "zrvsim --version: status $?"

# zrvlog alone: the loader does not look in lib/zrvlog/sim.
if ! /sbin/ldconfig -p 2>/dev/null | grep -q 'libgpib\.so\.0'; then
  status=0
  (cd "$work/run3" && printf "$answers" | "$work/usr/bin/zrvlog" >out 2>err) || status=$?
  [ $status -eq 1 ] || fail "zrvlog without the wrapper: status $status, expected 1"
  grep -q '^ibfind Error: Unable to find board!' "$work/run3/out" || fail "zrvlog without the wrapper found a driver"
fi

[ $failures -eq 0 ] || exit 1
echo "install: every check passed"
