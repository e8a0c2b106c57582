#!/usr/bin/env bash
# Runs every libFuzzer target of a build for the given number of seconds, each with its
# corpus under build/fuzz-corpus/<name> (seeded from the target's committed seeds).
set -euo pipefail
build=${1:?build dir}
seconds=${2:-60}
list="$build/fuzz-list.txt"
[[ -s "$list" ]] || { echo "no fuzz targets built in $build" >&2; exit 0; }
status=0
while read -r fuzzer seeds; do
    [[ -n "$fuzzer" ]] || continue
    name=$(basename "$fuzzer")
    corpus="$build/../fuzz-corpus/$name"
    mkdir -p "$corpus"
    if [[ -n "${seeds:-}" && -d "$seeds" ]]; then cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true; fi
    echo "== $name ($seconds s)"
    "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 "$corpus" || status=1
done <"$list"
exit $status
