#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from what clang-format 14 makes of it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
files=$(git ls-files '*.c' '*.cpp' '*.h' '*.hpp')
[ -n "$files" ] || exit 0
# shellcheck disable=SC2086
clang-format-14 --dry-run --Werror $files
