#!/usr/bin/env bash
# test_launcher_inputs.sh SEEDS COMMITTED: the launcher harness's committed
# named inputs, every_screen/ and way_back/ are what the seed generator SEEDS makes now,
# none missing, none changed and none left over from an older generator.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$1" "$tmp"
made=$tmp/fuzz_launcher committed=$2
status=0
while IFS= read -r name; do
  if ! cmp -s "$made/$name" "$committed/$name"; then
    echo "$committed/$name: not what the generator makes (copy $made/$name)" >&2
    status=1
  fi
done < <(cd "$made" && find . -type f -printf '%P\n' | sort)
while IFS= read -r name; do
  [ -f "$made/$name" ] || { echo "$committed/$name: the generator no longer makes it" >&2; status=1; }
done < <(cd "$committed" && find every_screen way_back -type f | sort)
exit $status
