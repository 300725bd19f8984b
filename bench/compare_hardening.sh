#!/usr/bin/env bash
# compare_hardening.sh: run from the top of the tree once the bench and
# bench-hardened presets are built.
set -euo pipefail

# The rows the hardening flags could slow (decode, blend, copy, key to
# pixels), from the plain build and from one with Debian's hardening flags.
# The two take turns, three rounds of three repetitions each, and each row
# shows its best median: what another process takes from a round falls on
# one build at a time.
bench_hardening() {
  local rows=(
    "bench_image:^BM_(load_image_png_rgba?|load_image_jpeg|drawpngrect_icon300|drawpngrect_frame_smooth|drawfullscreen|drawrect_menu_icon_converted)$"
    "bench_launcher:^BM_key_to_pixels"
  )
  local out=build/bench-hardened/compare r prog filter build
  rm -rf "$out"
  mkdir -p "$out"
  for _ in 1 2 3; do
    for r in "${rows[@]}"; do
      prog=${r%%:*} filter=${r#*:}
      for build in bench bench-hardened; do
        "build/$build/bench-bin/$prog" --benchmark_filter="$filter" --benchmark_repetitions=3 \
          --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
          sed "s/^/$build,/" >> "$out/$prog.csv"
      done
    done
  done
  echo "row (best median of 3 rounds)                       plain     hardened   change"
  for r in "${rows[@]}"; do
    prog=${r%%:*}
    awk -F, '$2 ~ /_median"$/ {
               name = $2; gsub(/"/, "", name); sub(/_median$/, "", name)
               if (!(name in unit)) { unit[name] = $6; order[++n] = name }
               key = $1 SUBSEP name
               if (!(key in best) || $4 < best[key]) best[key] = $4 }
             END { for (i = 1; i <= n; i++) { k = order[i]; p = best["bench", k]; h = best["bench-hardened", k]
                     printf "%-50s %9.3f %9.3f %s %+6.1f%%\n", k, p, h, unit[k], (h / p - 1) * 100 } }' \
      "$out/$prog.csv"
  done
}

bench_hardening
