#!/usr/bin/env bash
# make_root.sh OUT KERNEL_TREE PACKAGES_TREE PACKAGE DRIVER STAGE
#   OUT            folder for the root (OUT/root) and its image (OUT/root.cpio.gz)
#   KERNEL_TREE    the armhf kernel package unpacked (boot/, lib/modules/)
#   PACKAGES_TREE  the root's armhf packages (systemd, its libraries, busybox,
#                  the launcher's libraries) unpacked into one folder
#   PACKAGE        the board's package (.deb) under test
#   DRIVER         zr_vm_driver built for armhf
#   STAGE          the console root the VM runs on (sdcard/ left out: it is the card)
# The VM's root, booted as the initramfs with systemd as PID 1: systemd's
# programs and units from its packages, the package unpacked and its unit
# enabled as its maintainer script does, the modules systemd-modules-load
# loads, the console's files, and the scenario's own unit. Of the packages'
# libraries only those the programs load are kept.
set -euo pipefail
out=$(realpath "$1") ktree=$(realpath "$2") pkgs=$(realpath "$3") deb=$4 driver=$5 stage=$6
here=$(cd "$(dirname "$0")" && pwd)
triplet=arm-linux-gnueabihf
launcher_unit=zirurez-launcher.service
scenario_unit=zr-vm-scenario.service

tree=$out/root
rm -rf "$tree"
# /usr merged, as on a Debian 12 system: what the packages put in /bin, /sbin
# and /lib lands in /usr.
mkdir -p "$tree"/{usr/bin,usr/sbin,usr/lib,proc,sys,dev,run,tmp,var,sdcard,root,vm} \
  "$tree"/etc/{systemd/system,modules-load.d}
for d in bin sbin lib; do ln -s "usr/$d" "$tree/$d"; done
ln -s ../run "$tree/var/run"

# copy REL...: files of the packages at the same place in the root.
copy() {
  local rel
  for rel in "$@"; do
    [ -e "$pkgs/$rel" ] || { echo "make_root: no $rel in the packages" >&2; exit 1; }
    mkdir -p "$tree/$(dirname "$rel")"
    cp -a "$pkgs/$rel" "$tree/$rel"
  done
}

# 1. systemd: PID 1, the journal, module loading, systemctl, journalctl and
#    systemd-analyze for the scenario; every unit and its configuration. No
#    generator: nothing here is mounted from fstab or started from the
#    kernel's command line, and together they cost seconds of boot under
#    emulation.
programs=(lib/systemd/systemd lib/systemd/systemd-journald lib/systemd/systemd-modules-load
          bin/systemctl bin/journalctl usr/bin/systemd-analyze)
copy "${programs[@]}" lib/systemd/system etc/systemd/system.conf etc/systemd/journald.conf
# busybox: the shell the launcher's commands and the game scripts run in, and
# the commands they call.
copy bin/busybox
for applet in $(qemu-arm "$pkgs/bin/busybox" --list); do
  [ -e "$tree/bin/$applet" ] || ln -s busybox "$tree/bin/$applet"
done

# 2. The board's package, as dpkg unpacks it.
dpkg-deb -x "$deb" "$tree"

# 3. Shared libraries, followed from each program's NEEDED entries through its
#    RUNPATH and the multiarch folders, kept at their own paths. A library
#    found through the program's RUNPATH satisfies its libraries' needs too
#    (the loader finds it loaded by name), so the folders pass on down.
declare -A seen=()
need() {
  local elf=$1 lib dir f dirs
  dirs="$(${triplet}-readelf -d "$elf" | sed -n 's/.*Library runpath: \[\(.*\)\]/\1/p' | tr ':' ' ')
        ${2:-} /lib/$triplet /usr/lib/$triplet"
  for lib in $(${triplet}-readelf -d "$elf" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
    [ -n "${seen[$lib]:-}" ] && continue
    seen[$lib]=1
    f=
    for dir in $dirs; do [ -e "$pkgs$dir/$lib" ] && { f=$dir/$lib; break; }; done
    if [ -z "$f" ]; then
      echo "make_root: $lib (for $elf) is in none of the root's packages (vm_debs in ./dev)" >&2
      exit 1
    fi
    mkdir -p "$tree$(dirname "$f")"
    cp -L "$pkgs$f" "$tree$f"
    need "$pkgs$f" "$dirs"
  done
}
for p in "${programs[@]}"; do need "$pkgs/$p"; done
need "$tree/usr/bin/zirurez_launcher"
need "$tree/usr/bin/zirurez_ui"
need "$driver"
copy "lib/$triplet/ld-linux-armhf.so.3" lib/ld-linux-armhf.so.3

# 4. The kernel's modules the scenario needs, with what each needs first;
#    systemd-modules-load loads them from a modules.dep made for this root.
#    ext4 mounts the card's ext2 file system.
kver=$(basename "$(ls -d "$ktree"/lib/modules/*/ | head -1)")
# The kernel package ships no modules.dep.
depmod -b "$ktree" "$kver"
wanted=(virtio_pci virtio-gpu sdhci-pci uinput evdev snd-aloop ext4)
kmods=lib/modules/$kver
for m in "${wanted[@]}"; do
  modprobe -d "$ktree" -S "$kver" --show-depends "$m" | while read -r verb path _; do
    [ "$verb" = insmod ] || continue
    rel=${path#"$ktree"/"$kmods"/}
    # Processor-specific crypto (ARMv8 CRC instructions): the cortex-a15 has
    # none, and the generic code it stands in for is there as well.
    case $rel in kernel/arch/arm/crypto/*-ce.ko) continue ;; esac
    mkdir -p "$tree/$kmods/$(dirname "$rel")"
    cp "$path" "$tree/$kmods/$rel"
  done
done
cp "$ktree/$kmods"/modules.{order,builtin,builtin.modinfo} "$tree/$kmods/"
depmod -b "$tree" "$kver"
printf '%s\n' "${wanted[@]}" > "$tree/etc/modules-load.d/zr-vm.conf"

# 5. What a Debian system has in /etc that systemd reads.
echo "root:x:0:0:root:/root:/bin/sh" > "$tree/etc/passwd"
echo "root:x:0:" > "$tree/etc/group"
printf 'PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"\nNAME="Debian GNU/Linux"\nVERSION_ID="12"\nID=debian\n' \
  > "$tree/etc/os-release"
echo zr-vm > "$tree/etc/hostname"
: > "$tree/etc/machine-id"
: > "$tree/etc/fstab"
ln -s /lib/systemd/system/multi-user.target "$tree/etc/systemd/system/default.target"

# 6. The console's files at their own paths; the card's folder is the card.
(cd "$stage" && find . -path ./sdcard -prune -o -path ./dev -prune -o -path ./proc -prune \
   -o -path ./sys -prune -o -print | cpio -pdm --quiet "$tree")

# 7. The scenario: its driver and unit, the ALSA set-up, and the launcher's
#    settings for the VM in a drop-in beside the packaged unit.
install -m 755 "$driver" "$tree/vm/zr_vm_driver"
cp "$here/scenario.txt" "$here/asound.conf" "$tree/vm/"
cp "$here/$scenario_unit" "$tree/etc/systemd/system/"
mkdir -p "$tree/etc/systemd/system/$launcher_unit.d"
cp "$here/launcher-vm.conf" "$tree/etc/systemd/system/$launcher_unit.d/zr-vm.conf"

# 8. The units. The launcher's is enabled as the package's maintainer script
#    does (the [Install] section's links), and so is the scenario's. Of what
#    the packages start at boot by their own links, only the journal and the
#    module loading serve here: the rest is masked (no udev, no login, no
#    console getty, nothing to set up on a root that lives in memory).
systemctl --root="$tree" --quiet enable "$launcher_unit" "$scenario_unit"
declare -A keep=([systemd-journald.service]=1 [systemd-journald.socket]=1
                 [systemd-journald-dev-log.socket]=1 [systemd-modules-load.service]=1)
mask=()
for link in "$tree"/lib/systemd/system/*.target.wants/*; do
  u=$(basename "$link")
  [ -n "${keep[$u]:-}" ] || [[ " ${mask[*]} " == *" $u "* ]] || mask+=("$u")
done
systemctl --root="$tree" --quiet mask "${mask[@]}"

(cd "$tree" && find . | LC_ALL=C sort | cpio -o -H newc --quiet -R 0:0) | gzip -1 > "$out/root.cpio.gz"
