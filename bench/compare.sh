#!/usr/bin/env bash
# Side-by-side figures for mirelta-cli, each against a plain baseline in the
# same run: stamping with --jobs 1 --rewrite (against a shell loop running the
# same exiv2 command, and that loop followed by sync, with the bytes each
# writes to the disk) and with the default number of jobs (against that
# command run as many at a time by xargs -P, and against ExifTool in one
# batch process), on two processors (taskset -c 0,1) and on all, with the
# peak memory of each; a second run over 2,000 photos of 4 MB that the first
# one dated (against that first run, with the bytes it read), walking
# (against find), peak memory (a tree against one ten times smaller) and the
# dry run with every name scheme (against Quobrin's alone).
# Usage: bench/compare.sh [BUILD_DIR] [ROUNDS] [PART...]
# PART: stamping, rerun, walking, memory, names (default: all five).
# CPUS (environment): the processor sets of the stamping and rerun figures,
# default "0,1 all" ("all": no taskset).
# BEFORE (environment): a second build folder, of the code before a change:
# its mirelta-cli takes turns with this one in the stamping and walking
# figures, which then give this one's time against it, and its peak memory
# stands beside this one's.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-5}
cli=$(realpath "$build/bin/mirelta-cli")
measure=$(realpath "$build/bench/measure")
before_cli=""
[ -n "${BEFORE:-}" ] && before_cli=$(realpath "$BEFORE/bin/mirelta-cli")
fixture=$(realpath tests/fixtures/with_exif.jpg)
camera=$(realpath tests/fixtures/camera_metadata.jpg)
work=$(mktemp -d "${TMPDIR:-/tmp}/mirelta-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The same exiv2 command per photo that mirelta-cli runs, from a shell loop.
shell_loop='cd "$1" && for n in "'"'"'"*.jpg; do
  s="20${n:1:2}:${n:4:2}:${n:7:2} ${n:10:2}:${n:13:2}:${n:16:2}"
  /usr/bin/exiv2 -k -M"set Exif.Photo.DateTimeOriginal $s" -M"set Exif.Photo.DateTimeDigitized $s" "$n"
done'

# ExifTool in one process for the whole folder, both dates taken from the
# file name, file times kept.
exiftool_date='${filename;m/^.(\d\d)-(\d\d)-(\d\d) (\d\d)\.(\d\d)\.(\d\d)/;$_="20$1:$2:$3 $4:$5:$6"}'
exiftool_batch=(exiftool -q -q -overwrite_original -P "-EXIF:DateTimeOriginal<$exiftool_date"
                "-EXIF:CreateDate<$exiftool_date")

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# device_of DIR: the block device that holds DIR, as MAJOR:MINOR, where it
# has a counter in /sys (none for tmpfs or overlay: their device numbers
# are the kernel's own).
device_of() {
  local dev; dev=$(stat -c '%Hd:%Ld' "$1")
  if [ -r "/sys/dev/block/$dev/stat" ]; then echo "$dev"; else echo "no-device"; fi
}
# sectors_written DIR: the sectors written to the device of DIR so far
# (field 7 of its stat), or 0 where it has none.
sectors_written() {
  local dev; dev=$(device_of "$1")
  if [ "$dev" = no-device ]; then echo 0; else awk '{ print $7 }' "/sys/dev/block/$dev/stat"; fi
}

# ImageMagick's own convert (a stand-in of that name that makes no JPEG
# fails the probe's identify).
have_imagemagick() {
  convert -size 16x16 plasma: "$work/probe.jpg" 2> /dev/null &&
    identify "$work/probe.jpg" 2> /dev/null | grep -q JPEG
}

# make_photos DIR COUNT BYTES: COUNT photos of about BYTES each, a camera's
# photo: with ImageMagick a real JPEG (plasma with noise, quality 95, of
# BYTES / 1.32 pixels at 4:3) with the camera fixture's Exif; without it,
# the fixture with its bulk in the image data after the first scan (random
# bytes without 0xFF, which would start a marker), which exiv2 copies as it
# is. Beside them, DIR/args holds the arguments of the exiv2 command for
# each photo, NUL-separated, four per photo, for xargs.
make_photos() {
  local dir=$1 count=$2 bytes=$3
  mkdir -p "$dir/master"
  local master="$dir/master/photo.jpg"
  if [ "$bytes" -le 4096 ]; then
    cp "$fixture" "$master"
  elif have_imagemagick; then
    local width height
    width=$(awk -v b="$bytes" 'BEGIN { printf "%d", sqrt(b / 1.32 * 4 / 3) }')
    height=$((width * 3 / 4))
    convert -size "${width}x$height" plasma: +noise Gaussian -quality 95 "$master"
    exiftool -q -q -overwrite_original -TagsFromFile "$camera" -EXIF:all "$master"
  else
    {
      head -c -2 "$fixture"
      head -c "$bytes" /dev/urandom | tr '\377' '\376'
      printf '\xff\xd9'
    } > "$master"
  fi
  : > "$dir/args"
  for ((i = 0; i < count; i++)); do
    printf -v name "'10-03-27 14.%02d.%02d photo %d.jpg" $(( i / 60 % 60 )) $(( i % 60 )) "$i"
    printf '%s\n' "$name"
    local s="20${name:1:2}:${name:4:2}:${name:7:2} ${name:10:2}:${name:13:2}:${name:16:2}"
    printf '%s\0' -k "-Mset Exif.Photo.DateTimeOriginal $s" "-Mset Exif.Photo.DateTimeDigitized $s" "$name" >> "$dir/args"
  done > "$dir/names"
}

# The same loop, and then sync: the same bytes durable on disk, as
# mirelta-cli leaves them.
shell_loop_sync="$shell_loop"$'\n'sync

# The disk work of the safe write alone, photo after photo, no tool: the
# photo's bytes into a new file in a folder beside it, that file made
# durable, renamed over the photo, and the folder flushed.
disk_floor='cd "$1" && mkdir .floor && for n in "'"'"'"*.jpg; do
  cp "$n" .floor/photo && sync .floor/photo && mv .floor/photo "$n" && sync .
done && rmdir .floor'

# The same exiv2 command per photo, N at a time: xargs -P N.
xargs_run='cd "$1" && xargs -0 -n 4 -P "$2" /usr/bin/exiv2 < "$3"'

fresh_copies() {
  local dir=$1
  rm -rf "$dir/photos"
  mkdir "$dir/photos"
  while IFS= read -r name; do cp "$dir/master/photo.jpg" "$dir/photos/$name"; done < "$dir/names"
}

# stamping LABEL COUNT BYTES CPUS: each contender on fresh copies of the same
# photos, round after round, taking turns, on the processors CPUS ("all":
# every one). The default run is mirelta-cli without --jobs; xargs runs as
# many at a time as there are processors (N, as nproc counts them there).
stamping() {
  local label=$1 count=$2 bytes=$3 cpus=$4
  local dir="$work/${label// /-}"
  [ -f "$dir/names" ] || make_photos "$dir" "$count" "$bytes"
  local pin=()
  [ "$cpus" != all ] && pin=(taskset -c "$cpus")
  local n; n=$("${pin[@]}" nproc)
  local contenders=(jobs1 loop loop_sync default exiftool xargs disk)
  [ -n "$before_cli" ] && contenders+=(jobs1_before default_before)
  for c in "${contenders[@]}"; do : > "$dir/$c"; done
  local written_before written_after
  for ((r = 0; r < rounds; r++)); do
    for c in "${contenders[@]}"; do
      fresh_copies "$dir"; sync
      written_before=$(sectors_written "$dir")
      case $c in
        jobs1) "$measure" "${pin[@]}" "$cli" --jobs 1 --rewrite "$dir/photos" ;;
        default) "$measure" "${pin[@]}" "$cli" "$dir/photos" ;;
        exiftool) "$measure" "${pin[@]}" "${exiftool_batch[@]}" "$dir/photos" ;;
        loop) "$measure" "${pin[@]}" bash -c "$shell_loop" loop "$dir/photos" ;;
        loop_sync) "$measure" "${pin[@]}" bash -c "$shell_loop_sync" loop "$dir/photos" ;;
        xargs) "$measure" "${pin[@]}" bash -c "$xargs_run" xargs "$dir/photos" "$n" "$dir/args" ;;
        disk) "$measure" "${pin[@]}" bash -c "$disk_floor" disk "$dir/photos" ;;
        jobs1_before) "$measure" "${pin[@]}" "$before_cli" --jobs 1 --rewrite "$dir/photos" ;;
        default_before) "$measure" "${pin[@]}" "$before_cli" "$dir/photos" ;;
      esac > "$dir/last" || true
      # What reached the disk: the run's writes and all that a sync after
      # it still writes (of every program on the machine, the file
      # system's journal included).
      sync
      written_after=$(sectors_written "$dir")
      echo "$(cut -d' ' -f1,2,5,6 "$dir/last") $(( (written_after - written_before) * 512 ))" >> "$dir/$c"
    done
  done
  local j1 d et l lsy x m1 md
  j1=$(cut -d' ' -f1 "$dir/jobs1" | median); d=$(cut -d' ' -f1 "$dir/default" | median)
  et=$(cut -d' ' -f1 "$dir/exiftool" | median); l=$(cut -d' ' -f1 "$dir/loop" | median)
  lsy=$(cut -d' ' -f1 "$dir/loop_sync" | median)
  # Bytes per photo: made dirty for storage by the process tree (less those
  # removed before they reached it), and written to the device.
  local j1w j1d lsw lsd lw
  j1w=$(awk '{ print $3 - $4 }' "$dir/jobs1" | median); j1d=$(cut -d' ' -f5 "$dir/jobs1" | median)
  lsw=$(awk '{ print $3 - $4 }' "$dir/loop_sync" | median); lsd=$(cut -d' ' -f5 "$dir/loop_sync" | median)
  lw=$(awk '{ print $3 - $4 }' "$dir/loop" | median)
  x=$(cut -d' ' -f1 "$dir/xargs" | median); local disk; disk=$(cut -d' ' -f1 "$dir/disk" | median)
  m1=$(cut -d' ' -f2 "$dir/jobs1" | sort -n | tail -1); md=$(cut -d' ' -f2 "$dir/default" | sort -n | tail -1)
  local largest; largest=$(stat -c %s "$dir/master/photo.jpg")
  awk -v label="$label" -v cpus="$cpus" -v n="$n" -v j1="$j1" -v d="$d" -v et="$et" -v l="$l" -v lsy="$lsy" -v x="$x" -v disk="$disk" \
      -v m1="$m1" -v md="$md" -v largest="$largest" -v count="$count" -v j1w="$j1w" -v j1d="$j1d" -v lsw="$lsw" -v lsd="$lsd" \
      -v lw="$lw" -v dev="$(device_of "$dir")" 'BEGIN {
    bound = (2 * largest + 32 * 1048576) / 1024
    printf "stamping %-12s cpus %-4s N=%-2d --jobs 1 --rewrite %7.3f s  shell loop %7.3f s  shell loop + sync %7.3f s  default %7.3f s  xargs -P %d %7.3f s  exiftool batch %7.3f s\n",
      label, cpus, n, j1, l, lsy, d, n, x, et
    printf "         %-12s           --jobs 1 --rewrite / shell loop %.3f   / (shell loop + sync) %.3f   default / xargs -P %d %.3f   default / exiftool %.3f\n",
      "", j1 / l, j1 / lsy, n, d / x, d / et
    printf "         %-12s           bytes per photo (photo %d): --jobs 1 --rewrite %.0f made dirty, %.0f to %s; shell loop + sync %.0f made dirty, %.0f to %s; shell loop %.0f made dirty\n",
      "", largest, j1w / count, j1d / count, dev, lsw / count, lsd / count, dev, lw / count
    printf "         %-12s           --jobs 1 --rewrite / (shell loop + sync): made dirty %.3f, to the disk %s\n",
      "", (lsw > 0 ? j1w / lsw : 0), (lsd > 0 ? sprintf("%.3f", j1d / lsd) : "-")
    printf "         %-12s           durable writes alone (a copy in a folder beside the photo flushed, renamed over it, the folder flushed; no tool) %.3f s   --jobs 1 --rewrite / that %.3f   that / shell loop %.3f\n",
      "", disk, j1 / disk, disk / l
    printf "         %-12s           peak RSS (with the tools) --jobs 1 %d KiB  default %d KiB  bound 2 x largest + 32 MiB %d KiB\n",
      "", m1, md, bound }'
  if [ -n "$before_cli" ]; then
    local bj1 bd
    bj1=$(cut -d' ' -f1 "$dir/jobs1_before" | median); bd=$(cut -d' ' -f1 "$dir/default_before" | median)
    awk -v j1="$j1" -v d="$d" -v bj1="$bj1" -v bd="$bd" 'BEGIN {
      printf "                               before the change: --jobs 1 --rewrite %7.3f s  default %7.3f s   now / before %.3f and %.3f\n",
        bj1, bd, j1 / bj1, d / bd }'
  fi
}

# make_tree DIR TOPS: TOPS x 100 directories with ten files each, no photos.
make_tree() {
  local dir=$1 tops=$2
  for ((t = 0; t < tops; t++)); do
    mkdir -p "$dir/t$t"/d{00..99}
    touch "$dir/t$t"/d{00..99}/IMG_{0..9}.jpg
  done
}

walking() {
  local dir="$work/tree"
  make_tree "$dir" 100
  "$cli" "$dir" > /dev/null 2>&1; find "$dir" -name "'*" > /dev/null  # warm the cache
  : > "$work/walk-mirelta"; : > "$work/walk-find"; : > "$work/walk-before"
  for ((r = 0; r < rounds * 2; r++)); do
    "$measure" "$cli" "$dir" | cut -d' ' -f1 >> "$work/walk-mirelta"
    "$measure" find "$dir" -name "'*" | cut -d' ' -f1 >> "$work/walk-find"
    [ -z "$before_cli" ] || "$measure" "$before_cli" "$dir" | cut -d' ' -f1 >> "$work/walk-before"
  done
  local m f
  m=$(median < "$work/walk-mirelta"); f=$(median < "$work/walk-find")
  awk -v m="$m" -v f="$f" 'BEGIN {
    printf "walking  10,100 dirs/100,000 files  mirelta-cli %.3f s   find %.3f s   ratio %.2f\n", m, f, m / f }'
  if [ -n "$before_cli" ]; then
    awk -v m="$m" -v b="$(median < "$work/walk-before")" 'BEGIN {
      printf "         before the change %.3f s   now / before %.3f\n", b, m / b }'
  fi
}

memory() {
  local small="$work/small-tree"
  make_tree "$small" 10
  local big_kib small_kib
  big_kib=$("$measure" "$cli" "$work/tree" | cut -d' ' -f2)
  small_kib=$("$measure" "$cli" "$small" | cut -d' ' -f2)
  awk -v b="$big_kib" -v s="$small_kib" 'BEGIN {
    printf "memory   peak RSS 100,000 files %d KiB   10,000 files %d KiB   ratio %.3f\n", b, s, b / s }'
  if [ -n "$before_cli" ]; then
    awk -v b="$big_kib" -v o="$("$measure" "$before_cli" "$work/tree" | cut -d' ' -f2)" 'BEGIN {
      printf "         before the change, 100,000 files %d KiB   now / before %.3f\n", o, b / o }'
  fi
}

# A tree of 1,000 directories of 100 empty files: in each, 10 Quobrin names
# (photos for every --names) and 90 names that no scheme reads but that come
# close to one (a counter for a date, a time of seven digits, a day that is
# none), so that --names all tries every row of its table on them.
make_name_tree() {
  local dir=$1
  local misses=(IMG_1234.jpg DSC01234.JPG IMG_20200101_1200001.jpg PXL_2020.jpg Screenshot.png
                signal-attachment.jpg photo_1.jpg DJI_0001.JPG FB_IMG_123.jpg notes.txt
                IMG_20200230_120000.jpg "Screenshot 2020-01-01 at 13.1.00 PM.jpg" 20200101-120000.jpg
                IMG-20200101-WA.jpg "WhatsApp Image.jpeg" mmexport.jpg WIN_2020.jpg "Screen Shot.png")
  for ((d = 0; d < 1000; d++)); do
    local sub="$dir/d$((d / 100))/d$((d % 100))"
    mkdir -p "$sub"
    local names=()
    for ((m = 0; m < 90; m++)); do names+=("$sub/$m ${misses[m % ${#misses[@]}]}"); done
    touch "$sub/'10-03-27 14.05.0"{0..9}".jpg" "${names[@]}"
  done
}

# The dry run over 100,000 names with --names all against --names quobrin,
# on two processors (taskset -c 0,1) and on all, side by side round by round.
names() {
  local dir="$work/names"
  make_name_tree "$dir"
  "$cli" -n "$dir" > /dev/null 2>&1  # warm the cache
  local cpus label
  for cpus in "0,1" ""; do
    : > "$work/names-quobrin"; : > "$work/names-all"
    local pin=()
    [ -n "$cpus" ] && pin=(taskset -c "$cpus")
    for ((r = 0; r < rounds * 2; r++)); do
      "$measure" "${pin[@]}" "$cli" -n --names quobrin "$dir" | cut -d' ' -f1 >> "$work/names-quobrin"
      "$measure" "${pin[@]}" "$cli" -n --names all "$dir" | cut -d' ' -f1 >> "$work/names-all"
    done
    local q a
    q=$(median < "$work/names-quobrin"); a=$(median < "$work/names-all")
    label=${cpus:+"taskset -c $cpus"}
    awk -v q="$q" -v a="$a" -v l="${label:-all $(nproc) cores}" 'BEGIN {
      printf "names    dry run over 100,000 names (%s)  --names quobrin %.3f s   --names all %.3f s   ratio %.2f\n", l, q, a, a / q }'
  done
}

# What shows a file was not written: its bytes, modification and change times.
snapshot() { (cd "$1" && find . -type f -printf '%p %T@ %C@\n' | sort && cat -- *.jpg | sha256sum); }

# rerun COUNT BYTES CPUS: a first run (default jobs) dates COUNT photos of
# BYTES; second runs over the same tree find them dated, ROUNDS times, with
# the bytes each read (rchar, all reads; read_bytes, from storage) per
# photo. The first run is made once (2,000 copies of 4 MB are 8 GB).
rerun() {
  local count=$1 bytes=$2 cpus=$3
  local dir="$work/rerun-$count-$bytes"
  local pin=()
  [ "$cpus" != all ] && pin=(taskset -c "$cpus")
  if [ ! -f "$dir/names" ]; then
    make_photos "$dir" "$count" "$bytes"
  fi
  fresh_copies "$dir"; sync
  "$measure" "${pin[@]}" "$cli" "$dir/photos" | cut -d' ' -f1 > "$dir/first"
  sync
  : > "$dir/second"
  local changed=0
  local before; before=$(snapshot "$dir/photos")
  for ((r = 0; r < rounds; r++)); do
    "$measure" "${pin[@]}" "$cli" "$dir/photos" >> "$dir/second"
  done
  [ "$(snapshot "$dir/photos")" = "$before" ] || changed=1
  local first second rchar read_bytes
  first=$(median < "$dir/first"); second=$(cut -d' ' -f1 "$dir/second" | median)
  rchar=$(cut -d' ' -f3 "$dir/second" | median); read_bytes=$(cut -d' ' -f4 "$dir/second" | median)
  awk -v n="$count" -v b="$bytes" -v cpus="$cpus" -v f="$first" -v s="$second" -v rc="$rchar" -v rb="$read_bytes" -v c="$changed" 'BEGIN {
    printf "rerun    %d photos of %.1f MB, cpus %s   first run %.3f s   second run %.3f s   second / first %.4f (1/%.0f)\n",
      n, b / 1e6, cpus, f, s, s / f, f / s
    printf "         read per photo by the second run: %.1f KiB (rchar), %.1f KiB from storage (read_bytes)   second runs changed a photo: %s\n",
      rc / n / 1024, rb / n / 1024, c ? "yes" : "no" }'
  rm -rf "$dir/photos"
}

parts=("${@:3}")
[ ${#parts[@]} -eq 0 ] && parts=(stamping rerun walking memory names)
echo "mirelta-cli: $cli; $rounds rounds, medians; $(nproc) cores"
for part in "${parts[@]}"; do
  case $part in
    stamping)
      for cpus in ${CPUS:-0,1 all}; do
        stamping "200 of 30 KB" 200 30000 "$cpus"; stamping "20 of 4 MB" 20 4000000 "$cpus"
      done ;;
    rerun) for cpus in ${CPUS:-0,1 all}; do rerun 2000 4000000 "$cpus"; done ;;
    walking) walking ;;
    memory) [ -d "$work/tree" ] || make_tree "$work/tree" 100; memory ;;
    names) names ;;
    *) echo "compare.sh: unknown part '$part'" >&2; exit 2 ;;
  esac
done
