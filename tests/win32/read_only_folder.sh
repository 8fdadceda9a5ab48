#!/usr/bin/env bash
# Makes a folder that no program can write, also one run by root: the
# immutable attribute where the file system and the user allow it, else
# the permissions. Wine has no way of its own to make such a folder: it
# keeps writing into a folder with the read-only attribute, as Windows does.
# Usage: read_only_folder.sh DIR            (DIR is made anew)
#        read_only_folder.sh DIR --remove   (DIR is taken away)
set -euo pipefail
dir=$1
if [ -d "$dir" ]; then
  chattr -i "$dir" 2> /dev/null || true
  chmod u+w "$dir"
  rm -rf "$dir"
fi
[ "${2:-}" = --remove ] && exit 0
mkdir -p "$dir"
chattr +i "$dir" 2> /dev/null || chmod a-w "$dir"
if : 2> /dev/null > "$dir/probe"; then
  rm -f "$dir/probe"
  echo "read_only_folder.sh: $dir can still be written" >&2
  exit 1
fi
