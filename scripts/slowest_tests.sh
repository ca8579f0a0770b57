#!/usr/bin/env bash
# Lists the slowest tests of one ctest run from the JUnit file that ctest wrote with
# --output-junit, slowest first: slowest_tests.sh JUNIT_FILE [COUNT]. A test that did
# not pass shows its status after its name ("fail" also covers a time limit).
set -euo pipefail
[ $# -ge 1 ] || {
  echo "usage: slowest_tests.sh JUNIT_FILE [COUNT]" >&2
  exit 2
}
file=$1
count=${2:-10}

# ctest writes each test case's opening tag on one line with its name, time and status;
# quotes inside a name are escaped, so the next quote ends a value.
LC_ALL=C awk '
function attribute(key) {
  if (!match($0, " " key "=\"[^\"]*\""))
    return ""
  return substr($0, RSTART + length(key) + 3, RLENGTH - length(key) - 4)
}
/<testcase / {
  name = attribute("name")
  gsub(/&quot;/, "\"", name)
  gsub(/&apos;/, "\047", name)
  gsub(/&lt;/, "<", name)
  gsub(/&gt;/, ">", name)
  gsub(/&amp;/, "\\&", name)
  printf "%s\t%s\t%s\n", attribute("time"), attribute("status"), name
}' "$file" |
  LC_ALL=C sort -t "$(printf '\t')" -k1,1gr |
  LC_ALL=C awk -F '\t' -v count="$count" 'NR <= count {
    printf "%8.2f s  %s%s\n", $1, $3, ($2 == "run" ? "" : "  [" $2 "]")
  }'
