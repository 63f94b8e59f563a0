#!/bin/sh
# Starts or stops the wine session of a prefix: wineserver and wine's
# services. Started by the first program otherwise, the services would
# inherit that program's standard output and error, and a reader of those
# (ctest, a pipe) would wait on them long after the program ended; started
# here they hold nothing of anyone's, and the server stays until stopped.
# Usage: wine-session.sh PREFIX start|stop
set -eu
export WINEPREFIX="$1" WINEDEBUG=-all
case $2 in
  start)
    wineserver -p </dev/null >/dev/null 2>&1 || true  # fails if one is running
    wine wineboot </dev/null >/dev/null 2>&1 ;;
  stop) wineserver -k 2>/dev/null || true ;;
esac
