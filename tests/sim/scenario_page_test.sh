#!/bin/sh
# The scenario file's manual page renders without a warning and names the
# settings, fault operations and network procedures the scenario reader
# takes: every name it gives is taken (zrvsim reads a line of each), and
# every setting and every operation of the reader's tables in the sources is
# named, the calls that count as another as the operation table has them.
# Usage: scenario_page_test.sh ZRVSIM PAGE SIM_SOURCE_DIR
set -eu
zrvsim=$1 page=$2 sources=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/zrv-scenario-page-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

warnings=$(groff -ww -z -man "$page" 2>&1) || { echo "groff failed: $warnings"; exit 1; }
[ -z "$warnings" ] || fail "groff warns: $warnings"

# The first word of each item of SETTINGS (.TP or .TQ, then .B/.BI/.BR name).
settings=$(sed -n '/^\.SH SETTINGS/,/^\.SH /p' "$page" |
           awk '/^\.T[PQ]$/ { item = 1; next } item && /^\.B[IR]? / { print $2 } { item = 0 }' | sort -u)
# Names between a page's marker comments, one .B/.BR line each.
between() {
  sed -n "/^\.\\\\\" The $1 (/,/^\.\\\\\" The end of the $1\./p" "$page" |
    grep '^\.BR\? ' | awk '{ print $2 }' | sort -u
}
operations=$(between operations)
procedures=$(between procedures)
[ -n "$settings" ] && [ -n "$operations" ] && [ -n "$procedures" ] ||
  { echo "the page's settings, operations or procedures were not found"; exit 1; }

# zrvsim reads the scenario and ends with status 2 on its first bad line, so a
# line the reader takes by its name but not its values says the name is known.
# Usage: read_line LINE; the reader's message is then in $said.
read_line() {
  printf '%s\n' "$1" >"$work/one.scenario"
  status=0
  "$zrvsim" --vxi11 "$work/one.scenario" >/dev/null 2>"$work/err" </dev/null || status=$?
  said=$(cat "$work/err")
  [ $status -eq 2 ] || fail "'$1': zrvsim status $status, not the bad line's 2: $said"
}
for name in $settings; do
  read_line "$name x x x x x x x x x x x x x x x x"
  case $said in *'unknown setting'*) fail "the page names the setting $name, which the reader does not take" ;; esac
done
for op in $operations; do
  read_line "fail $op 1 unknown_value=1"
  case $said in *'unknown fault value'*) ;; *) fail "the page names the operation $op, which a fault cannot name: $said" ;; esac
done
for procedure in $procedures; do
  read_line "net_drop $procedure not_a_number"
  case $said in *'unknown VXI-11 procedure'*) fail "the page names the procedure $procedure, which a fault cannot name" ;; esac
done

# Every setting of the reader's table ({"name", fewest, most, ...}) is named.
in_sources=$(grep -rhoE '^ *\{ ?"[a-z_0-9]+", [0-9]+, ([0-9]+|ANY)' "$sources" --include='*.cc' |
             sed 's/^ *{ \?"\([^"]*\)".*/\1/' | sort -u)
[ -n "$in_sources" ] || fail "no setting table found in $sources"
for name in $in_sources; do
  printf '%s\n' "$settings" | grep -qxF "$name" || fail "the setting $name is not on the page"
done

# Every operation of the reader's table ({ "name" }, { "name", "also" }, ...
# in instrument/fault_operations.cc) is named, and the calls that count as
# another are the table's: "A and B count as X and Y" pairs them in order.
rows=$(grep -oE '\{ "[A-Za-z0-9]+"(, ("[A-Za-z0-9]+"|nullptr))?(, (true|false))? \}' \
         "$sources/instrument/fault_operations.cc" || true)
[ -n "$rows" ] || fail "no operation table found in $sources/instrument/fault_operations.cc"
for op in $(printf '%s\n' "$rows" | sed 's/^{ "\([^"]*\)".*/\1/'); do
  printf '%s\n' "$operations" | grep -qxF "$op" || fail "the operation $op is not on the page"
done
table_pairs=$(printf '%s\n' "$rows" | sed -n 's/^{ "\([^"]*\)", "\([^"]*\)".*/\2 \1/p' | sort)
page_pairs=$(sed -n '/^\.\\" The end of the operations\./,/^\.hy/p' "$page" |
             awk '/count as/ { side = 1; next }
                  /^\.BR? / { if (side) op[m++] = $2; else call[n++] = $2 }
                  END { for (i = 0; i < n; i++) print call[i], op[i] }' | sort)
[ -n "$page_pairs" ] && [ "$page_pairs" = "$table_pairs" ] ||
  fail "the page's calls that count as others ($(echo $page_pairs)) are not the table's ($(echo $table_pairs))"

[ $failures -eq 0 ] || exit 1
echo "scenario page: passed ($(echo $settings | wc -w) settings)"
