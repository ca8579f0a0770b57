#!/usr/bin/env bash
# Installs what is missing, builds the release configuration and runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -- -j8
# The JUnit file gives each test's time; .ci/run lists the slowest from it.
ctest --preset release --output-junit "$root/build/release/ctest-junit.xml"
# The real window on a virtual display of its own, driven as a user would.
timeout --kill-after=10 120 bash scripts/window_check.sh
# Then the same suite cross-built for Windows and run under Wine.
bash scripts/test_windows.sh
