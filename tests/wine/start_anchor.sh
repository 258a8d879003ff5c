#!/bin/sh
# The Wine.Start fixture: starts the anchor program with none of ctest's
# output, so that the Wine programs it may start hold none of it either,
# then waits, bounded, until the anchor runs.
#
#   start_anchor.sh <wine> <anchor program> <flag file>
set -u
wine=$1
anchor=$2
flag=$3
rm -f "$flag"
"$wine" "$anchor" "Z:$flag" 3600 </dev/null >/dev/null 2>&1 &
tries=0
while [ ! -f "$flag" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 1200 ]; then
    echo "the Wine anchor did not start within 120 s"
    exit 1
  fi
  sleep 0.1
done
echo "Wine anchor running, flag $flag"
