#!/bin/sh
# What `make install` puts under a prefix, and the installed programs run
# from there: zrvlog-sim against the installed virtual instrument (with the
# default scenario, and with one given), zrvlog alone never finding it; the
# documents in share/doc/zrvlog, their links holding there, and the manual
# pages rendering.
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
         share/man/man1/zrvlog.1.gz share/man/man1/zrvview.1.gz share/man/man1/zrvlog-sim.1.gz share/man/man1/zrvsim.1.gz \
         share/man/man5/zrvlog-scenario.5.gz \
         share/doc/zrvlog/README.md share/doc/zrvlog/CONTRIBUTING.md share/doc/zrvlog/copyright share/doc/zrvlog/changelog.gz \
         share/doc/zrvlog/docs/zrvview-four-channels.png; do
  [ -f "$work/usr/$f" ] || fail "not installed: $f"
done
stray=$(find "$work/usr" -name 'libgpib*' ! -path "$work/usr/lib/zrvlog/sim/*")
[ -z "$stray" ] || fail "a libgpib outside lib/zrvlog/sim: $stray"

# The documents: the changelog a whole gzip file, the copyright file plain,
# and every relative link of a page leading to an installed file.
doc=$work/usr/share/doc/zrvlog
gzip -t "$doc/changelog.gz" 2>/dev/null && [ -n "$(gzip -dc "$doc/changelog.gz" | head -c 1)" ] ||
  fail "changelog.gz is no gzip file or is empty"
gzip -t "$doc/copyright" 2>/dev/null && fail "copyright is compressed"
[ -s "$doc/copyright" ] || fail "copyright is empty"
[ -n "$(find "$doc/docs" -name '*.md' 2>/dev/null)" ] || fail "no page of docs/ installed"
for page in "$doc/README.md" "$doc/CONTRIBUTING.md" "$doc"/docs/*.md; do
  [ -f "$page" ] || continue
  for target in $(grep -o '](\([^)#]*\)[^)]*)' "$page" | sed 's/^](\([^)#]*\).*/\1/'); do
    case $target in http://* | https://* | mailto:* | '') continue ;; esac
    [ -e "$(dirname "$page")/$target" ] || fail "${page#"$doc"/} links to $target, which is not installed"
  done
done
# The installed scenario names the manual page that describes it.
grep -q 'zrvlog-scenario(5)' "$work/usr/share/zrvlog/demo.scenario" ||
  fail "demo.scenario does not point at zrvlog-scenario(5)"
for page in "$work"/usr/share/man/man1/zrvlog.1.gz "$work"/usr/share/man/man1/zrvview.1.gz \
            "$work"/usr/share/man/man1/zrvsim.1.gz "$work"/usr/share/man/man5/zrvlog-scenario.5.gz; do
  [ -f "$page" ] || continue
  warnings=$(gzip -dc "$page" | groff -ww -z -man 2>&1) || fail "${page#"$work"/}: groff failed: $warnings"
  [ -z "$warnings" ] || fail "${page#"$work"/}: groff warns: $warnings"
done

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
