#!/usr/bin/env bash
# Runs display mode on the DRM device double with a staged console root and
# saves what is on the screen as a PNG; then tours the launcher on the sample
# console (zr_demo_tour): every screen into BUILD/demo/, with a contact sheet.
# $1: a configured and built build folder.
set -euo pipefail
build=$(cd "${1:?usage: run_demo.sh BUILD_DIR}" && pwd)
for f in core/zirurez_ui host/doubles/drm_double/libzr_drm_double_preload.so host/doubles/drm_double/zr_drm_snap \
         host/runs/demo/zr_demo_picture host/runs/demo/zr_demo_tour core/zirurez_launcher; do
  [ -e "$build/$f" ] || { echo "run_demo: $build/$f is not built" >&2; exit 1; }
done

root=$(mktemp -d "${TMPDIR:-/tmp}/zirurez-demo.XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT

# The console's file system as display mode needs it.
mkdir -p "$root/sdcard/zirurez" "$root/proc/sys/vm"
picture=$root/sdcard/zirurez/vididu.png
"$build/host/runs/demo/zr_demo_picture" "$picture"

# The optional PNG font, made from the console fonts when this machine has them.
fonts=/usr/share/consolefonts
if [ -x "$build/host/makers/fontgen/zr_fontgen" ] && [ -e "$fonts/Lat15-Terminus32x16.psf.gz" ]; then
  mkdir -p "$root/usr/share/zirurez/res/font"
  "$build/host/makers/fontgen/zr_fontgen" png "$fonts/Lat15-Terminus32x16.psf.gz" \
    "$fonts/Lat15-TerminusBold32x16.psf.gz" "$root/usr/share/zirurez/res/font/18x32.png" >/dev/null
fi

state=$root/drm.state
ZIRUREZ_ROOT=$root LD_PRELOAD=$build/host/doubles/drm_double/libzr_drm_double_preload.so \
  ZR_DRMDOUBLE_STATE=$state "$build/core/zirurez_ui" >"$root/ui.log" 2>&1 &
pid=$!

# The frame is up once the plane shows exactly the picture.
out=$build/demo-screen.png
shown=0
for _ in $(seq 1 200); do
  if "$build/host/doubles/drm_double/zr_drm_snap" "$state" "$out" >/dev/null 2>&1 &&
     "$build/host/runs/demo/zr_demo_picture" --same "$out" "$picture"; then
    shown=1
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ "$shown" != 1 ]; then
  echo "run_demo: the picture did not reach the screen; the program said:" >&2
  cat "$root/ui.log" >&2
  exit 1
fi
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=
echo "run_demo: the screen is in $out"

# The launcher's tour needs a uevent bus of its own: a network namespace,
# which a user namespace grants to anyone who is not root. It runs with the
# launcher's picture cache cold (as after a change of the firmware's
# pictures), then warm (as an earlier start left it), then with every entry
# corrupted: the same screens each time.
tour=("$build/host/runs/demo/zr_demo_tour")
if [ "$(id -u)" -ne 0 ]; then tour=(unshare --user --map-root-user "${tour[@]}"); fi
for state in cold warm corrupt; do
  out=$build/demo
  [ "$state" = cold ] || out=$build/demo-cache-$state
  if ! ZR_TEST_PICTURE_CACHE=$state "${tour[@]}" "$out"; then
    echo "run_demo: the tour with the picture cache $state failed; the launcher's output is in $out/launcher.log" >&2
    exit 1
  fi
done
echo "run_demo: the screens, launcher.log and games.log are in $build/demo; all of them: $build/demo/contact-sheet.png"
echo "run_demo: the same tour with the picture cache warm and corrupted: $build/demo-cache-warm, $build/demo-cache-corrupt"
