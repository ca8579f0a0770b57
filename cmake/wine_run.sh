#!/usr/bin/env bash
# Runs a Windows program under Wine: wine_run.sh WINEPREFIX [PROGRAM ARGUMENTS...].
# CMake uses it as the emulator of the Windows build, for test discovery and for ctest;
# with no program it only prepares the prefix.
#
# The prefix is created on first use. A persistent wineserver and Wine's own services
# are started here with no tie to our output: a service started by a test program would
# inherit that program's output pipe and keep ctest waiting on it.
set -euo pipefail

[ $# -ge 1 ] || {
  echo "usage: wine_run.sh WINEPREFIX [PROGRAM ARGUMENTS...]" >&2
  exit 2
}
export WINEPREFIX=$1
shift
export WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d

quietly() { "$@" </dev/null >/dev/null 2>&1 9>&-; }

mkdir -p "$(dirname "$WINEPREFIX")"
{
  flock 9
  # The mark is written once the prefix is complete, so an interrupted creation is redone.
  if [ ! -f "$WINEPREFIX/.booted" ]; then
    [ ! -d "$WINEPREFIX" ] || quietly wineserver -k || true
    rm -rf "$WINEPREFIX"
    quietly wineboot -i
    quietly wineserver -w
    touch "$WINEPREFIX/.booted"
  fi
  # wineserver exits with status 0 when it has started, and with 2 when one already runs.
  if quietly wineserver -p60; then
    quietly wine cmd /c exit
  fi
} 9>"$WINEPREFIX.lock"

[ $# -gt 0 ] || exit 0
exec wine "$@"
