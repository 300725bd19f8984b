#!/usr/bin/env bash
# test_maintainer_scripts.sh DEBDIR UNIT: the package's postinst, prerm and
# postrm run against a root of their own (DPKG_ROOT) with Debian's real
# deb-systemd-helper: the unit is enabled on install, an owner's disabling
# survives an upgrade, removal masks it, purge leaves nothing; and on a
# system without systemd or its helpers every script still succeeds.
set -euo pipefail
debdir=$1 unit_file=$2
unit=$(basename "$unit_file")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
mkdir -p "$root/usr/lib/systemd/system"
cp "$unit_file" "$root/usr/lib/systemd/system/"
wants=$root/etc/systemd/system/multi-user.target.wants/$unit
mask=$root/etc/systemd/system/$unit
failures=0

# What dpkg tells a maintainer script; deb-systemd-helper refuses to run without it.
export DPKG_MAINTSCRIPT_PACKAGE=zirurez-ui DPKG_ROOT=$root
run() { DPKG_MAINTSCRIPT_NAME=$1 sh "$debdir/$1" "${@:2}"; }
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
enabled() { [ -L "$wants" ] && [ ! -L "$mask" ]; }
disabled() { [ ! -L "$wants" ]; }
masked() { [ "$(readlink "$mask")" = /dev/null ]; }
forgotten() { [ -z "$(find "$root/etc" "$root/var" -name "${unit%.service}*" 2>/dev/null)" ]; }
# No systemd and none of its helpers: only the shell's own commands, and nothing said.
bare() { env -i PATH="$tmp/empty" /bin/sh "$debdir/$1" "$2" >"$tmp/out" 2>&1 && [ ! -s "$tmp/out" ]; }

run postinst configure
check "a first install enables the unit" enabled

deb-systemd-helper disable "$unit"
run postinst configure 1.0.0
check "an upgrade keeps the owner's disabling" disabled

deb-systemd-helper enable "$unit"
run prerm remove
run postrm remove
check "removal masks the unit" masked

run postinst configure
check "installing again unmasks and enables it" enabled

mkdir -p "$root/var/cache/zirurez" && touch "$root/var/cache/zirurez/entry"
run prerm remove
run postrm remove
check "removal keeps the picture cache" test -e "$root/var/cache/zirurez/entry"
run postrm purge
check "purge leaves no link and no state" forgotten
check "purge removes the picture cache" test ! -e "$root/var/cache/zirurez"

mkdir -p "$tmp/empty"
check "without systemd, postinst configure succeeds" bare postinst configure
check "without systemd, prerm remove succeeds" bare prerm remove
check "without systemd, postrm remove succeeds" bare postrm remove
check "without systemd, postrm purge succeeds" bare postrm purge

[ "$failures" -eq 0 ]
