# What the builds, the tests and the board's package need, as Debian packages.
# Sourced by dev; every list is installed only where it is missing.
# shellcheck shell=bash disable=SC2034

native_packages=(
  build-essential cmake pkg-config
  libdrm-dev libpng-dev libjpeg62-turbo-dev libasound2-dev libsystemd-dev liblz4-dev libxxhash-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libpixman-1-dev libspng-dev libzstd-dev
  console-setup-linux init-system-helpers unifont
  clang-14 libclang-rt-14-dev
)

# Only the simulator, and its test under a virtual X server.
sim_packages=(libsdl2-dev)
sim_test_packages=(xvfb xdotool)

# The board's ABI: Debian armhf. The -dev packages are the armhf twins of the
# native ones; the tests run under qemu-arm with the multiarch loader.
armhf_packages=(
  crossbuild-essential-armhf qemu-user
  libc6:armhf libstdc++6:armhf
  libdrm-dev:armhf libpng-dev:armhf libjpeg62-turbo-dev:armhf libasound2-dev:armhf libsystemd-dev:armhf
  liblz4-dev:armhf libxxhash-dev:armhf
  libgtest-dev:armhf libgmock-dev:armhf
)

# The VM test: qemu for 32-bit ARM, the tools that pack the VM's root and the
# card, systemctl and systemd-analyze to enable and check the launcher's unit
# in that root (man: the unit's Documentation= is checked against the
# package's manual page).
vm_packages=(qemu-system-arm cpio kmod e2fsprogs systemd man-db)

# The board's package: dpkg-shlibdeps works out its dependencies, lintian checks it.
package_packages=(dpkg-dev lintian)
# The VM's root, as the board's packages make it: the kernel (what this
# meta-package depends on now), systemd and the libraries its programs load,
# busybox for the shell the launcher and the game scripts use, and the
# libraries the launcher's package depends on. Fetched with apt-get download
# into build/vm-armhf/debs and unpacked under build/, never installed.
vm_kernel_meta=linux-image-armmp:armhf
vm_debs=(
  busybox-static:armhf
  systemd:armhf libsystemd-shared:armhf
  libacl1:armhf libapparmor1:armhf libaudit1:armhf libaudit-common libblkid1:armhf libcap-ng0:armhf
  libcap2:armhf libcrypt1:armhf libgcrypt20:armhf libgpg-error0:armhf libip4tc2:armhf libkmod2:armhf
  liblz4-1:armhf liblzma5:armhf libmount1:armhf libpam0g:armhf libpcre2-8-0:armhf libseccomp2:armhf
  libselinux1:armhf libssl3:armhf libzstd1:armhf
  libc6:armhf libgcc-s1:armhf libstdc++6:armhf libasound2:armhf libdrm2:armhf libjpeg62-turbo:armhf
  libpng16-16:armhf zlib1g:armhf libsystemd0:armhf libxxhash0:armhf
)
