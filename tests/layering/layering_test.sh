#!/usr/bin/env bash
# The rooms of src/ include only the rooms below them, and the phases see
# the door (bus/bus.h) and never the links behind it. Each line of the table:
# a room, then the folders its files may include from; "bus.h" stands for the
# door's own headers. Any other project include fails, naming file and line.
set -euo pipefail
src=${1:-$(dirname "$0")/../../src}
cd "$src"
allowed() {
  case $1 in
    base) echo "base" ;;
    numtext) echo "numtext" ;;
    wire) echo "wire" ;;
    file_replace) echo "file_replace" ;;
    bus) echo "bus base wire" ;;
    acquire) echo "acquire bus.h base" ;;
    logfile) echo "logfile bus.h base numtext file_replace" ;;
    run) echo "run acquire logfile bus.h base command_line file_replace" ;;
    command_line) echo "command_line" ;;
    *) echo "" ;;
  esac
}
failed=0
for room in */; do
  room=${room%/}
  may=$(allowed "$room")
  [ -n "$may" ] || { echo "src/$room: a room this check does not know: add it to the table"; failed=1; continue; }
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    included=$(sed -n 's/^#include "\([^"]*\)".*/\1/p' <<<"${rest#*:}")
    folder=${included%%/*}
    ok=0
    for m in $may; do
      if [ "$m" = bus.h ]; then
        case $included in bus/bus.h | bus/resource.h) ok=1 ;; esac
      elif [ "$m" = "$folder" ]; then
        ok=1
      fi
    done
    if [ "$included" = "$folder" ]; then ok=1; fi # a header beside it, by name alone
    if [ "$ok" = 0 ]; then
      echo "src/$file:$line includes \"$included\": $room may include only from: ${may/bus.h/bus/bus.h bus/resource.h}"
      failed=1
    fi
  done < <(grep -rn '^#include "' "$room" || true)
done
[ "$failed" = 0 ] && echo "every include of src/ runs downward"
exit "$failed"
