#!/usr/bin/env bash
# What a second run over dated photos reads from the disk with a cold page
# cache, per photo: mirelta-cli reads only the start of each photo (its
# metadata), so a run over photos already dated should cost the disk a
# little of each photo, not the photo. Run by hand, as root (it drops the
# page cache); skipped with a message otherwise.
#
# Usage: bench/rerun-reads.sh [BUILD_DIR] [COUNT] [ROUNDS]
#   BUILD_DIR  where bin/mirelta-cli lies (default: build)
#   COUNT      photos of about 4 MB (default 200)
#   ROUNDS     cold runs, each after a drop of the page cache (default 3)
#   RERUN_DIR  (environment) where the tree is made (default: TMPDIR or /tmp)
#   OTHER      (environment) a second build folder (a change to try): its
#              mirelta-cli takes turns with this one, over the same tree
#
# The tree is made and stamped by a first run, then flushed; each round
# drops the page cache (sync; echo 3 > /proc/sys/vm/drop_caches), loads
# mirelta-cli and its libraries again by running it over an empty folder
# (so that what they read is not counted), and runs it over the tree. The
# reads are the sectors read of the block device that holds the tree
# (field 3 of /sys/dev/block/MAJOR:MINOR/stat; a partition has its own),
# which counts every program on the machine, and read_bytes of
# /proc/self/io of mirelta-cli (build/bench/measure), which counts what it
# had fetched from storage, readahead included. Beside them, in the same
# rounds, the same with a plain reader of the first 64 KiB of each photo
# (the engine's first read), as the kernel reads ahead for it and with
# posix_fadvise(POSIX_FADV_RANDOM) first, and find stat-ing every photo
# (the walk's share: folders and inodes). Where the tree's file system has
# no block device of its own (tmpfs, overlay), an ext4 image is
# loop-mounted for the tree where this machine lets it, else the script
# says why it cannot measure here.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
count=${2:-200}
rounds=${3:-3}
cli=$(realpath "$build/bin/mirelta-cli")
other_cli=""
[ -n "${OTHER:-}" ] && other_cli=$(realpath "$OTHER/bin/mirelta-cli")
measure=$(realpath "$build/bench/measure")
fixture=$(realpath tests/fixtures/with_exif.jpg)
camera=$(realpath tests/fixtures/camera_metadata.jpg)
python=/usr/bin/python3
[ -x "$python" ] || python=python3
limit_kib=256

if [ ! -w /proc/sys/vm/drop_caches ]; then
  echo "rerun-reads: skipped: dropping the page cache needs root (/proc/sys/vm/drop_caches is not writable here)"
  exit 0
fi

work=$(mktemp -d "${RERUN_DIR:-${TMPDIR:-/tmp}}/mirelta-rerun-XXXXXX")
mounted=""
cleanup() {
  [ -n "$mounted" ] && umount "$mounted" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# device_of DIR: MAJOR:MINOR of the block device that holds DIR, where it
# has a counter in /sys.
device_of() {
  local dev; dev=$(stat -c '%Hd:%Ld' "$1")
  [ -r "/sys/dev/block/$dev/stat" ] && echo "$dev"
}

tree_root=$work/tree-fs
mkdir "$tree_root"
dev=$(device_of "$tree_root" || true)
how="$(findmnt -no SOURCE,FSTYPE --target "$tree_root" | tr -s ' ' ' ')"
if [ -z "$dev" ]; then
  # No block device: an ext4 image of its own, big enough for the tree.
  image=$work/tree.ext4
  truncate -s "$(( count * 5 + 512 ))M" "$image"
  if mkfs.ext4 -q -F "$image" 2> "$work/mkfs.err" && mount -o loop "$image" "$tree_root" 2> "$work/mount.err"; then
    mounted=$tree_root
    dev=$(device_of "$tree_root" || true)
    how="ext4 image on $(findmnt -no SOURCE --target "$tree_root"), as the tree's $how had no block device"
  fi
  if [ -z "$dev" ]; then
    echo "rerun-reads: cannot be measured here: the tree's file system ($how) has no block device, and an ext4 image" \
         "could not be loop-mounted ($(cat "$work/mkfs.err" "$work/mount.err" 2> /dev/null | head -1))"
    exit 0
  fi
fi
stat_file=/sys/dev/block/$dev/stat
ra_file=/sys/dev/block/$dev/queue/read_ahead_kb
[ -r "$ra_file" ] || ra_file=/sys/dev/block/$dev/../queue/read_ahead_kb
readahead=$(cat "$ra_file" 2> /dev/null || echo "?")

# The master photo of about 4 MB: a real JPEG with a camera's Exif where
# ImageMagick is here, else the fixture with its bulk in the image data.
master=$work/master.jpg
if convert -size 16x16 plasma: "$work/probe.jpg" 2> /dev/null && identify "$work/probe.jpg" 2> /dev/null | grep -q JPEG; then
  kind="real JPEG: 2000x1500 plasma with noise, quality 95, the camera fixture's Exif"
  convert -size 2000x1500 plasma: +noise Gaussian -quality 95 "$master"
  exiftool -q -q -overwrite_original -TagsFromFile "$camera" -EXIF:all "$master"
else
  kind="the fixture with 4 MB of image data after its scan (no ImageMagick)"
  { head -c -2 "$fixture"; head -c 4000000 /dev/urandom | tr '\377' '\376'; printf '\xff\xd9'; } > "$master"
fi
tree=$tree_root/photos
mkdir -p "$tree" "$work/empty"
for ((i = 0; i < count; i++)); do
  printf -v name "'10-03-27 14.%02d.%02d photo %d.jpg" $(( i / 60 % 60 )) $(( i % 60 )) "$i"
  cp "$master" "$tree/$name"
done
"$cli" "$tree" > "$work/first.log" 2>&1 || { echo "rerun-reads: the first run failed:" >&2; tail -3 "$work/first.log" >&2; exit 1; }
tail -1 "$work/first.log"
sync

# The first 64 KiB of each photo, read as the engine reads it: one read of
# 64 KiB, with or without POSIX_FADV_RANDOM first.
first_read='
import os, sys
advice = sys.argv[1] == "random"
for entry in os.scandir(sys.argv[2]):
    fd = os.open(entry.path, os.O_RDONLY)
    if advice:
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_RANDOM)
    os.read(fd, 65536)
    os.close(fd)
'

cold() {
  sync
  echo 3 > /proc/sys/vm/drop_caches
  # What is measured loads its programs and libraries first, outside the count.
  "$cli" "$work/empty" > /dev/null 2>&1 || true
  [ -z "$other_cli" ] || "$other_cli" "$work/empty" > /dev/null 2>&1 || true
  "$python" -c 'import os, sys' > /dev/null
  find "$work/empty" > /dev/null
}

sectors_read() { awk '{ print $3 }' "$stat_file"; }

# one NAME COMMAND...: a cold run of COMMAND; appends "KIB_DEVICE KIB_PROCESS SECONDS" per photo.
one() {
  local name=$1; shift
  cold
  local before after result
  before=$(sectors_read)
  result=$("$measure" "$@" || true)
  after=$(sectors_read)
  awk -v s="$(( after - before ))" -v n="$count" -v r="$result" 'BEGIN {
    split(r, f, " "); printf "%.1f %.1f %.3f\n", s * 512 / 1024 / n, f[4] / 1024 / n, f[1] }' >> "$work/$name"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
contenders=(mirelta find head random)
[ -n "$other_cli" ] && contenders+=(other)
for ((r = 0; r < rounds; r++)); do
  for c in "${contenders[@]}"; do
    case $c in
      mirelta) one mirelta "$cli" "$tree" ;;
      find) one find find "$tree" -type f -printf '%s\n' ;;
      head) one head "$python" -c "$first_read" ahead "$tree" ;;
      random) one random "$python" -c "$first_read" random "$tree" ;;
      other) one other "$other_cli" "$tree" ;;
    esac
  done
done
"$cli" "$tree" > "$work/last.log" 2>&1 || true

echo "rerun-reads: $count photos of $(stat -c %s "$master") bytes ($kind) on $how, device $dev" \
     "(read_ahead_kb $readahead); $rounds cold rounds, medians; the last run: $(tail -1 "$work/last.log")"
row() {
  printf '%-58s %10.1f %10.1f %8.3f\n' "$1" "$(cut -d' ' -f1 "$work/$2" | median)" \
    "$(cut -d' ' -f2 "$work/$2" | median)" "$(cut -d' ' -f3 "$work/$2" | median)"
}
printf '%-58s %10s %10s %8s\n' "KiB read per photo, cold cache" "device" "process" "seconds"
row "mirelta-cli over the dated photos" mirelta
row "find -type f (the walk's folders and inodes alone)" find
row "one read of the first 64 KiB of each photo" head
row "  the same after posix_fadvise(POSIX_FADV_RANDOM)" random
[ -z "$other_cli" ] || row "mirelta-cli of $OTHER" other
echo "each round, device / process KiB per photo: mirelta-cli $(awk '{ printf "%s/%s ", $1, $2 }' "$work/mirelta")"
# The device counts every program's reads, the process its own: the lower
# of the two medians is the run's, less what others read meanwhile.
device=$(cut -d' ' -f1 "$work/mirelta" | median)
process=$(cut -d' ' -f2 "$work/mirelta" | median)
read_kib=$(awk -v d="$device" -v p="$process" 'BEGIN { print d < p ? d : p }')
if awk -v r="$read_kib" -v l="$limit_kib" 'BEGIN { exit !(r > l) }'; then
  echo "OVER: mirelta-cli read $read_kib KiB per photo from the disk, more than $limit_kib KiB"
  exit 1
fi
echo "within $limit_kib KiB per photo: $read_kib KiB"
