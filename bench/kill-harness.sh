#!/usr/bin/env bash
# Kill harness: kills and stops mirelta-cli at random moments of its write,
# and runs two of it at once over one tree, and checks that no photo is ever
# left damaged and that nothing is left behind but what a killed run may
# leave: its own ".mirelta-" folders, which the next run removes. Run by hand.
#
# Usage: bench/kill-harness.sh [BUILD_DIR] [TOOL_KILLS] [RUN_KILLS] [BARE_KILLS] [SIGNALS] [PAIRS]
#   BUILD_DIR   where build/bin/mirelta-cli lies (default: build)
#   TOOL_KILLS  rounds that SIGKILL only the running exiv2 (default 40)
#   RUN_KILLS   rounds that SIGKILL mirelta-cli together with its exiv2 (default 80);
#               every second one also kills the next run once
#   BARE_KILLS  rounds that SIGKILL exiv2 run by a plain shell loop, no Mirelta,
#               for contrast (default 20)
#   SIGNALS     rounds of each of SIGHUP, SIGTERM and SIGINT sent to mirelta-cli (default 15)
#   PAIRS       rounds of two mirelta-cli runs at once over one tree (default 50)
#   KILL_HARNESS_INSTALL=1  installs ImageMagick with apt-get when it is missing
#                (without it the photos carry their bulk in padding segments)
#
# Each round takes fresh copies of one master photo of about 4 MB (real JPEG
# scan data) in a tree of four photos in two directories, all of mode 0644
# and one modification time. A photo is fine when it is the master byte for
# byte, or stamped: its mode and time kept, exiftool reads both dates as its
# name's stamp and Artist and Make as the master's, neither exiftool nor
# exiv2 finds an error in it, and its bytes from the start-of-scan marker on
# are the master's. A photo gone counts as damaged.
#
# Right after a SIGKILL, the only things allowed in the tree besides the
# photos are the run's folders (".mirelta-" and 16 hexadecimal digits,
# beside a photo, this user's, mode 0700, files only in them). After a
# SIGHUP, SIGTERM or SIGINT the run must have ended with 129, 143 or 130 (or
# 0 where it ended before the signal), with nothing at all left and no
# program of it still running; so must a run whose exiv2 alone was killed,
# at its end. Then the next run over the tree, to its end, must leave
# nothing at all and every photo stamped. Two runs at once must both end
# (0, or 1 where a photo was changed by the other meanwhile), with every
# photo stamped, nothing left, and their logs, summaries and journals
# agreeing with the tree: each photo stamped by exactly one of them, and
# found already dated, or changed or replaced meanwhile, by the other.
#
# A round that fails keeps its tree and logs in /tmp/kill-harness-failure-N.
# Exit status 1 when any photo was damaged, anything was left behind that
# may not be, or two runs' logs disagree.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tool_kills=${2:-40}
run_kills=${3:-80}
bare_kills=${4:-20}
signal_rounds=${5:-15}
pair_rounds=${6:-50}
cli=$(realpath "$build/bin/mirelta-cli")
helper=$(realpath bench/kill_harness.py)
# The system's own python3 where there is one: it starts at once, which a
# version manager's shim in front of it does not.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
work=$(mktemp -d "${TMPDIR:-/tmp}/mirelta-kill-XXXXXX")
chmod 700 "$work"  # the journals of two runs at once lie in it
trap 'rm -rf "$work"' EXIT

names=("2010/'10-03-27 14.05.09 Beach.jpg" "2010/'10-03-27 14.07.41 Beach.jpg"
       "2010/Walk/'10-03-28 09.15.00 Walk.jpg" "2010/Walk/'10-03-28 23.59.59 Walk.jpg")
mtime=1269698709  # every photo's modification time: 2010-03-27 14:05:09 UTC

# The same exiv2 command per photo that mirelta-cli runs, from a shell loop.
bare_loop='for p in "$@"; do
  cd "${p%/*}"; n=${p##*/}
  s="20${n:1:2}:${n:4:2}:${n:7:2} ${n:10:2}:${n:13:2}:${n:16:2}"
  /usr/bin/exiv2 -k -M"set Exif.Photo.DateTimeOriginal $s" -M"set Exif.Photo.DateTimeDigitized $s" "$n"
done'

# --- The master photo -------------------------------------------------------
# ImageMagick's own convert: a stand-in of that name that makes no JPEG
# fails the probe's identify.
have_imagemagick() {
  convert -size 16x16 plasma: "$work/probe.jpg" 2> /dev/null &&
    identify "$work/probe.jpg" 2> /dev/null | grep -q JPEG
}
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
    touch -d "@$mtime" "$1/$name"
  done
}

# check TREE: one line per photo, per run folder and per other thing left
# in TREE (see kill_harness.py state).
check() {
  "$python" "$helper" state "$master" "$work/references" "$mtime" "$1" "${names[@]}"
}
# The photos as they should be, stamped by exiv2 itself and checked once with
# exiftool and exiv2: a photo byte for byte the same needs no second look.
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
# Timed as the rounds run them, through the helper, five times, before each
# mode's rounds (other work on the machine changes it): the kills are
# spread over a tenth more than the medians, so that the last moments are
# hit too.
calibrate() {  # calibrate LABEL [bare]: the run and its exiv2, or the bare loop's exiv2
  local i info times=$work/times
  : > "$times"
  for ((i = 0; i < 5; i++)); do
    fresh_tree "$work/calibrate"
    if [ "${2:-}" = bare ]; then
      info=$("$python" "$helper" time "$work/calibrate.log" -- bash -c "$bare_loop" loop "$work/calibrate/${names[0]}")
    else
      info=$("$python" "$helper" time "$work/calibrate.log" -- "$cli" "$work/calibrate")
    fi
    [[ $info =~ run=([^ ]*)\ tool=([^ ]*) ]]
    echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}" >> "$times"
  done
  local run tool
  run=$(cut -d' ' -f1 "$times" | median); tool=$(cut -d' ' -f2 "$times" | median)
  if [ "${2:-}" = bare ]; then
    bare_delay=$(awk -v t="$tool" 'BEGIN { print t * 1.1 }')
    echo "$1: one exiv2 in the bare loop $tool s" >> "$work/timings"
  else
    run_time=$run
    run_delay=$(awk -v t="$run" 'BEGIN { print t * 1.1 }')
    tool_delay=$(awk -v t="$tool" 'BEGIN { print t * 1.1 }')
    echo "$1: one whole run $run s, its first exiv2 $tool s" >> "$work/timings"
  fi
}
echo "mirelta-cli: $cli"
echo "photos: ${#names[@]} per round, $(stat -c %s "$master") bytes each, $photo_kind; $(nproc) processors"

declare -A n  # the figures, by mode and what was counted
failures=0
fail_round() {  # fail_round DIR WHAT
  failures=$((failures + 1))
  local keep=/tmp/kill-harness-failure-$failures
  while [ -e "$keep" ]; do keep+=x; done
  cp -a "$1" "$keep"
  echo >&2
  echo "FAILED ($2): kept in $keep" >&2
  local state
  for state in "$1"/*.state; do
    grep -v '^unchanged\|^stamped\|^folder\|^agree' "$state" | sed "s|^|${state##*/}: |" >&2 || true
  done
  [ -f "$1/kill.info" ] && sed 's/^/kill.info: /' "$1/kill.info" >&2
  for log in "$1"/*.log; do echo "--- ${log##*/}" >&2; cat "$log" >&2; done
}

add() { n[$1,$2]=$(( ${n[$1,$2]:-0} + $3 )); }
note() { add "$1" "$2" 1; }

# after_kill MODE STATE_FILE FOLDERS_ALLOWED: what a kill or stop left,
# before any other run. Returns 1 where it left what it may not.
after_kill() {
  local damaged folders left
  damaged=$(count damaged "$2"); folders=$(count folder "$2"); left=$(count left "$2")
  add "$1" kill_stamped "$(count stamped "$2")"
  add "$1" kill_damaged "$damaged"
  add "$1" kill_folders "$folders"
  [ "$3" = yes ] || { left=$((left + folders)); }
  add "$1" kill_left "$left"
  (( damaged == 0 && left == 0 ))
}

# next_run MODE DIR: a run over the tree to its end; then every photo must
# be stamped and nothing else left. Returns 1 where that is not so.
next_run() {
  "$cli" "$2/tree" > "$2/next-run.log" 2>&1 || true
  check "$2/tree" > "$2/next.state"
  local damaged stamped left
  damaged=$(count damaged "$2/next.state"); stamped=$(count stamped "$2/next.state")
  left=$(( $(count left "$2/next.state") + $(count folder "$2/next.state") ))
  add "$1" next_damaged "$damaged"
  add "$1" next_unstamped $(( ${#names[@]} - stamped - damaged ))
  add "$1" next_left "$left"
  (( damaged == 0 && left == 0 && stamped == ${#names[@]} ))
}

# word KEY INFO: the value of KEY=... in a line of kill_harness.py.
word() { [[ " $2 " =~ \ $1=([^ ]*)\  ]] && echo "${BASH_REMATCH[1]}"; }

round_tool() {  # SIGKILL to the running exiv2 only; mirelta-cli goes on
  local d=$work/round info ok=yes
  rm -rf "$d"; mkdir -p "$d"; fresh_tree "$d/tree"
  info=$("$python" "$helper" tool "$tool_delay" $((RANDOM % ${#names[@]} + 1)) "$d/at-kill" "$d/tree" \
         "$d/killed-run.log" -- "$cli" "$d/tree")
  echo "$info" > "$d/kill.info"
  [ "$(word killed "$info")" = yes ] && note tool landed
  check "$d/at-kill" > "$d/at-kill.state"
  after_kill tool "$d/at-kill.state" yes || ok=no
  # The run itself was not killed: at its end it has left nothing.
  check "$d/tree" > "$d/run-end.state"
  after_kill tool_end "$d/run-end.state" no || ok=no
  add tool kill_left "$(( $(count left "$d/run-end.state") + $(count folder "$d/run-end.state") ))"
  add tool processes "$(word left_processes "$info")"
  [ "$(word left_processes "$info")" = 0 ] || ok=no
  next_run tool "$d" || ok=no
  [ "$ok" = yes ] || fail_round "$d" "exiv2 killed under mirelta-cli"
}

round_run() {  # SIGKILL to mirelta-cli and its exiv2; every second time the next run too
  local d=$work/round info ok=yes
  rm -rf "$d"; mkdir -p "$d"; fresh_tree "$d/tree"
  info=$("$python" "$helper" all "$run_delay" "$d/killed-run.log" -- "$cli" "$d/tree")
  echo "$info" > "$d/kill.info"
  [ "$(word killed "$info")" = yes ] && note run landed
  check "$d/tree" > "$d/at-kill.state"
  after_kill run "$d/at-kill.state" yes || ok=no
  if (( $1 % 2 == 1 )); then
    info=$("$python" "$helper" all "$run_delay" "$d/killed-second-run.log" -- "$cli" "$d/tree")
    echo "$info" >> "$d/kill.info"
    note again rounds
    [ "$(word killed "$info")" = yes ] && note again landed
    check "$d/tree" > "$d/at-second-kill.state"
    after_kill again "$d/at-second-kill.state" yes || ok=no
  fi
  next_run run "$d" || ok=no
  [ "$ok" = yes ] || fail_round "$d" "mirelta-cli killed with its exiv2"
}

stop_status() { case $1 in HUP) echo 129 ;; TERM) echo 143 ;; INT) echo 130 ;; esac; }

round_signal() {  # SIGHUP, SIGTERM or SIGINT to mirelta-cli alone
  local sig=$1 d=$work/round info ok=yes status want
  want=$(stop_status "$sig")
  rm -rf "$d"; mkdir -p "$d"; fresh_tree "$d/tree"
  info=$("$python" "$helper" signal "$sig" "$run_delay" "$d/stopped-run.log" -- "$cli" "$d/tree")
  echo "$info" > "$d/kill.info"
  status=$(word run "$info")
  if [ "$(word sent "$info")" = yes ]; then
    note "$sig" landed
    # Sent while the run still lived: it ends as stopped, or where the
    # signal came once it had said its summary, by the signal itself.
    case $status in
      "exit$want") note "$sig" stopped ;;
      exit0) note "$sig" ended_first ;;
      # Killed by the signal itself: it came before the run had set its
      # handler, or after the run had said its summary and let it go.
      "signal$((want - 128))")
        if [ -s "$d/stopped-run.log" ]; then note "$sig" after_summary; else note "$sig" before_start; fi ;;
      *) ok=no; note "$sig" bad_status; echo "exit status $status, not $want" >> "$d/kill.info" ;;
    esac
  fi
  check "$d/tree" > "$d/at-kill.state"
  after_kill "$sig" "$d/at-kill.state" no || ok=no
  add "$sig" processes "$(word left_processes "$info")"
  [ "$(word left_processes "$info")" = 0 ] || ok=no
  next_run "$sig" "$d" || ok=no
  [ "$ok" = yes ] || fail_round "$d" "SIG$sig to mirelta-cli"
}

round_pair() {  # two runs at once over one tree
  local d=$work/round info ok=yes a b
  rm -rf "$d"; mkdir -p "$d"; fresh_tree "$d/tree"
  info=$("$python" "$helper" pair "$(awk -v t="$run_time" 'BEGIN { print t / 2 }')" "$d/run-a.log" "$d/run-b.log" \
         -- "$cli" --journal "$d/a.journal" "$d/tree" -- "$cli" --journal "$d/b.journal" "$d/tree")
  echo "$info" > "$d/kill.info"
  a=$(word a "$info"); b=$(word b "$info")
  [[ $a == exit[01] && $b == exit[01] ]] || { ok=no; note pair bad_status; }
  check "$d/tree" > "$d/after-both.state"
  after_kill pair "$d/after-both.state" no || ok=no
  (( $(count stamped "$d/after-both.state") == ${#names[@]} )) || ok=no
  add pair kill_unstamped $(( ${#names[@]} - $(count stamped "$d/after-both.state") - $(count damaged "$d/after-both.state") ))
  add pair processes "$(word left_processes "$info")"
  [ "$(word left_processes "$info")" = 0 ] || ok=no
  "$python" "$helper" agree "$d/tree" "$d/run-a.log" "$d/a.journal" "$d/run-b.log" "$d/b.journal" "${names[@]}" \
    > "$d/logs.state"
  if grep -q '^disagree' "$d/logs.state"; then ok=no; note pair disagree; fi
  local kind
  for kind in "A stamped" "B stamped" "already dated" "changed meanwhile" "replaced meanwhile"; do
    add pair "$kind" "$(grep -c "^agree:.*$kind" "$d/logs.state" || true)"
  done
  # One of them a failure: exit 1 only where the log has a photo changed or replaced meanwhile.
  for run in a b; do
    if [ "$(word "$run" "$info")" = exit1 ] && ! grep -q 'changed by another program meanwhile\|replaced by another file meanwhile' "$d/run-$run.log"; then
      ok=no; note pair bad_status
    fi
  done
  next_run pair "$d" || ok=no
  [ "$ok" = yes ] || fail_round "$d" "two runs at once"
}

round_bare() {  # SIGKILL to exiv2 run from a shell loop; nothing recovers
  local d=$work/round info photos=()
  rm -rf "$d"; mkdir -p "$d"; fresh_tree "$d/tree"
  for name in "${names[@]}"; do photos+=("$d/tree/$name"); done
  info=$("$python" "$helper" tool "$bare_delay" $((RANDOM % ${#names[@]} + 1)) "$d/at-kill" "$d/tree" \
         "$d/killed-run.log" -- bash -c "$bare_loop" loop "${photos[@]}")
  [ "$(word killed "$info")" = yes ] && note bare landed
  check "$d/at-kill" > "$d/at-kill.state"
  after_kill bare "$d/at-kill.state" no || true
}

progress() { printf '\r%-40s %d/%d' "$1" "$2" "$3" >&2; }
started=$(seconds)
: > "$work/timings"
calibrate "before the exiv2 kills"
for ((r = 0; r < tool_kills; r++)); do progress "exiv2 killed under mirelta-cli" $((r + 1)) "$tool_kills"; round_tool; done
calibrate "before the run kills"
for ((r = 0; r < run_kills; r++)); do progress "mirelta-cli killed with exiv2" $((r + 1)) "$run_kills"; round_run "$r"; done
for sig in HUP TERM INT; do
  calibrate "before SIG$sig"
  for ((r = 0; r < signal_rounds; r++)); do progress "SIG$sig to mirelta-cli" $((r + 1)) "$signal_rounds"; round_signal "$sig"; done
done
calibrate "before the two runs at once"
for ((r = 0; r < pair_rounds; r++)); do progress "two runs at once" $((r + 1)) "$pair_rounds"; round_pair; done
calibrate "before the bare kills" bare
for ((r = 0; r < bare_kills; r++)); do progress "bare exiv2 killed" $((r + 1)) "$bare_kills"; round_bare; done
printf '\r%60s\r' '' >&2
ended=$(seconds)

[ "$(sha256sum < "$master")" = "$master_sum" ] || { echo "the master photo changed" >&2; failures=$((failures + 1)); }

v() { echo "${n[$1,$2]:-0}"; }
row() {  # row LABEL MODE ROUNDS [no-next]
  local next
  if [ "${4:-}" = no-next ]; then next=$(printf '%8s %9s %6s' - - -)
  else next=$(printf '%8d %9d %6d' "$(v "$2" next_damaged)" "$(v "$2" next_unstamped)" "$(v "$2" next_left)"); fi
  printf '%-32s %6d %6d | %7d %7d %7d %6d %5d | %s\n' "$1" "$3" "$(v "$2" landed)" "$(v "$2" kill_stamped)" \
    "$(v "$2" kill_damaged)" "$(v "$2" kill_folders)" "$(v "$2" kill_left)" "$(v "$2" processes)" "$next"
}
echo
printf '%-32s %6s %6s | %7s %7s %7s %6s %5s | %8s %9s %6s\n' "mode" "rounds" "landed" \
  "stamped" "DAMAGED" "folders" "LEFT" "procs" "DAMAGED" "unstamped" "LEFT"
printf '%-32s %6s %6s | %-40s | %s\n' "" "" "" "right after the kill (folders: allowed)" "after the next run"
row "SIGKILL mirelta-cli + exiv2" run "$run_kills"
row "  then SIGKILL the next run too" again "$(v again rounds)" no-next
row "SIGKILL exiv2 under mirelta-cli" tool "$tool_kills"
row "SIGHUP to mirelta-cli" HUP "$signal_rounds"
row "SIGTERM to mirelta-cli" TERM "$signal_rounds"
row "SIGINT to mirelta-cli" INT "$signal_rounds"
row "two runs at once (no kill)" pair "$pair_rounds"
row "SIGKILL exiv2 in a bare loop" bare "$bare_kills" no-next
echo
echo "landed: the kill or signal hit while its target still ran. stamped, DAMAGED: photos (4 a round)"
echo "right after the kill (for exiv2 kills under mirelta-cli: a copy of the tree made while everything"
echo "was stopped at the kill). folders: the run's own .mirelta- folders, allowed only right after a"
echo "SIGKILL of the run. LEFT: anything else left in the tree (after a signal, and at the end of a run"
echo "whose exiv2 alone was killed, run folders too); procs: programs of a run still alive after it"
echo "ended. After the next run to its end, every photo must be stamped and nothing left."
for sig in HUP TERM INT; do
  echo "SIG$sig: $(v "$sig" landed) landed: $(v "$sig" stopped) ended as stopped ($(stop_status "$sig")), $(v "$sig" ended_first) ended 0 first," \
       "killed by the signal $(v "$sig" before_start) times before the run had set its handler and $(v "$sig" after_summary) after its summary," \
       "$(v "$sig" bad_status) with another status"
done
echo "two runs at once: $(v pair "A stamped") photos stamped by the first run, $(v pair "B stamped") by the second;" \
     "the other found them already dated $(v pair "already dated") times, changed meanwhile $(v pair "changed meanwhile"),"\
     "replaced meanwhile $(v pair "replaced meanwhile"); logs disagreeing with the tree: $(v pair disagree) rounds;" \
     "a wrong exit status: $(v pair bad_status)"
echo "bare exiv2: the tree as the killed loop left it; nothing recovers it."
echo "timed (medians of 5; kills spread over a tenth more):"
sed 's/^/  /' "$work/timings"
awk -v a="$started" -v b="$ended" 'BEGIN { printf "%.0f s in all\n", b - a }'

bad=0
for mode in tool tool_end run again HUP TERM INT pair; do
  bad=$(( bad + $(v $mode kill_damaged) + $(v $mode kill_left) + $(v $mode next_damaged) + $(v $mode next_left) + $(v $mode next_unstamped) + $(v $mode processes) ))
done
if (( failures > 0 || bad > 0 )); then
  echo "FAILED: photos damaged, left unstamped or things left behind ($failures rounds; trees kept in /tmp/kill-harness-failure-*)" >&2
  exit 1
fi
