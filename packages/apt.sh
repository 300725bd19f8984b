# Installing the lists of packages/lists.sh with apt, and fetching the VM's
# packages without installing them. Sourced by dev.
# shellcheck shell=bash

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

# A mirror caught mid-sync fails an update now and then: once more, then go on
# with the lists there are; the install that follows fails if they lack a package.
update_package_lists() {
  as_root apt-get update -qq && return 0
  echo "dev: apt-get update failed; trying once more" >&2
  as_root apt-get update -qq && return 0
  echo "dev: apt-get update failed again; going on with the package lists there are" >&2
}

apt_install() {
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"
}

# A library installed for both architectures must be at one version in both.
# Without the armhf security list (a mirror mid-sync) the armhf copy can only
# be the release's version while the native one came from security, and apt
# gives up. Given apt's complaint, prints pins that move the native copy of
# each library it names to the armhf candidate, and with it the installed
# native packages that need that library's exact version (its -dev).
native_pins_matching_armhf() {
  local native name installed candidate dependent
  native=$(dpkg --print-architecture)
  for name in $(sed -n 's/.*Depends: \([^ :]*\):armhf.*/\1/p' | sort -u); do
    installed=$(dpkg-query -W -f='${Version}|${Multi-Arch}' "$name:$native" 2>/dev/null) || continue
    [[ $installed == *"|same" ]] || continue
    installed=${installed%|same}
    candidate=$(apt-cache policy "$name:armhf" | sed -n 's/^ *Candidate: //p')
    if ! apt_has_version "$name:$native" "$candidate"; then
      continue
    fi
    echo "$name:$native=$candidate"
    for dependent in $(dpkg-query -W -f='${Package}\t${Depends}\n' |
        awk -F'\t' -v dep="$name (= $installed)" 'index($2, dep) { print $1 }'); do
      if apt_has_version "$dependent:$native" "$candidate"; then
        echo "$dependent:$native=$candidate"
      fi
    done
  done
}

apt_has_version() {
  apt-cache show "$1=$2" 2>/dev/null | grep '^Version:' >/dev/null
}

install_packages() {
  local missing pins more
  missing=$(missing_packages "$@")
  [ -z "$missing" ] && return 0
  # shellcheck disable=SC2086
  echo "dev: installing:" $missing
  update_package_lists
  # shellcheck disable=SC2086
  apt_install $missing && return 0
  # Each round pins what apt's complaint names; the pins only grow, so this ends.
  pins=
  while :; do
    # shellcheck disable=SC2086
    more=$({ echo "$pins"
             { apt-get install -s --no-install-recommends --allow-downgrades $missing $pins 2>&1 || true; } |
               native_pins_matching_armhf; } | sed '/^$/d' | sort -u)
    [ "$more" != "$pins" ] || return 1
    pins=$more
    # shellcheck disable=SC2086
    echo "dev: the armhf lists lag the native ones; trying again with" $pins
    # shellcheck disable=SC2086
    apt_install --allow-downgrades $missing $pins && return 0
  done
}

cmd_setup() {
  install_packages "${native_packages[@]}"
  if [ "${1:-}" = "--armhf" ] || [ "${1:-}" = "--vm" ]; then
    if ! dpkg --print-foreign-architectures | grep -qx armhf; then
      as_root dpkg --add-architecture armhf
    fi
    install_packages "${armhf_packages[@]}"
  fi
  if [ "${1:-}" = "--vm" ]; then
    install_packages "${vm_packages[@]}"
    fetch_vm_debs
  fi
}

# The kernel package linux-image-armmp depends on now; fails when apt does not
# know linux-image-armmp.
vm_kernel_package() {
  apt-cache depends "$vm_kernel_meta" | sed -n 's/^ *Depends: \(linux-image-[^ ]*\)$/\1/p' | head -1
}

# have_vm_deb DIR PACKAGE[:armhf]: its file is in DIR (armhf, or all for a
# package of every architecture).
have_vm_deb() {
  local name=${2%:armhf}
  compgen -G "$1/${name}_*_armhf.deb" >/dev/null || compgen -G "$1/${name}_*_all.deb" >/dev/null
}

# The kernel and the root's packages, as .deb files in build/vm-armhf/debs.
fetch_vm_debs() {
  local dir=build/vm-armhf/debs kernel
  mkdir -p "$dir"
  # Until its lists are updated apt may not know the armhf packages at all.
  kernel=$(vm_kernel_package 2>/dev/null) || kernel=
  if [ -z "$kernel" ]; then
    update_package_lists
    kernel=$(vm_kernel_package)
  fi
  [ -n "$kernel" ] || { echo "dev: no kernel package behind $vm_kernel_meta" >&2; return 1; }
  local p missing=()
  for p in "${kernel%:armhf}:armhf" "${vm_debs[@]}"; do
    have_vm_deb "$dir" "$p" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "dev: fetching ${missing[*]}"
    # The package files, not apt's status, tell whether they came: grep -v
    # fails when apt printed nothing else.
    (cd "$dir" && apt-get download -q "${missing[@]}" 2>&1 | grep -v '^W: Download is performed unsandboxed') || true
    for p in "${missing[@]}"; do
      have_vm_deb "$dir" "$p" || { echo "dev: cannot fetch $p" >&2; return 1; }
    done
  fi
  # Only the current kernel: an older one left there would be packed instead.
  for p in "$dir"/linux-image-*_armhf.deb; do
    case $(basename "$p") in "${kernel%:armhf}"_*) ;; *) rm -f "$p" ;; esac
  done
}
