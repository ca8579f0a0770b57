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
# Wine 8 now and then fails to start a process ("failed to map the shared user data"): the
# address-space randomisation put a mapping where Wine's fixed page must go. Without the
# randomisation the layout is the one Wine expects; the children started by the program
# inherit it. Where the system refuses the switch, Wine runs as it is.
if [ -z "${QM_WINE_FIXED_LAYOUT:-}" ] && setarch "$(uname -m)" -R true 2>/dev/null; then
  export QM_WINE_FIXED_LAYOUT=1
  exec setarch "$(uname -m)" -R bash "$0" "$@"
fi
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

# Helpers that Wine starts on a program's behalf (the desktop process that its first
# window or COM apartment needs, for one) inherit the program's output and stay until no
# other program of the prefix has run for a second: reading the program's output straight
# from a pipe would wait for every test running beside it. The output goes to files
# instead, followed while the program runs and read to its end when the program exits.
output=$(mktemp "$WINEPREFIX.output.XXXXXX")
errors=$(mktemp "$WINEPREFIX.errors.XXXXXX")
trap 'rm -f "$output" "$errors"' EXIT
# The program ends with this script, also when a time limit kills the script.
setpriv --pdeathsig KILL wine "$@" </dev/null >"$output" 2>"$errors" &
program=$!
tail -c +1 -s 0.05 -f --pid="$program" "$output" &
tail -c +1 -s 0.05 -f --pid="$program" "$errors" >&2 &
status=0
wait "$program" || status=$?
wait
exit "$status"
