#!/usr/bin/env bash
# Side-by-side figures for mirelta-cli, each against a plain baseline in the
# same run: stamping with one and two jobs (against a shell loop running the
# same exiv2 command, and against ExifTool in one batch process), a second
# run over photos that the first one dated (against that first run), walking
# (against find), peak memory (a tree against one ten times smaller) and the
# dry run with every name scheme (against Quobrin's alone).
# Usage: bench/compare.sh [BUILD_DIR] [ROUNDS] [PART...]
# PART: stamping, rerun, walking, memory, names (default: all five).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-5}
cli=$(realpath "$build/bin/mirelta-cli")
measure=$(realpath "$build/bench/measure")
fixture=$(realpath tests/fixtures/with_exif.jpg)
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

# make_photos DIR COUNT BYTES: COUNT photos of about BYTES each. Large ones
# carry their bulk in application segments, which exiv2 copies like image data.
make_photos() {
  local dir=$1 count=$2 bytes=$3
  mkdir -p "$dir/master"
  local master="$dir/master/photo.jpg"
  if [ "$bytes" -le 4096 ]; then
    cp "$fixture" "$master"
  else
    {
      head -c 2 "$fixture"
      local segments=$(( bytes / 65533 ))
      for ((i = 0; i < segments; i++)); do
        printf '\xff\xef\xff\xff'
        head -c 65533 /dev/urandom
      done
      tail -c +3 "$fixture"
    } > "$master"
  fi
  for ((i = 0; i < count; i++)); do
    printf -v name "'10-03-27 14.%02d.%02d photo %d.jpg" $(( i / 60 % 60 )) $(( i % 60 )) "$i"
    printf '%s\n' "$name"
  done > "$dir/names"
}

fresh_copies() {
  local dir=$1
  rm -rf "$dir/photos"
  mkdir "$dir/photos"
  while IFS= read -r name; do cp "$dir/master/photo.jpg" "$dir/photos/$name"; done < "$dir/names"
}

# stamping LABEL COUNT BYTES: each contender on fresh copies of the same
# photos, round after round, taking turns.
stamping() {
  local label=$1 count=$2 bytes=$3
  local dir="$work/${label// /-}"
  make_photos "$dir" "$count" "$bytes"
  local contenders=(jobs1 jobs2 exiftool loop)
  for c in "${contenders[@]}"; do : > "$dir/$c"; done
  for ((r = 0; r < rounds; r++)); do
    for c in "${contenders[@]}"; do
      fresh_copies "$dir"; sync
      case $c in
        jobs1) "$measure" "$cli" --jobs 1 "$dir/photos" ;;
        jobs2) "$measure" "$cli" --jobs 2 "$dir/photos" ;;
        exiftool) "$measure" "${exiftool_batch[@]}" "$dir/photos" ;;
        loop) "$measure" bash -c "$shell_loop" loop "$dir/photos" ;;
      esac | cut -d' ' -f1 >> "$dir/$c"
    done
  done
  local j1 j2 et l
  j1=$(median < "$dir/jobs1"); j2=$(median < "$dir/jobs2")
  et=$(median < "$dir/exiftool"); l=$(median < "$dir/loop")
  awk -v label="$label" -v j1="$j1" -v j2="$j2" -v et="$et" -v l="$l" 'BEGIN {
    printf "stamping %-12s --jobs 1 %7.3f s  --jobs 2 %7.3f s  exiftool batch %7.3f s  shell loop %7.3f s\n",
      label, j1, j2, et, l
    printf "         %-12s --jobs 2 / --jobs 1 %.3f   --jobs 2 / exiftool %.3f   --jobs 1 / exiftool %.3f   --jobs 1 / shell loop %.3f\n",
      "", j2 / j1, j2 / et, j1 / et, j1 / l }'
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
  : > "$work/walk-mirelta"; : > "$work/walk-find"
  for ((r = 0; r < rounds * 2; r++)); do
    "$measure" "$cli" "$dir" | cut -d' ' -f1 >> "$work/walk-mirelta"
    "$measure" find "$dir" -name "'*" | cut -d' ' -f1 >> "$work/walk-find"
  done
  local m f
  m=$(median < "$work/walk-mirelta"); f=$(median < "$work/walk-find")
  awk -v m="$m" -v f="$f" 'BEGIN {
    printf "walking  10,100 dirs/100,000 files  mirelta-cli %.3f s   find %.3f s   ratio %.2f\n", m, f, m / f }'
}

memory() {
  local small="$work/small-tree"
  make_tree "$small" 10
  local big_kib small_kib
  big_kib=$("$measure" "$cli" "$work/tree" | cut -d' ' -f2)
  small_kib=$("$measure" "$cli" "$small" | cut -d' ' -f2)
  awk -v b="$big_kib" -v s="$small_kib" 'BEGIN {
    printf "memory   peak RSS 100,000 files %d KiB   10,000 files %d KiB   ratio %.3f\n", b, s, b / s }'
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

# rerun COUNT: a first run dates COUNT small photos, a second one over the
# same tree finds them dated; both --jobs 1, round after round on fresh copies.
rerun() {
  local count=$1
  local dir="$work/rerun"
  make_photos "$dir" "$count" 1000
  : > "$dir/first"; : > "$dir/second"
  local changed=0
  for ((r = 0; r < rounds; r++)); do
    fresh_copies "$dir"; sync
    "$measure" "$cli" --jobs 1 "$dir/photos" | cut -d' ' -f1 >> "$dir/first"
    sync
    local before; before=$(snapshot "$dir/photos")
    "$measure" "$cli" --jobs 1 "$dir/photos" | cut -d' ' -f1 >> "$dir/second"
    [ "$(snapshot "$dir/photos")" = "$before" ] || changed=$((changed + 1))
  done
  local first second
  first=$(median < "$dir/first"); second=$(median < "$dir/second")
  awk -v n="$count" -v f="$first" -v s="$second" -v c="$changed" 'BEGIN {
    printf "rerun    %d small photos, --jobs 1   first run %.3f s   second run %.3f s   second / first %.4f (1/%.0f)   rounds that changed a photo: %d\n",
      n, f, s, s / f, f / s, c }'
}

parts=("${@:3}")
[ ${#parts[@]} -eq 0 ] && parts=(stamping rerun walking memory names)
echo "mirelta-cli: $cli; $rounds rounds, medians; $(nproc) cores"
for part in "${parts[@]}"; do
  case $part in
    stamping) stamping "200 small" 200 1000; stamping "20 of 4 MB" 20 4000000 ;;
    rerun) rerun 2000 ;;
    walking) walking ;;
    memory) [ -d "$work/tree" ] || make_tree "$work/tree" 100; memory ;;
    names) names ;;
    *) echo "compare.sh: unknown part '$part'" >&2; exit 2 ;;
  esac
done
