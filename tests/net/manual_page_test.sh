#!/bin/sh
# zrvsim's manual page renders without a warning and lists the options that
# zrvsim --help lists, no more, no fewer.
# Usage: manual_page_test.sh ZRVSIM PAGE
set -eu
zrvsim=$1 page=$2
warnings=$(groff -ww -z -man "$page" 2>&1) || { echo "groff failed: $warnings"; exit 1; }
[ -z "$warnings" ] || { echo "groff warns: $warnings"; exit 1; }
# Options as the page's OPTIONS section names them (.BI \-\-port " N", .BR \-h ", " \-\-help).
from_page=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | grep '^\.B' | sed 's/\\-/-/g' |
            grep -o -- '--\?[a-zA-Z0-9][a-zA-Z0-9-]*' | sort -u)
from_help=$("$zrvsim" --help | sed -n '/^Options:/,$p' | grep -o -- ' --\?[a-zA-Z0-9][a-zA-Z0-9-]*' |
            sed 's/^ //' | sort -u)
[ "$from_page" = "$from_help" ] || { printf 'page:\n%s\nhelp:\n%s\n' "$from_page" "$from_help"; exit 1; }
echo "manual page: passed"
