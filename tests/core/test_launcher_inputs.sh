#!/usr/bin/env bash
# test_launcher_inputs.sh SEEDS COMMITTED: the launcher harness's committed
# named inputs, every_screen/ and way_back/ are what the seed generator SEEDS
# makes now, none missing, none changed and none left over from an older
# generator. The other inputs at the top (fuzzing's, and those that once
# failed) are not the generator's. ZR_EMULATOR, when set, runs SEEDS (a
# program built for another machine).
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
${ZR_EMULATOR:+"$ZR_EMULATOR"} "$1" "$tmp"
made=$tmp/fuzz_launcher committed=$2
# diff's status says nothing here: only what it lists, less those others.
differences=$(diff -rq "$made" "$committed" | grep -v "^Only in $committed: " || true)
if [ -n "$differences" ]; then
  echo "$differences" >&2
  echo "run zr_fuzz_seeds and copy its fuzz_launcher/ files over $committed" >&2
  exit 1
fi
