#!/bin/sh
# Starts or stops the throw-away Wine prefix ($WINEPREFIX) the Windows tests
# run in: a persistent wineserver for the whole run, so that each test's Wine
# start is quick, and nothing of it left afterwards.
set -eu
case "$1" in
  start)
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # Both leave processes behind; their output must not hold CTest's pipes.
    wineserver -p </dev/null >/dev/null 2>&1
    wine wineboot -i </dev/null >/dev/null 2>&1
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
