#!/usr/bin/env bash
# Builds the fuzz targets with clang and fuzzes for a bounded time:
#   tests/fuzz/run.sh [SECONDS [JOBS]]     (60 s and 1 process by default)
# rgl_fuzz_memory, which converts in memory, gets SECONDS on JOBS processes at once;
# rgl_fuzz, which goes through real files, then gets a short run (a tenth, 5 s at least).
# Both mutate with the mutator of tests/fuzz/VgmMutator.h. Seeds: those of
# tests/fuzz/Seeds.h, tests/fuzz/corpus and the bundled example. Exits non-zero on any
# finding (a crash, a sanitizer report, a broken output invariant); the input that found
# it is kept in build-fuzz/findings and the reason printed.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
jobs=${2:-1}
. tests/fuzz/setup.sh
build_fuzz rgl_fuzz rgl_fuzz_memory
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings=build-fuzz/findings
mkdir -p "$findings" "$work/corpus"
write_seeds "$work/seeds"

# run TARGET SECONDS JOBS: fuzzes, prints the runs made; on a finding prints why and fails.
run() {
  local target=$1 time=$2 n=$3 log="$work/$1.log" status=0
  local parallel=()
  [ "$n" -gt 1 ] && parallel=(-fork="$n")
  "./build-fuzz/tests/fuzz/$target" -max_total_time="$time" "${fuzz_options[@]}" \
    "${parallel[@]}" -artifact_prefix="$findings/" "$work/corpus" "$work/seeds" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    grep -E 'invariant broken|ERROR|SUMMARY|Test unit written|^    #[0-9] ' "$log" | head -n 40
    echo "fuzz: $target found a problem (exit $status); the input is in $findings/"
    exit 1
  fi
  # The number of runs: the final statistics, or the last progress line of a forked run.
  local runs
  runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' | tail -n 1 || true)
  [ -n "$runs" ] || runs=$(grep -Eo '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')
  awk -v t="$target" -v r="${runs:-0}" -v s="$time" -v n="$n" \
    'BEGIN { printf "fuzz: %s: %d runs in %d s on %d process(es), %.0f runs/s, no findings\n", t, r, s, n, r / s }'
}

run rgl_fuzz_memory "$seconds" "$jobs"
file_seconds=$(( seconds / 10 > 5 ? seconds / 10 : 5 ))
run rgl_fuzz "$file_seconds" 1
