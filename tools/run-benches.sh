#!/usr/bin/env bash
# Runs every benchmark program of a build (they are listed in bench-list.txt by CMake).
set -euo pipefail
build=${1:?build dir}
list="$build/bench-list.txt"
[[ -s "$list" ]] || { echo "no benchmarks built in $build" >&2; exit 0; }
status=0
while read -r bench; do
    [[ -n "$bench" ]] || continue
    echo "== $bench"
    "$bench" || status=1
done <"$list"
exit $status
