#!/usr/bin/env bash
# test_dev.sh DEV: ./dev package and ./dev vmtest on a copy of DEV (and the
# scripts it runs), with
# cmake, cpack, lintian and the package tools stubbed and the VM test replaced
# by one that records the package it was given. Each step that fails must fail
# the command, and the VM test must never see a package from an earlier run.

# The stubs' bodies, in single quotes, expand their variables when they run.
# shellcheck disable=SC2016
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp "$1" "$tmp/dev"
cp -r "$(dirname "$1")/packages" "$tmp/packages"
mkdir -p "$tmp/cmake"
cp "$(dirname "$1")/cmake/check_hardening.sh" "$tmp/cmake/"

# The stubs: every package installed, armhf known, the kernel and busybox
# fetched before and the VM's other packages "downloaded" as empty files;
# $FAIL names the one step that fails. Nothing may reach apt.
stubs=$tmp/stubs
mkdir -p "$stubs" "$tmp/host/runs/vm" "$tmp/build/vm-armhf/debs"
stub() { printf '#!/usr/bin/env bash\n%s\n' "$2" >"$1"; chmod +x "$1"; }
stub "$stubs/dpkg-query" 'echo "install ok installed"'
stub "$stubs/dpkg" '[ "$1" = --print-foreign-architectures ] && echo armhf'
stub "$stubs/apt-cache" 'echo "  Depends: linux-image-6.1.0-9-armmp"'
stub "$stubs/apt-get" 'if [ "$1" = download ]; then
  shift
  for p in "$@"; do
    case $p in -*) continue ;; esac
    n=${p%:armhf} a=armhf
    [ "$n" = "$p" ] && a=all
    touch "${n}_1_$a.deb"
  done
  exit 0
fi
echo "apt-get $*: not in this test" >&2; exit 1'
stub "$stubs/sudo" 'echo "sudo $*: not in this test" >&2; exit 1'
stub "$stubs/cmake" 'case $1 in
  --build) [ "$FAIL" != build ] ;;
  --preset) [ "$FAIL" != configure ] && mkdir -p "build/$2" ;;
esac'
stub "$stubs/cpack" '[ "$FAIL" != cpack ] && touch fresh_armhf.deb'
stub "$stubs/lintian" '[ "$FAIL" != lintian ]'
# A hardened program, or (FAIL=hardening) one built without the flags.
stub "$stubs/readelf" '[ "$FAIL" = hardening ] && exit 0
case $1 in
  -hW) echo "  Type: DYN (Position-Independent Executable file)" ;;
  -lW) echo "  GNU_RELRO" ;;
  -dW) echo " (FLAGS) BIND_NOW" ;;
  --dyn-syms) printf "%s\n" " __stack_chk_fail@GLIBC_2.4" " __printf_chk@GLIBC_2.4" ;;
esac'
stub "$tmp/host/runs/vm/vmtest.sh" "echo \"\$1\" >'$tmp/vm-given'"
touch "$tmp/build/vm-armhf/debs/linux-image-6.1.0-9-armmp_1_armhf.deb" \
      "$tmp/build/vm-armhf/debs/busybox-static_1_armhf.deb"

pkg=$tmp/build/package
failures=0

# run FAIL COMMAND: ./dev COMMAND with a package of an earlier run in place.
run() {
  rm -f "$tmp/vm-given" "$pkg"/*.deb
  mkdir -p "$pkg"
  touch "$pkg/stale_armhf.deb"
  FAIL=$1 PATH="$stubs:$PATH" "$tmp/dev" "$2" >"$tmp/out" 2>"$tmp/err"
}

fail() {
  echo "FAIL: $*" >&2
  sed 's/^/  out| /' "$tmp/out" >&2
  sed 's/^/  err| /' "$tmp/err" >&2
  failures=$((failures + 1))
}

# Every step succeeds: the fresh package, and only it, goes on.
if ! run none package; then
  fail "package failed with every step succeeding"
elif [ "$(tail -n 1 "$tmp/out")" != "$pkg/fresh_armhf.deb" ]; then
  fail "package did not print the fresh package's path last"
fi
if ! run none vmtest; then
  fail "vmtest failed with every step succeeding"
elif [ "$(cat "$tmp/vm-given" 2>/dev/null)" != "$pkg/fresh_armhf.deb" ]; then
  fail "vmtest did not give the VM test the fresh package"
fi

# One failing step: the command fails, leaves no stale package behind and
# never starts the VM test.
for step in configure build hardening cpack lintian; do
  for command in package vmtest; do
    if run "$step" "$command"; then
      fail "$command succeeded with $step failing"
    fi
    if [ -e "$tmp/vm-given" ]; then
      fail "$command started the VM test with $step failing (given $(cat "$tmp/vm-given"))"
    fi
    if [ -e "$pkg/stale_armhf.deb" ]; then
      fail "$command left the earlier package in place with $step failing"
    fi
  done
done

[ "$failures" -eq 0 ] || { echo "$failures failed" >&2; exit 1; }
echo "all passed"
