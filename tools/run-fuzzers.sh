#!/usr/bin/env bash
# Runs every libFuzzer target of a build for the given number of seconds, each with its
# corpus under build/fuzz-corpus/<name> (seeded from the target's committed seeds, with the
# seeds folder's "dict" as dictionary when there is one). Each run's output goes to
# build/fuzz-logs/<name>.log; after each run one line tells its executions, coverage and
# when the edges and the features last grew, so a run still finding paths at its end shows.
set -euo pipefail
build=${1:?build dir}
seconds=${2:-60}
list="$build/fuzz-list.txt"
[[ -s "$list" ]] || { echo "no fuzz targets built in $build" >&2; exit 0; }
logs="$build/../fuzz-logs"
mkdir -p "$logs"
status=0
# One line from a run's log: executions, rate, coverage and when it last grew.
summary='
    /^#[0-9]+/ { n = substr($1, 2) + 0; if ($2 == "NEW") last = n
                 for (i = 3; i < NF; ++i) { if ($i == "cov:") c = $(i+1) + 0; if ($i == "ft:") ft = $(i+1); if ($i == "corp:") corp = $(i+1) }
                 if (c > cov) { cov = c; grew = n } }
    /^stat::number_of_executed_units:/ { execs = $2 }
    /^stat::average_exec_per_sec:/ { rate = $2 }
    END { grewPct = execs > 0 ? 100 * grew / execs : 0; lastPct = execs > 0 ? 100 * last / execs : 0
          verdict = rc == 0 ? "no findings" : "FINDING (see log)"
          printf "== %s: %s executions (%s/s), coverage %s edges, %s features, corpus %s; ", name, execs, rate, cov, ft, corp
          printf "edges last grew at execution %d (%.0f%% into the run), ", grew, grewPct
          printf "features at %d (%.0f%%); %s\n", last, lastPct, verdict }'
while read -r fuzzer seeds; do
    [[ -n "$fuzzer" ]] || continue
    name=$(basename "$fuzzer")
    corpus="$build/../fuzz-corpus/$name"
    log="$logs/$name.log"
    mkdir -p "$corpus"
    options=()
    if [[ -n "${seeds:-}" && -d "$seeds" ]]; then
        find "$seeds" -maxdepth 1 -type f ! -name dict -exec cp -n {} "$corpus"/ \; 2>/dev/null || true
        [[ -f "$seeds/dict" ]] && options+=("-dict=$seeds/dict")
    fi
    echo "== $name ($seconds s)"
    rc=0
    "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 "${options[@]}" "$corpus" >"$log" 2>&1 || rc=$?
    [[ $rc -eq 0 ]] || { status=1; grep -E '^==[0-9]+==ERROR|^SUMMARY|Test unit written' "$log" || tail -n 20 "$log"; }
    awk -v name="$name" -v rc="$rc" "$summary" "$log"
done <"$list"
exit $status
