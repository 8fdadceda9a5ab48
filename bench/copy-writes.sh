#!/usr/bin/env bash
# Whether the photos' private copies reach the disk for nothing. exiv2 reads
# the copy whole and then writes it anew (opened with O_TRUNC), so a copy
# whose bytes are still only in the page cache when exiv2 truncates it
# never costs the disk a byte (the kernel counts them as cancelled); a copy
# flushed before that, by any flush of the file system meanwhile, is
# written twice. This measures the bytes made dirty for storage, less those
# cancelled (/proc/self/io of build/bench/measure, mirelta-cli and its
# exiv2 runs), per photo of about 4 MB, for a default run (--rewrite) over
# 20 such photos alone and over the same 20 with 200 of about 30 KB beside
# them (whose copies share one syncfs), the two taking turns, medians of
# ROUNDS. The tree lies on an ext4 image loop-mounted for it where this
# machine lets that (as root), so that no other program's syncfs of a
# shared file system writes the copies (a sync of every file system, by
# any program, still does); else under TMPDIR, and the script says so. Run
# by hand.
#
# Usage: bench/copy-writes.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-5}
cli=$(realpath "$build/bin/mirelta-cli")
measure=$(realpath "$build/bench/measure")
fixture=$(realpath tests/fixtures/with_exif.jpg)
camera=$(realpath tests/fixtures/camera_metadata.jpg)
work=$(mktemp -d "${TMPDIR:-/tmp}/mirelta-copy-writes-XXXXXX")
mounted=""
cleanup() {
  [ -z "$mounted" ] || umount "$mounted"
  rm -rf "$work"
}
trap cleanup EXIT
trees=$work/trees
mkdir "$trees"
where="under ${TMPDIR:-/tmp} ($(findmnt -no SOURCE,FSTYPE --target "$work" | tr -s ' ' ' '), shared with every other program)"
truncate -s 1G "$work/trees.ext4"
if [ "$(id -u)" = 0 ] && mkfs.ext4 -q -F "$work/trees.ext4" 2> /dev/null && mount -o loop "$work/trees.ext4" "$trees" 2> /dev/null; then
  mounted=$trees
  where="on an ext4 image of its own ($(findmnt -no SOURCE --target "$trees"))"
fi

# photo FILE WIDTH HEIGHT BYTES: a real JPEG with a camera's Exif where
# ImageMagick is here, else the fixture with BYTES of image data.
photo() {
  if convert -size 16x16 plasma: "$work/probe.jpg" 2> /dev/null && identify "$work/probe.jpg" 2> /dev/null | grep -q JPEG; then
    convert -size "$2x$3" plasma: +noise Gaussian -quality 95 "$1"
    exiftool -q -q -overwrite_original -TagsFromFile "$camera" -EXIF:all "$1"
  else
    { head -c -2 "$fixture"; head -c "$4" /dev/urandom | tr '\377' '\376'; printf '\xff\xd9'; } > "$1"
  fi
}
photo "$work/large.jpg" 2000 1500 4000000
photo "$work/small.jpg" 160 120 30000

tree() {  # tree WITH_SMALL: fresh copies, flushed
  rm -rf "$trees/tree"; mkdir "$trees/tree"
  local i j name
  for ((i = 0; i < 20; i++)); do
    printf -v name "'10-03-27 14.%02d.00 large.jpg" "$i"; cp "$work/large.jpg" "$trees/tree/$name"
    if [ "$1" = yes ]; then
      for ((j = 1; j <= 10; j++)); do
        printf -v name "'10-03-27 14.%02d.%02d small.jpg" "$i" "$j"; cp "$work/small.jpg" "$trees/tree/$name"
      done
    fi
  done
  sync
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Each run: "NET CANCELLED SECONDS", NET the bytes made dirty less those
# cancelled.
: > "$work/alone"; : > "$work/mixed"
for ((r = 0; r < rounds; r++)); do
  tree no;  "$measure" "$cli" --rewrite "$trees/tree" | awk '{ print $5 - $6, $6, $1 }' >> "$work/alone" || true
  tree yes; "$measure" "$cli" --rewrite "$trees/tree" | awk '{ print $5 - $6, $6, $1 }' >> "$work/mixed" || true
done
large=$(stat -c %s "$work/large.jpg"); small=$(stat -c %s "$work/small.jpg")
m() { cut -d' ' -f"$2" "$work/$1" | median; }
awk -v l="$large" -v s="$small" -v r="$rounds" -v where="$where" -v an="$(m alone 1)" -v ac="$(m alone 2)" -v at="$(m alone 3)" \
    -v mn="$(m mixed 1)" -v mc="$(m mixed 2)" -v mt="$(m mixed 3)" 'BEGIN {
  printf "copy-writes: default run --rewrite, %d rounds taking turns, medians; photos of %d and %d bytes, %s\n", r, l, s, where
  printf "  %-26s %14s %22s %9s\n", "", "to storage", "copies kept off disk", "seconds"
  printf "  %-26s %11.1f MB %21.2f  %9.3f\n", "20 large alone", an / 1e6, ac / (20 * l), at
  printf "  %-26s %11.1f MB %21.2f  %9.3f\n", "20 large with 200 small", mn / 1e6, mc / (20 * l + 200 * s), mt
  printf "to storage: bytes made dirty for storage less those cancelled. copies kept off disk: the bytes\n"
  printf "cancelled (the copies that exiv2 truncated before any flush had written them) over the bytes\n"
  printf "of the photos; 1 where no copy reached the disk, 0 where every copy was written before exiv2 wrote it anew.\n" }'
