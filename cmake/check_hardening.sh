#!/usr/bin/env bash
# check_hardening.sh PROGRAM...: what the hardening flags leave in each program,
# read with readelf (any architecture): PIE, full RELRO, the stack protector,
# and fortified calls. A program without one of them fails.
set -euo pipefail

check_hardening() {
  local f=$1 missing=() header program dynamic symbols
  # Read whole before matching: grep -q stopping early would fail readelf's pipe.
  header=$(readelf -hW "$f") program=$(readelf -lW "$f") dynamic=$(readelf -dW "$f")
  symbols=$(readelf --dyn-syms -W "$f")
  [[ $header =~ Type:\ *DYN ]] || missing+=(PIE)
  [[ $program == *GNU_RELRO* ]] || missing+=(RELRO)
  [[ $dynamic =~ BIND_NOW|Flags:.*\ NOW ]] || missing+=(BIND_NOW)
  [[ $symbols == *" __stack_chk_fail"* ]] || missing+=(stack-protector)
  [[ $symbols =~ \ __[a-z_]+_chk@ ]] || missing+=(fortify)
  if [ ${#missing[@]} -gt 0 ]; then
    echo "dev: $(basename "$f") is built without: ${missing[*]}" >&2
    return 1
  fi
  echo "dev: $(basename "$f"): PIE, full RELRO, stack protector, fortified calls"
}

for program in "$@"; do check_hardening "$program"; done
