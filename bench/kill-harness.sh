#!/usr/bin/env bash
# Kill harness: SIGKILLs mirelta-cli's safe write at hundreds of random
# moments and checks that no photo is ever left damaged. Run by hand.
#
# Usage: bench/kill-harness.sh [BUILD_DIR] [TOOL_KILLS] [RUN_KILLS] [BARE_KILLS]
#   BUILD_DIR   where build/bin/mirelta-cli lies (default: build)
#   TOOL_KILLS  rounds that SIGKILL only the running exiv2 (default 200)
#   RUN_KILLS   rounds that SIGKILL mirelta-cli together with its exiv2 (default 200);
#               every second one also kills the next run (the recovery) once
#   BARE_KILLS  rounds that SIGKILL exiv2 run by a plain shell loop, no Mirelta,
#               for contrast (default: TOOL_KILLS)
#   KILL_HARNESS_INSTALL=1  installs ImageMagick with apt-get when it is missing
#                (without it the photos carry their bulk in padding segments)
#
# Each round stamps fresh copies of one master photo of about 4 MB (real JPEG
# scan data) in a tree of four photos in two directories, kills, then lets
# mirelta-cli run over the tree again to its end, and then every photo must be
# the master byte for byte or stamped (exiftool reads both dates as its name's
# stamp, Artist and Make as the master's, and its bytes from the start-of-scan
# marker on are the master's), and no other file may be left in the tree. A
# round that fails keeps its tree and logs in /tmp/kill-harness-failure-N.
# Exit status 1 when any photo was damaged or any file left behind.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tool_kills=${2:-200}
run_kills=${3:-200}
bare_kills=${4:-$tool_kills}
cli=$(realpath "$build/bin/mirelta-cli")
helper=$(realpath bench/kill_harness.py)
# The system's own python3 where there is one: it starts at once, which a
# version manager's shim in front of it does not.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
work=$(mktemp -d "${TMPDIR:-/tmp}/mirelta-kill-XXXXXX")
trap 'rm -rf "$work"' EXIT

names=("2010/'10-03-27 14.05.09 Beach.jpg" "2010/'10-03-27 14.07.41 Beach.jpg"
       "2010/Walk/'10-03-28 09.15.00 Walk.jpg" "2010/Walk/'10-03-28 23.59.59 Walk.jpg")

# The same exiv2 command per photo that mirelta-cli runs, from a shell loop.
bare_loop='for p in "$@"; do
  cd "${p%/*}"; n=${p##*/}
  s="20${n:1:2}:${n:4:2}:${n:7:2} ${n:10:2}:${n:13:2}:${n:16:2}"
  /usr/bin/exiv2 -k -M"set Exif.Photo.DateTimeOriginal $s" -M"set Exif.Photo.DateTimeDigitized $s" "$n"
done'

# --- The master photo -------------------------------------------------------
have_imagemagick() { convert -size 16x16 plasma: "$work/probe.jpg" 2> /dev/null; }
master="$work/master.jpg"
if ! have_imagemagick && [ "${KILL_HARNESS_INSTALL:-}" = 1 ]; then
  if [ "$(id -u)" = 0 ]; then apt-get install -y imagemagick; else sudo apt-get install -y imagemagick; fi
fi
if have_imagemagick; then
  photo_kind="real JPEG: 2000x1500 plasma with noise, quality 95"
  convert -size 2000x1500 plasma: +noise Gaussian -quality 95 "$master"
else
  photo_kind="NO ImageMagick: padding segments around a tiny image (install imagemagick, or KILL_HARNESS_INSTALL=1)"
  echo "kill-harness: $photo_kind" >&2
  fixture=tests/fixtures/with_exif.jpg
  {
    head -c 2 "$fixture"
    for ((i = 0; i < 61; i++)); do printf '\xff\xef\xff\xff'; head -c 65533 /dev/urandom; done
    tail -c +3 "$fixture"
  } > "$master"
fi
exiftool -q -overwrite_original -Artist="Kill harness" -Make="Mirelta bench" \
  "-DateTimeOriginal=2001:01:01 00:00:00" "-CreateDate=2001:01:01 00:00:00" "$master"
chmod 444 "$master"
master_sum=$(sha256sum < "$master")

fresh_tree() {
  rm -rf "$1"
  for name in "${names[@]}"; do
    mkdir -p "$1/${name%/*}"
    cp "$master" "$1/$name"
    chmod 644 "$1/$name"
  done
}

# check TREE: one verdict line per file (see kill_harness.py); files that
# are not photos are "left".
check() {
  local files=() file
  while IFS= read -r -d '' file; do
    case ${file##*/} in
      \'*) files+=("$file") ;;
      *) printf 'left\t%s\n' "$file" ;;
    esac
  done < <(find "$1" -type f -print0)
  "$python" "$helper" verdict "$master" "$work/references" "${files[@]}"
}
# The photos as they should be, stamped by exiv2 itself and checked once with
# exiftool: a photo byte for byte the same needs no second look.
mkdir "$work/references"
fresh_tree "$work/stamped"
stamped=()
for name in "${names[@]}"; do stamped+=("$work/stamped/$name"); done
bash -c "$bare_loop" loop "${stamped[@]}"
if check "$work/stamped" | grep -v '^stamped'; then
  echo "kill-harness: exiv2 itself does not stamp the photos as the check expects" >&2
  exit 2
fi
for name in "${names[@]}"; do cp "$work/stamped/$name" "$work/references/"; done

count() { grep -c "^$1" "$2" || true; }

seconds() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# --- How long a tool and a whole run take here ------------------------------
for ((i = 0; i < 3; i++)); do
  fresh_tree "$work/calibrate"
  t0=$(seconds); bash -c "$bare_loop" loop "$work/calibrate/${names[0]}" > /dev/null; t1=$(seconds)
  awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }' >> "$work/tool-times"
  fresh_tree "$work/calibrate"
  t0=$(seconds); "$cli" "$work/calibrate" > /dev/null 2>&1; t1=$(seconds)
  awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }' >> "$work/run-times"
done
tool_time=$(median < "$work/tool-times")
run_time=$(median < "$work/run-times")
# The shell loop's time is a little longer than the tool's own: the last
# moments of a tool are hit too, and a whole run gets a tenth more.
tool_delay=$tool_time
run_delay=$(awk -v t="$run_time" 'BEGIN { print t * 1.1 }')
echo "mirelta-cli: $cli"
echo "photos: ${#names[@]} per round, $(stat -c %s "$master") bytes each, $photo_kind"
echo "one exiv2 run: $tool_time s, one whole run: $run_time s (medians of 3); kills up to $tool_delay s into a tool, $run_delay s into a run"

declare -A n  # the figures, by kind and what was counted
failures=0
fail_round() {  # fail_round DIR WHAT
  failures=$((failures + 1))
  local keep=/tmp/kill-harness-failure-$failures
  while [ -e "$keep" ]; do keep+=x; done
  cp -a "$1" "$keep"
  echo "FAILED ($2): kept in $keep" >&2
  grep -v '^unchanged\|^stamped' "$1/final" >&2 || true
  for log in "$1"/*.log; do echo "--- ${log##*/}" >&2; cat "$log" >&2; done
}

# after_kill KIND STATE_FILE: what the kill left, before any recovery.
after_kill() {
  n[$1,kill_damaged]=$(( ${n[$1,kill_damaged]:-0} + $(count damaged "$2") ))
  n[$1,kill_part]=$(( ${n[$1,kill_part]:-0} + $(grep -c 'left.*\.part$' "$2" || true) ))
  n[$1,kill_backup]=$(( ${n[$1,kill_backup]:-0} + $(grep -c 'left.*backup-[0-9a-f]*$' "$2" || true) ))
}

# final KIND DIR: the tree after a run to its end.
final() {
  check "$2/tree" > "$2/final"
  local what
  for what in unchanged stamped damaged left; do
    n[$1,$what]=$(( ${n[$1,$what]:-0} + $(count "$what" "$2/final") ))
  done
  if [ "$(count damaged "$2/final")" != 0 ] || [ "$(count left "$2/final")" != 0 ]; then
    fail_round "$2" "$1 round"
  fi
}

note() { n[$1,$2]=$(( ${n[$1,$2]:-0} + 1 )); }

round_tool() {  # SIGKILL to the running exiv2 only
  local d=$work/round info
  rm -rf "$d"; fresh_tree "$d/tree"
  info=$("$python" "$helper" tool "$tool_delay" $((RANDOM % ${#names[@]} + 1)) "$d/at-kill" "$d/tree" \
         "$d/killed-run.log" -- "$cli" "$d/tree")
  echo "$info" > "$d/kill.info"
  [[ $info == *killed=yes* ]] && note tool landed
  check "$d/at-kill" > "$d/at-kill.state"
  after_kill tool "$d/at-kill.state"
  n[tool,put_back]=$(( ${n[tool,put_back]:-0} + $(grep -c 'put back' "$d/killed-run.log" || true) ))
  "$cli" "$d/tree" > "$d/recovery-run.log" 2>&1 || true
  final tool "$d"
}

round_run() {  # SIGKILL to mirelta-cli and its exiv2; every second time the recovery run too
  local d=$work/round info
  rm -rf "$d"; fresh_tree "$d/tree"
  info=$("$python" "$helper" all "$run_delay" "$d/killed-run.log" -- "$cli" "$d/tree")
  echo "$info" > "$d/kill.info"
  [[ $info == *killed=yes* ]] && note run landed
  check "$d/tree" > "$d/at-kill.state"
  after_kill run "$d/at-kill.state"
  if (( $1 % 2 == 1 )); then
    info=$("$python" "$helper" all "$run_delay" "$d/killed-recovery.log" -- "$cli" "$d/tree")
    echo "$info" >> "$d/kill.info"
    note again rounds
    [[ $info == *killed=yes* ]] && note again landed
    check "$d/tree" > "$d/at-second-kill.state"
    after_kill again "$d/at-second-kill.state"
  fi
  "$cli" "$d/tree" > "$d/recovery-run.log" 2>&1 || true
  final run "$d"
}

round_bare() {  # SIGKILL to exiv2 run from a shell loop; nothing recovers
  local d=$work/round info photos=()
  rm -rf "$d"; fresh_tree "$d/tree"
  for name in "${names[@]}"; do photos+=("$d/tree/$name"); done
  info=$("$python" "$helper" tool "$tool_delay" $((RANDOM % ${#names[@]} + 1)) "$d/at-kill" "$d/tree" \
         "$d/killed-run.log" -- bash -c "$bare_loop" loop "${photos[@]}")
  [[ $info == *killed=yes* ]] && note bare landed
  check "$d/at-kill" > "$d/at-kill.state"
  after_kill bare "$d/at-kill.state"
  check "$d/tree" > "$d/final"
  local what
  for what in unchanged stamped damaged left; do
    n[bare,$what]=$(( ${n[bare,$what]:-0} + $(count "$what" "$d/final") ))
  done
}

progress() { printf '\r%-40s %d/%d' "$1" "$2" "$3" >&2; }
for ((r = 0; r < tool_kills; r++)); do progress "exiv2 killed under mirelta-cli" $((r + 1)) "$tool_kills"; round_tool; done
for ((r = 0; r < run_kills; r++)); do progress "mirelta-cli killed with exiv2" $((r + 1)) "$run_kills"; round_run "$r"; done
for ((r = 0; r < bare_kills; r++)); do progress "bare exiv2 killed" $((r + 1)) "$bare_kills"; round_bare; done
printf '\r%60s\r' '' >&2

[ "$(sha256sum < "$master")" = "$master_sum" ] || { echo "the master photo changed" >&2; failures=$((failures + 1)); }

v() { echo "${n[$1,$2]:-0}"; }
printf '\n%-34s %6s %7s %8s %7s %8s | %9s %8s %8s %6s\n' "kill" "rounds" "landed" "damaged" ".part" "backup" \
  "unchanged" "stamped" "DAMAGED" "LEFT"
printf '%-34s %6s %7s %8s %7s %8s | %9s %8s %8s %6s\n' "" "" "" "at kill" "left" "left" "after the recovery run" "" "" ""
printf '%-34s %6d %7d %8d %7d %8d | %9d %8d %8d %6d\n' \
  "exiv2 only, under mirelta-cli" "$tool_kills" "$(v tool landed)" "$(v tool kill_damaged)" \
  "$(v tool kill_part)" "$(v tool kill_backup)" "$(v tool unchanged)" "$(v tool stamped)" \
  "$(v tool damaged)" "$(v tool left)"
printf '%-34s %6d %7d %8d %7d %8d | %9d %8d %8d %6d\n' \
  "mirelta-cli with its exiv2" "$run_kills" "$(v run landed)" "$(v run kill_damaged)" \
  "$(v run kill_part)" "$(v run kill_backup)" "$(v run unchanged)" "$(v run stamped)" \
  "$(v run damaged)" "$(v run left)"
printf '%-34s %6d %7d %8d %7d %8d | %9s\n' \
  "  then the recovery run as well" "$(v again rounds)" "$(v again landed)" "$(v again kill_damaged)" \
  "$(v again kill_part)" "$(v again kill_backup)" "(counted above)"
printf '%-34s %6d %7d %8d %7s %8s | %9d %8d %8d %6d\n' \
  "bare exiv2 in a shell loop" "$bare_kills" "$(v bare landed)" "$(v bare kill_damaged)" "-" "-" \
  "$(v bare unchanged)" "$(v bare stamped)" "$(v bare damaged)" "$(v bare left)"
echo
echo "landed: the kill hit while its target still ran. damaged at kill: photos neither the master nor"
echo "stamped right after the kill (for exiv2 kills under mirelta-cli, with mirelta-cli stopped"
echo "before it could put the photo back; it did so $(v tool put_back) times in the same run)."
echo "For the bare loop, nothing recovers: its last columns are the tree as the loop left it."

if (( failures > 0 || $(v tool damaged) + $(v tool left) + $(v run damaged) + $(v run left) > 0 )); then
  echo "FAILED: photos damaged or files left behind (trees kept in /tmp/kill-harness-failure-*)" >&2
  exit 1
fi
