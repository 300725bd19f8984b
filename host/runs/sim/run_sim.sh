#!/usr/bin/env bash
# Starts the simulator: on a fresh sample console in a temporary folder, or
# on the console root given. $1: a built build folder; then [ROOT] and the
# simulator's own options (--scale N, --shot FILE).
set -euo pipefail
build=$(cd "${1:?usage: run_sim.sh BUILD_DIR [ROOT] [--scale N]}" && pwd)
shift
sim=$build/host/runs/sim/zr_sim
[ -x "$sim" ] || { echo "run_sim: $sim is not built (is libsdl2-dev there?)" >&2; exit 1; }

root= own_root=0
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  root=$(cd "$1" && pwd)
  shift
else
  root=$(mktemp -d "${TMPDIR:-/tmp}/zirurez-sim.XXXXXX")
  own_root=1
  "$build/host/makers/sample_console/zr_sample_console" "$root"
fi
# The places the launcher reads and writes beside the ones a card copy has.
mkdir -p "$root/dev/input" "$root/sys/devices/platform/usb_control" "$root/proc/sys/vm"
[ -e "$root/proc/sys/vm/drop_caches" ] || : >"$root/proc/sys/vm/drop_caches"

# The uevents go on a bus of the simulator's own: a network namespace.
run=("$sim" "$root" "$@")
if [ "$(id -u)" -eq 0 ]; then run=(unshare --net "${run[@]}"); else run=(unshare --user --map-root-user --net "${run[@]}"); fi
# On a root given the simulator takes this shell's place, so a signal to it
# reaches the window (which then stops the launcher); on our own root the
# shell stays to remove it afterwards and passes signals on.
if [ $own_root = 0 ]; then exec "${run[@]}"; fi
"${run[@]}" &
child=$!
trap 'kill "$child" 2>/dev/null' INT TERM HUP
status=0
wait "$child" || status=$?
# A signal interrupts the first wait; the second is for the simulator's end.
wait "$child" 2>/dev/null || true
rm -rf "$root"
exit $status
