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
# OTHER (environment): a second build folder (a change to try), whose
# mirelta-cli takes turns with this one on the same trees.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-5}
cli=$(realpath "$build/bin/mirelta-cli")
clis=("$cli")
[ -n "${OTHER:-}" ] && clis+=("$(realpath "$OTHER/bin/mirelta-cli")")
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
for ((k = 0; k < ${#clis[@]}; k++)); do : > "$work/alone-$k"; : > "$work/mixed-$k"; done
for ((r = 0; r < rounds; r++)); do
  for ((k = 0; k < ${#clis[@]}; k++)); do
    tree no;  "$measure" "${clis[k]}" --rewrite "$trees/tree" | awk '{ print $5 - $6, $6, $1 }' >> "$work/alone-$k" || true
    tree yes; "$measure" "${clis[k]}" --rewrite "$trees/tree" | awk '{ print $5 - $6, $6, $1 }' >> "$work/mixed-$k" || true
  done
done
large=$(stat -c %s "$work/large.jpg"); small=$(stat -c %s "$work/small.jpg")
m() { cut -d' ' -f"$2" "$work/$1" | median; }
echo "copy-writes: default run --rewrite, $rounds rounds taking turns, medians; photos of $large and $small bytes, $where"
printf '  %-46s %14s %22s %9s\n' "" "to storage" "copies kept off disk" "seconds"
for ((k = 0; k < ${#clis[@]}; k++)); do
  label=""
  [ "$k" = 0 ] || label=" (OTHER: $OTHER)"
  for set in alone mixed; do
    awk -v l="$large" -v s="$small" -v set="$set" -v label="$label" -v n="$(m "$set-$k" 1)" -v c="$(m "$set-$k" 2)" \
        -v t="$(m "$set-$k" 3)" 'BEGIN {
      what = set == "alone" ? "20 large alone" : "20 large with 200 small"
      bytes = set == "alone" ? 20 * l : 20 * l + 200 * s
      printf "  %-46s %11.1f MB %21.2f  %9.3f\n", what label, n / 1e6, c / bytes, t }'
  done
done
echo "to storage: bytes made dirty for storage less those cancelled. copies kept off disk: the bytes"
echo "cancelled (the copies that exiv2 truncated before any flush had written them) over the bytes"
echo "of the photos; 1 where no copy reached the disk, 0 where every copy was written before exiv2 wrote it anew."
