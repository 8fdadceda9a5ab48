#!/usr/bin/env bash
# Maps drive M: of the build's Wine prefix to DIR, made anew and empty, so
# that a test can walk from a drive's root; with --remove, takes the drive
# and DIR away again. Wine looks a drive letter up in the prefix's
# dosdevices folder whenever a path on it is opened.
# Usage: map_test_drive.sh WINE_RUN PREFIX DIR [--remove]
set -euo pipefail
wine_run=$1
link=$2/dosdevices/m:
dir=$3
if [ "${4:-}" = --remove ]; then
  rm -f "$link"
  rm -rf "$dir"
  exit 0
fi
# The first program run through wine-run makes the prefix.
"$wine_run" cmd /c exit > /dev/null 2>&1
if [ -L "$link" ] || [ -e "$link" ]; then
  if [ "$(readlink "$link")" != "$dir" ]; then
    echo "map_test_drive.sh: drive m: of the prefix is taken already: $link" >&2
    exit 1
  fi
fi
rm -rf "$dir"
mkdir -p "$dir"
ln -sfn "$dir" "$link"
