#!/usr/bin/env bash
# The fresh-machine check: the README's first commands on a minimal Debian 12
# that has only a C++ toolchain, CMake, git, GoogleTest and Google Benchmark.
#   1. A minimal Debian 12 is made once with mmdebstrap from this machine's
#      apt sources and cached (made again when the package set below changes);
#      each check runs in a fresh copy of it.
#   2. A clone of the committed HEAD goes into the copy, and there, as root:
#        make demo   with piped answers (10 one-channel acquisitions, binary files)
#        make test
#        make package, the package's contents checked, apt install ./build/zrvlog_*.deb
#        the installed zrvlog-sim run once against the installed virtual instrument
#   3. Any step failing, or a demo or installed run that saved no file, fails the check.
# Usage: tests/fresh/check.sh         (as root: it uses chroot and bind mounts)
#   ZRV_FRESH_CACHE  cache folder (default /var/cache/zrvlog-fresh-system): the
#                    minimal system and the packages apt downloads into it
#   ZRV_FRESH_KEEP=1 keeps the copy the check ran in, for a look
# Uncommitted changes are not part of the check. Logs: $ZRV_FRESH_CACHE/last/.
set -uo pipefail
top=$(git -C "$(dirname "$0")" rev-parse --show-toplevel) || { echo "fresh: not in a git checkout"; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "fresh: needs root (chroot, mount); run it with sudo"; exit 2; }
head=$(git -C "$top" rev-parse HEAD)
cache=${ZRV_FRESH_CACHE:-/var/cache/zrvlog-fresh-system}
base=$cache/base
logs=$cache/last
include=build-essential,cmake,git,libgtest-dev,libgmock-dev,libbenchmark-dev,ca-certificates
# Enter, source 1, width 1, 10 acquisitions, Enter, save y, binary.
answers='\n1\n1\n10\n\ny\nb\n'
mkdir -p "$cache/archives/partial"
rm -rf "$logs" && mkdir -p "$logs"
started=$SECONDS
step() { echo "== $* ($((SECONDS - started)) s)"; }

# 1. The minimal system, made once (under a lock: other checks may run at once).
exec 9>"$cache/lock"
flock 9
if [ "$(cat "$base/.zrv-include" 2>/dev/null)" != "$include" ] || [ ! -x "$base/usr/bin/cmake" ]; then
  if ! command -v mmdebstrap >/dev/null; then
    "$top/deps/install-packages" ci || exit 2
  fi
  sources=()
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$f" ] && sources+=("$f")
  done
  step "making a minimal Debian 12 in $base (once)"
  rm -rf "$base"
  if ! mmdebstrap --variant=apt --include="$include" bookworm "$base" "${sources[@]}" \
      >"$logs/mmdebstrap.log" 2>&1; then
    tail -n 20 "$logs/mmdebstrap.log"
    echo "fresh: mmdebstrap failed (log: $logs/mmdebstrap.log)"
    rm -rf "$base"
    exit 2
  fi
  echo "$include" >"$base/.zrv-include"
fi
flock -u 9

# 2. A copy of it, the clone, the mounts.
root=$(mktemp -d "${TMPDIR:-/tmp}/zrvlog-fresh-XXXXXX")
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[$i]}" 2>/dev/null; done
  if [ "${ZRV_FRESH_KEEP:-0}" = 1 ]; then echo "fresh: kept $root"; else rm -rf "$root"; fi
}
trap cleanup EXIT
cp -a "$base/." "$root/"
for m in proc sys dev dev/pts; do
  mount --bind "/$m" "$root/$m" && mounted+=("$root/$m")
done
# Downloaded packages are kept between checks; what gets installed is decided afresh.
mount --bind "$cache/archives" "$root/var/cache/apt/archives" && mounted+=("$root/var/cache/apt/archives")
cp /etc/resolv.conf "$root/etc/resolv.conf"
git clone -q "$top" "$root/root/project" && git -C "$root/root/project" checkout -q --detach "$head" ||
  { echo "fresh: clone failed"; exit 2; }
in_root() { chroot "$root" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 bash -c "$1"; }
failed=()

step "make demo (clone of ${head:0:12})"
in_root "cd /root/project && printf '$answers' | timeout 900 make demo" >"$logs/demo.log" 2>&1 ||
  failed+=("make demo (status $?)")
saved=$(ls "$root/root/project/build/demo" 2>/dev/null | grep -c '^hlv.*\.isf$')
[ "$saved" -eq 10 ] || failed+=("make demo saved $saved files, not 10")
grep -m1 '^installing ' "$logs/demo.log"

step "make test"
in_root "cd /root/project && timeout 1500 make test" >"$logs/test.log" 2>&1 || failed+=("make test (status $?)")
grep -m1 '^installing ' "$logs/test.log"
grep -E 'tests passed|tests failed' "$logs/test.log"

step "make package, its contents, apt install"
in_root "cd /root/project && make package" >"$logs/package.log" 2>&1 || failed+=("make package (status $?)")
grep -m1 "^installing " "$logs/package.log"
deb=$(cd "$root/root/project/build" && ls zrvlog_*_amd64.deb 2>/dev/null | head -n 1)
version=$(in_root "cd /root/project/build && sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' CMakeCache.txt")
if [ "$deb" != "zrvlog_${version}_amd64.deb" ]; then
  failed+=("the package is '$deb', not zrvlog_${version}_amd64.deb")
else
  in_root "dpkg-deb -c /root/project/build/$deb" | awk '{print $6}' >"$logs/contents"
  for f in ./usr/bin/zrvlog ./usr/bin/zrvview ./usr/bin/zrvlog-sim ./usr/lib/zrvlog/sim/libgpib.so.0 \
           ./usr/share/man/man1/zrvlog.1.gz ./usr/share/man/man1/zrvview.1.gz \
           ./usr/share/man/man5/zrvlog-scenario.5.gz ./usr/share/doc/zrvlog/README.md \
           ./usr/share/doc/zrvlog/copyright ./usr/share/doc/zrvlog/changelog.gz; do
    grep -qxF "$f" "$logs/contents" || failed+=("the package lacks $f")
  done
  stray=$(grep 'libgpib' "$logs/contents" | grep -v '^\./usr/lib/zrvlog/sim/')
  [ -z "$stray" ] || failed+=("the package puts a libgpib where the loader looks: $stray")
  in_root "DEBIAN_FRONTEND=noninteractive apt-get install -y ./root/project/build/$deb" >"$logs/install.log" 2>&1 ||
    failed+=("apt install ./$deb (status $?)")
  grep '^Depends' <(in_root "dpkg-deb -f /root/project/build/$deb")

  step "the installed zrvlog-sim"
  in_root "mkdir -p /tmp/run && cd /tmp/run && printf '$answers' | zrvlog-sim" >"$logs/installed.log" 2>&1 ||
    failed+=("the installed zrvlog-sim (status $?)")
  saved=$(ls "$root/tmp/run" 2>/dev/null | grep -c '^hlv.*\.isf$')
  [ "$saved" -eq 10 ] || failed+=("the installed zrvlog-sim saved $saved files, not 10")
  shown=$(in_root "zrvlog --version")
  [ "$shown" = "zrvlog $version" ] || failed+=("the installed zrvlog --version says '$shown'")
fi

echo
if [ ${#failed[@]} -ne 0 ]; then
  printf 'fresh: FAILED: %s\n' "${failed[@]}"
  echo "(logs in $logs)"
  exit 1
fi
echo "fresh: passed in $((SECONDS - started)) s: make demo, make test, the package installed and run (logs in $logs)"
