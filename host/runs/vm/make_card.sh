#!/usr/bin/env bash
# make_card.sh IMAGE DIR: an ext2 card image of 32 MiB (qemu's SD card wants a
# power of two) holding DIR's files, each folder's entries in the order
# readdir gives them in DIR. The launcher's browser lists a folder in
# readdir order, so the card in the VM lists as the PC's copy does: the
# folders are linear (no hashed index) and filled one entry at a time.
set -euo pipefail
img=$1 dir=$2
cmds=$(mktemp)
trap 'rm -f "$cmds"' EXIT
q() { printf '"%s"' "$1"; }
walk() {
  local src=$1 dst=$2 name
  # ls -f: readdir order, unsorted.
  while IFS= read -r name; do
    case $name in .|..) continue ;; esac
    if [ -d "$src/$name" ]; then
      echo "mkdir $(q "$dst/$name")"
      walk "$src/$name" "$dst/$name"
    else
      echo "write $(q "$src/$name") $(q "$dst/$name")"
    fi
  done < <(ls -f "$src")
}
walk "$dir" "" > "$cmds"
rm -f "$img"
mke2fs -q -F -t ext2 -O ^dir_index -L ZRCARD "$img" 32M
debugfs -w -f "$cmds" "$img" > /dev/null
