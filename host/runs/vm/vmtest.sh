#!/usr/bin/env bash
# vmtest.sh PACKAGE: the launcher of the board's package, unchanged, started
# by systemd on a real 32-bit ARM kernel under qemu, against the same scenario
# on the PC under the DRM double (README.md). Called by `./dev vmtest` with the
# package that `./dev package` made, once the packages are in place.
# Prints one line "N passed, N failed" on standard output (what failed, and
# where the logs are, on standard error); exit status 1 on any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/../../.." && pwd)
cd "$top"
jobs=$(nproc 2>/dev/null || echo 2)
native=$top/build/vm-native
armhf=$top/build/vm-armhf
vm=$top/host/runs/vm
started=$(date +%s)
deb=${1:?usage: vmtest.sh PACKAGE}
mkdir -p "$native" "$armhf"
buildlog=$armhf/build.log
: > "$buildlog"

fail_setup() {
  echo "vmtest: $1 (see $buildlog)" >&2
  tail -n 20 "$buildlog" >&2 || true
  echo "0 passed, 1 failed"
  exit 1
}

pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

# 1. The program tested is the program shipped: the package holds the two
#    programs, the launcher's unit, their manual pages and what Debian asks
#    of every package.
pkg=$armhf/package
rm -rf "$pkg"
want="./usr/bin/zirurez_launcher ./usr/bin/zirurez_ui ./usr/lib/systemd/system/zirurez-launcher.service ./usr/share/doc/zirurez-ui/changelog.gz ./usr/share/doc/zirurez-ui/copyright ./usr/share/man/man8/zirurez_launcher.8.gz ./usr/share/man/man8/zirurez_ui.8.gz"
held=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort | tr '\n' ' ' | sed 's/ $//')
[ "$held" = "$want" ] || fail_setup "the package holds [$held], not [$want]"
dpkg-deb -x "$deb" "$pkg" || fail_setup "cannot unpack $deb"

# 2. The PC's build (the launcher on the double, the sample console, the
#    runner) and the board's driver; the board's launcher is the package's.
{
  cmake -S "$top" -B "$native" -DZR_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_TESTS=OFF &&
  cmake --build "$native" -j"$jobs" --target zirurez_launcher zr_drm_double_preload zr_sample_console \
    zr_vm_driver zr_vm_run &&
  cmake -S "$top" -B "$armhf/build" -DZR_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZR_TESTS=OFF \
    -DZR_HOST_TOOLS=ON -DCMAKE_TOOLCHAIN_FILE="$top/cmake/armhf-toolchain.cmake" &&
  cmake --build "$armhf/build" -j"$jobs" --target zr_vm_driver
} >> "$buildlog" 2>&1 || fail_setup "the builds failed"

# 3. The kernel and the root's packages, from what ./dev setup --vm fetched.
debs=$armhf/debs
kdeb=$(ls "$debs"/linux-image-*-armmp_*_armhf.deb 2>/dev/null | head -1)
[ -n "$kdeb" ] || fail_setup "no kernel package in $debs"
rootdebs=
for d in "$debs"/*.deb; do [ "$d" = "$kdeb" ] || rootdebs+="$d "; done
# The board installs what the package depends on: so must the root.
for dep in $(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *\([^ ]*\).*/\1/'); do
  ls "$debs/${dep}"_*_armhf.deb >/dev/null 2>&1 ||
    fail_setup "the package depends on $dep, which is not among the VM's packages (vm_debs in ./dev)"
done
unpack=$armhf/unpack
if [ ! -f "$unpack/.from" ] || [ "$(cat "$unpack/.from")" != "$kdeb $rootdebs" ]; then
  rm -rf "$unpack"
  mkdir -p "$unpack"
  dpkg -x "$kdeb" "$unpack/kernel" || fail_setup "cannot unpack $kdeb"
  for d in $rootdebs; do
    dpkg -x "$d" "$unpack/packages" || fail_setup "cannot unpack $d"
  done
  echo "$kdeb $rootdebs" > "$unpack/.from"
fi
kernel=$(ls "$unpack"/kernel/boot/vmlinuz-* | head -1)

# 4. The console's files, the card and the VM's root.
stage=$armhf/stage
rm -rf "$stage"
"$native/host/makers/sample_console/zr_sample_console" "$stage" >> "$buildlog" 2>&1 || fail_setup "no sample console"
for t in menu_change select_ding; do
  "$native/host/runs/vm/zr_vm_driver" pad-wav "$stage/usr/local/share/zirurez/res/music/$t.wav" 0.5 ||
    fail_setup "cannot pad $t.wav"
done
"$vm/make_root.sh" "$armhf" "$unpack/kernel" "$unpack/packages" "$deb" "$armhf/build/host/runs/vm/zr_vm_driver" \
  "$stage" >> "$buildlog" 2>&1 || fail_setup "cannot make the VM's root"

# The units as systemd will load them in that root, each with what it pulls
# in: a warning fails too, and the manual page named in Documentation= must
# be the package's.
checks=$armhf/host-checks.txt
: > "$checks"
for unit in zirurez-launcher.service zr-vm-scenario.service; do
  out=$armhf/verify-$unit.log
  if MANPATH=$armhf/root/usr/share/man systemd-analyze verify --recursive-errors=yes --root="$armhf/root" \
      "$unit" > "$out" 2>&1; then
    verdict=pass
  else
    verdict=fail
  fi
  said=$(tr '\n' ' ' < "$out" | sed 's/ *$//')
  echo "$verdict verify-$unit systemd-analyze verify --recursive-errors=yes: ${said:-no output}" >> "$checks"
done

# 5. The PC's frames, while the VM boots.
root=$native/vm-root
hostshots=$native/vm-shots
rm -rf "$root" "$hostshots"
mkdir -p "$hostshots"
cp -a "$stage" "$root"
mv "$root/sdcard" "$root/.card"
mkdir -p "$root/sdcard"
# The card in the VM lists its folders as this copy does.
"$vm/make_card.sh" "$armhf/card.img" "$root/.card" >> "$buildlog" 2>&1 || fail_setup "cannot make the card image"
(
  export ZIRUREZ_ROOT=$root LD_PRELOAD=$native/host/doubles/drm_double/libzr_drm_double_preload.so
  export ZR_DRMDOUBLE_STATE=$root/drm.state ZR_DRMDOUBLE_DIRTYFB=1
  export ALSA_CONFIG_PATH=$top/host/doubles/alsa/asound.conf ZIRUREZ_ALSA_FILE=$root/played.raw
  unset ZIRUREZ_DRM_FB_MODE DRM_CONNECTOR_CFG_PATH
  exec "$native/host/runs/vm/zr_vm_driver" host "$root" "$vm/scenario.txt" "$native/core/zirurez_launcher" \
    "$hostshots"
) > "$native/vm-host.log" 2>&1 &
pids+=($!)
hostpid=$!

# 6. The VM.
vmshots=$armhf/shots
rm -rf "$vmshots"
mkdir -p "$vmshots"
"$native/host/runs/vm/zr_vm_run" boot "$armhf/results.txt" "$vmshots" "$armhf/vm.log" "$kernel" \
  "$armhf/root.cpio.gz" "$armhf/card.img" &
pids+=($!)
wait $! || true
wait "$hostpid" || true
pids=()

# 7. The checks.
cat "$checks" >> "$armhf/results.txt"
set +e
"$native/host/runs/vm/zr_vm_run" compare "$armhf/results.txt" "$hostshots" "$vmshots" "$native/vm-host.log" \
  > "$armhf/report.txt"
rc=$?
set -e
grep -E '^FAIL' "$armhf/report.txt" >&2 || true
echo "vmtest: $(( $(date +%s) - started )) s; report $armhf/report.txt, VM log $armhf/vm.log," \
  "PC log $native/vm-host.log" >&2
tail -n 1 "$armhf/report.txt"
exit $rc
