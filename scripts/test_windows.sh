#!/usr/bin/env bash
# Installs what is missing, cross-builds the Windows configuration with mingw-w64 and
# runs its test suite under Wine, in the Wine prefix build/windows/wineprefix.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/setup_windows.sh

export WINEPREFIX="$root/build/windows/wineprefix" WINEDEBUG=-all
# However the run ends, no Wine process of this prefix may outlive it: a wineserver left
# behind keeps pipes open and the prefix busy.
stop_wine() {
  [ -d "$WINEPREFIX" ] || return 0
  wineserver -k 2>/dev/null || true
  timeout 30 wineserver -w 2>/dev/null || true
}
trap stop_wine EXIT
trap 'exit 130' INT TERM

cmake --preset windows >/dev/null
# Creating a prefix takes some seconds: done here, before the first test program starts.
cmake/wine_run.sh "$WINEPREFIX"
cmake --build --preset windows -- -j8
# Each test has its own time limit; this one bounds the whole run.
timeout --kill-after=30 1200 ctest --preset windows --output-junit "$root/build/windows/ctest-junit.xml"
# The Windows program's real window under Wine, on a virtual display of its own.
timeout --kill-after=10 240 bash scripts/window_check.sh --wine
