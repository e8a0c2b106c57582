#!/usr/bin/env bash
# Runs the tests of one preset with the whole ctest log in build/<preset>-tests.log and prints
# a short summary: the failed tests with their output in full, then ctest's closing lines.
set -uo pipefail
preset=${1:?preset}
jobs=${2:-2}
log="build/$preset-tests.log"
mkdir -p build
ctest --preset "$preset" -j "$jobs" --output-on-failure >"$log" 2>&1
status=$?
# A failed test's block runs from its result line (marked ***) to the next test's line or the
# summary.
awk '
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { show = ($0 ~ /\*\*\*/); if (show) gsub(/ ?\.\.\.+/, " ") }
    /^ +Start +[0-9]+: / || /^[0-9]+% tests passed/ { show = 0 }
    show { print }
' "$log"
sed -n '/^[0-9]*% tests passed/,$p' "$log"
[[ $status -eq 0 ]] || grep -q '% tests passed' "$log" || tail -n 20 "$log"
echo "whole log: $log"
exit $status
