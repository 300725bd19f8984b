#!/usr/bin/env bash
# make_initramfs.sh OUT KERNEL_TREE BUSYBOX LAUNCHER DRIVER STAGE
#   OUT          folder for initrd.gz (and the tree it packs, OUT/initramfs)
#   KERNEL_TREE  the armhf kernel package unpacked (boot/, lib/modules/)
#   BUSYBOX      a static armhf busybox
#   LAUNCHER     zirurez_launcher built for armhf
#   DRIVER       zr_vm_driver built for armhf
#   STAGE        the console root the VM runs on (sdcard/ left out: it is the card)
# Packs: busybox and /init, the modules in load order (/vm/modules), the two
# armhf programs with every shared library they need from the armhf
# multiarch folders, the console root, the scenario and the ALSA set-up.
set -euo pipefail
out=$1 ktree=$2 busybox=$3 launcher=$4 driver=$5 stage=$6
here=$(cd "$(dirname "$0")" && pwd)
triplet=arm-linux-gnueabihf

kver=$(basename "$(ls -d "$ktree"/lib/modules/*/ | head -1)")
# The package ships no modules.dep.
depmod -b "$ktree" "$kver"

tree=$out/initramfs
rm -rf "$tree"
mkdir -p "$tree"/{bin,sbin,usr/bin,usr/sbin,proc,sys,dev,tmp,run,sdcard,vm,lib/modules,etc}

# What the scenario needs of the kernel; modprobe lists each with what it
# needs first. ext4 mounts the card's ext2 file system.
wanted="virtio_pci virtio-gpu sdhci-pci uinput evdev snd-aloop ext4"
: > "$tree/vm/modules"
for m in $wanted; do
  modprobe -d "$ktree" -S "$kver" --show-depends "$m" | while read -r verb path _; do
    [ "$verb" = insmod ] || continue
    rel=${path#"$ktree"/lib/modules/"$kver"/}
    # Processor-specific crypto (ARMv8 CRC instructions): the cortex-a15 has none,
    # and the generic code it stands in for is loaded as well.
    case $rel in kernel/arch/arm/crypto/*-ce.ko) continue ;; esac
    grep -qxF "$rel" "$tree/vm/modules" && continue
    mkdir -p "$tree/lib/modules/$(dirname "$rel")"
    cp "$path" "$tree/lib/modules/$rel"
    echo "$rel" >> "$tree/vm/modules"
  done
done

cp "$busybox" "$tree/bin/busybox"
install -m 755 "$here/init" "$tree/init"
cp "$here/scenario.txt" "$tree/vm/scenario.txt"
cp "$here/asound.conf" "$tree/vm/asound.conf"
install -m 755 "$launcher" "$tree/usr/bin/zirurez_launcher"
install -m 755 "$driver" "$tree/vm/zr_vm_driver"

# Shared libraries, followed from each program's NEEDED entries.
libdirs="/lib/$triplet /usr/lib/$triplet"
mkdir -p "$tree/lib/$triplet"
declare -A seen=()
need() {
  local lib dir f
  for lib in $(${triplet}-readelf -d "$1" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
    [ -n "${seen[$lib]:-}" ] && continue
    seen[$lib]=1
    f=
    for dir in $libdirs; do [ -e "$dir/$lib" ] && { f=$dir/$lib; break; }; done
    if [ -z "$f" ]; then echo "make_initramfs: $lib not found for $1" >&2; exit 1; fi
    cp -L "$f" "$tree/lib/$triplet/$lib"
    need "$f"
  done
}
need "$launcher"
need "$driver"
cp -L "/lib/$triplet/ld-linux-armhf.so.3" "$tree/lib/$triplet/"
ln -sf "$triplet/ld-linux-armhf.so.3" "$tree/lib/ld-linux-armhf.so.3"

# The console's files at their own paths; the card's folder is the card.
(cd "$stage" && find . -path ./sdcard -prune -o -path ./dev -prune -o -path ./proc -prune \
   -o -path ./sys -prune -o -print | cpio -pdm --quiet "$tree")

(cd "$tree" && find . | LC_ALL=C sort | cpio -o -H newc --quiet -R 0:0) | gzip -1 > "$out/initrd.gz"
