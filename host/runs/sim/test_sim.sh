#!/usr/bin/env bash
# The simulator under a virtual X server: keys sent to its window with
# xdotool move the menu (the plane changes, and goes back with the opposite
# key), and the window's own pixels, saved by its screenshot key, equal the
# plane. $1: a built build folder. Exit status 0 when all holds.
set -euo pipefail
build=$(cd "${1:?usage: test_sim.sh BUILD_DIR}" && pwd)
for t in Xvfb xdotool; do command -v $t >/dev/null || { echo "test_sim: $t is missing" >&2; exit 1; }; done

work=$(mktemp -d "${TMPDIR:-/tmp}/zirurez-simtest.XXXXXX")
xpid= spid=
cleanup() {
  # The simulator first: it stops the launcher as its window closes.
  if [ -n "$spid" ]; then kill "$spid" 2>/dev/null || true; wait "$spid" 2>/dev/null || true; fi
  if [ -n "$xpid" ]; then kill "$xpid" 2>/dev/null || true; wait "$xpid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "test_sim: $*" >&2; echo "--- simulator:" >&2; cat "$work/sim.log" >&2 || true; exit 1; }

display=:$((90 + $$ % 100))
Xvfb "$display" -screen 0 1600x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xpid=$!
export DISPLAY=$display SDL_VIDEODRIVER=x11 SDL_RENDER_DRIVER=software
root=$work/root
"$build/host/makers/sample_console/zr_sample_console" "$root"
"$(dirname "$0")/run_sim.sh" "$build" "$root" --scale 1 --shot "$work/window.png" >"$work/sim.log" 2>&1 &
spid=$!

snap=$build/host/doubles/drm_double/zr_drm_snap
same=$build/host/runs/demo/zr_demo_picture
# Polls for up to 10 s until the command succeeds.
until_ok() { for _ in $(seq 1 100); do "$@" && return 0; sleep 0.1; done; return 1; }
plane_is() { "$snap" "$root/drm.state" "$work/now.png" >/dev/null 2>&1 && "$same" --same "$work/now.png" "$1"; }
plane_is_not() { "$snap" "$root/drm.state" "$work/now.png" >/dev/null 2>&1 && ! "$same" --same "$work/now.png" "$1"; }

window=$(until_ok xdotool search --name "zirurez sim" | head -1) || fail "no window"
until_ok "$snap" "$root/drm.state" "$work/start.png" >/dev/null 2>&1 || fail "nothing on the plane"
sleep 0.5
"$snap" "$root/drm.state" "$work/start.png" >/dev/null

xdotool key --window "$window" Right
until_ok plane_is_not "$work/start.png" || fail "Right did not move the menu"
"$snap" "$root/drm.state" "$work/moved.png" >/dev/null
xdotool key --window "$window" Left
until_ok plane_is "$work/start.png" || fail "Left did not bring the menu back"

xdotool key --window "$window" Right
until_ok plane_is "$work/moved.png" || fail "Right again did not show the same screen"
sleep 0.3
xdotool key --window "$window" F12
until_ok test -s "$work/window.png" || fail "no window screenshot"
sleep 0.2
"$snap" "$root/drm.state" "$work/plane.png" >/dev/null
"$same" --same "$work/window.png" "$work/plane.png" || fail "the window does not show what the plane shows"
echo "test_sim: keys move the menu, and the window shows the plane"
