#!/usr/bin/env bash
# run_fuzzers.sh SECONDS: run from the top of the tree once the fuzz preset is
# built (./dev fuzz does both).
set -euo pipefail
top=$PWD

# run_fuzzers SECONDS: every harness from its generated seeds, the inputs
# committed for it (tests/fuzz/corpus) and the corpus it grew before
# (build/fuzz/corpus); a finding fails the run and is kept in
# build/fuzz/findings; each harness's whole output is in build/fuzz/logs.
run_fuzzers() {
  local seconds=$1 dir=build/fuzz
  "$dir/tests/fuzz/zr_fuzz_seeds" "$dir/seeds"
  local f name
  for f in "$dir"/fuzz-bin/*; do
    name=$(basename "$f")
    mkdir -p "$dir/corpus/$name" "$dir/findings" "$dir/logs"
    echo "== $name, $seconds s"
    # Paths are absolute: the browser changes the working folder as it scans.
    local log="$dir/logs/$name.log" status=0 inputs=("$top/$dir/corpus/$name" "$top/$dir/seeds/$name")
    [ ! -d "$top/tests/fuzz/corpus/$name" ] || inputs+=("$top/tests/fuzz/corpus/$name")
    (cd "$dir/findings" && "$top/$f" -max_total_time="$seconds" -close_fd_mask=3 -print_final_stats=1 \
      -artifact_prefix="$top/$dir/findings/$name-" "${inputs[@]}") \
      >"$log" 2>&1 || status=$?
    # grep finding none of these lines is no failure; the harness's status is checked below.
    grep -E '^(stat::number_of_executed_units|Done|ERROR|==[0-9]+==|SUMMARY|INFO: a leak)' "$log" || true
    if ls "$dir/findings/$name-"* >/dev/null 2>&1; then
      echo "dev: $name found inputs that fail; they are in $dir/findings" >&2
      return 1
    fi
    # A harness that could not run (nothing to start from, a broken set-up)
    # leaves no finding but must not pass either.
    if [ "$status" -ne 0 ]; then
      echo "dev: $name stopped with status $status" >&2
      return 1
    fi
  done
}

run_fuzzers "$1"
