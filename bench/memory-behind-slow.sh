#!/usr/bin/env bash
# Peak memory of mirelta-cli over trees whose photos all lie behind one slow
# photo, each photo at the end of a path of about 3 KB (long directory
# names), for growing trees: does the peak stay flat?
#
# Usage: bench/memory-behind-slow.sh [BUILD_DIR] [COUNT...]
#   COUNT: photos per tree (default: 1000 4000)
# Environment:
#   LAYOUTS   which trees (default "leaf group flat"):
#             leaf   one photo per directory, the directories side by side
#                    under one deep chain of long names
#             group  GROUP photos per directory (default 10), likewise
#             flat   all photos in one directory at the chain's end
#             deep   one photo per directory, each at the end of a chain of
#                    long names of its own (about 12 directories per photo)
#   MODES     how each tree is run (default "slow fast dry"):
#             slow   --jobs JOBS, the first exiv2 run of the whole run takes
#                    SLOW seconds (the walk's first photo: every other photo
#                    is behind it in the log)
#             fast   --jobs JOBS, no slow photo
#             dry    --dry-run (no tool at all)
#   JOBS      (default 2), SLOW seconds (default 3), PATH_BYTES the length of
#             each photo's path (default 3072), GROUP (default 10)
#   HEAPTRACK=1  also run each slow run under heaptrack and print its peak
#             and the call stacks that hold the most at the peak
#   KEEP=1    keep the trees (their directory is printed)
#
# mirelta-cli, the fake exiv2 and measure are copied first, so that a rebuild
# meanwhile does not change what is measured. exiv2 is found beside the
# program first: a wrapper script `exiv2` placed beside the copy makes the
# first run slow and then runs the real tool (/usr/bin/exiv2, or the build's
# fake tool where there is none).
#
# Columns: wait4's peak (measure: mirelta-cli and the largest tool run it
# waited for), mirelta-cli's own peak (VmHWM, read from /proc while it runs),
# its resident size near the end of the slow photo (while every other photo
# waits behind it), and the directories in the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 4000)
layouts=${LAYOUTS:-leaf group flat}
modes=${MODES:-slow fast dry}
jobs=${JOBS:-2}
slow=${SLOW:-3}
path_bytes=${PATH_BYTES:-3072}
group=${GROUP:-10}

work=$(mktemp -d "${TMPDIR:-/tmp}/mirelta-memory-XXXXXX")
if [ "${KEEP:-0}" = 1 ]; then
  echo "trees in $work" >&2
else
  trap 'rm -rf "$work"' EXIT
fi

# Private copies of what is measured.
mkdir -p "$work/bin"
cp "$build/bin/mirelta-cli" "$work/bin/mirelta-cli"
cp "$build/bench/measure" "$work/measure"
real_tool=/usr/bin/exiv2
if [ ! -x "$real_tool" ]; then
  cp "$build/tests/fake/exiv2" "$work/fake-exiv2"
  real_tool=$work/fake-exiv2
  export MIRELTA_FAKE_QUIET=1
fi
cat > "$work/bin/exiv2" <<EOF
#!/bin/sh
# The first run of a mirelta-cli run is slow; every run then is the real tool.
if [ -n "\${MIRELTA_REPRO_STATE:-}" ] && mkdir "\$MIRELTA_REPRO_STATE/slow-taken" 2>/dev/null; then
  sleep "\$MIRELTA_REPRO_SLOW"
fi
exec "$real_tool" "\$@"
EOF
chmod +x "$work/bin/exiv2"
fixture=$(realpath tests/fixtures/plain.jpg)

# make_tree DIR LAYOUT COUNT: the tree; prints its number of directories.
make_tree() {
  python3 - "$1" "$2" "$3" "$path_bytes" "$group" "$fixture" <<'PY'
import os, shutil, sys
root, layout, count, path_bytes, group, fixture = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
os.makedirs(root)
root = os.path.realpath(root)
def name(i):
    # Quobrin names, unique within a directory.
    return "'10-03-%02d %02d.%02d.%02d Beach.jpg" % (i // 86400 % 28 + 1, i // 3600 % 24, i // 60 % 60, i % 60)
photo_len = len(name(0)) + 1
def chain(base, tag):
    # Long names (at most 250 bytes each) down to where a leaf name of 200
    # to 250 bytes and the photo's name make the path path_bytes long;
    # returns that chain and the leaf name's length.
    path, i = base, 0
    while path_bytes - len(path) - 1 - photo_len > 250:
        room = path_bytes - len(path) - 1 - photo_len
        n = ("%s-%02d-" % (tag, i)).ljust(min(250, room - 200 - 1), "d")
        path = path + "/" + n
        i += 1
    return path, path_bytes - len(path) - 1 - photo_len
dirs = 0
# Paths stay below PATH_MAX (4096), so plain calls do.
def put(directory, i):
    shutil.copyfile(fixture, directory + "/" + name(i))
if layout in ("leaf", "group"):
    per = 1 if layout == "leaf" else group
    base, rest = chain(root, "long")
    os.makedirs(base, exist_ok=True)
    dirs += base[len(root):].count("/")
    for d in range((count + per - 1) // per):
        leaf = base + "/" + ("leaf-%05d-" % d).ljust(rest, "l")
        os.mkdir(leaf)
        dirs += 1
        for i in range(d * per, min(count, (d + 1) * per)):
            put(leaf, i)
elif layout == "flat":
    base, rest = chain(root, "long")
    leaf = base + "/" + "leaf-".ljust(rest, "l")
    os.makedirs(leaf)
    dirs += leaf[len(root):].count("/")
    for i in range(count):
        put(leaf, i)
elif layout == "deep":
    for d in range(count):
        base, rest = chain(root + "/" + "photo-%05d" % d, "own%05d" % d)
        leaf = base + "/" + "leaf-".ljust(rest, "l")
        os.makedirs(leaf)
        dirs += leaf[len(root):].count("/")
        put(leaf, d)
else:
    sys.exit("unknown layout " + layout)
print(dirs)
PY
}

# status_kib PID FIELD: a field of /proc/PID/status in KiB, or nothing.
status_kib() {
  awk -v f="$2:" '$1 == f { print $2 }' "/proc/$1/status" 2>/dev/null || true
}

# run_one TREE MODE: "WAIT4_KIB OWN_KIB DURING_SLOW_KIB SECONDS".
run_one() {
  local tree=$1 mode=$2 state
  state=$(mktemp -d "$work/state-XXXXXX")
  local args=(--jobs "$jobs")
  [ "$mode" = dry ] && args=(--dry-run)
  local slow_env=""
  [ "$mode" = slow ] && slow_env=$state
  MIRELTA_REPRO_STATE=$slow_env MIRELTA_REPRO_SLOW=$slow \
    "$work/measure" /bin/sh -c 'exec "$@" > "$0.out" 2> "$0.err"' "$state/log" \
    "$work/bin/mirelta-cli" "${args[@]}" "$tree" > "$state/measure" &
  local measure_pid=$! cli_pid="" own="" during="" started
  started=$(date +%s.%N)
  while kill -0 "$measure_pid" 2>/dev/null; do
    if [ -z "$cli_pid" ]; then
      cli_pid=$(cat "/proc/$measure_pid/task/$measure_pid/children" 2>/dev/null | awk '{ print $1 }') || true
    fi
    if [ -n "$cli_pid" ]; then
      local hwm
      hwm=$(status_kib "$cli_pid" VmHWM)
      [ -n "$hwm" ] && own=$hwm
      # Resident size while the slow photo still runs: the last reading
      # before it ends (its tool ends about SLOW seconds after the start).
      if [ "$mode" = slow ] && awk -v s="$started" -v n="$(date +%s.%N)" -v w="$slow" 'BEGIN { exit !(n - s < w - 0.3) }'; then
        local rss
        rss=$(status_kib "$cli_pid" VmRSS)
        [ -n "$rss" ] && during=$rss
      fi
    fi
    sleep 0.05
  done
  wait "$measure_pid" || true
  local seconds wait4
  read -r seconds wait4 _ < "$state/measure"
  # mirelta-cli's summary line, on standard error.
  tail -n 1 "$state/log.err" >&2
  if [ "${HEAPTRACK:-0}" = 1 ] && [ "$mode" = slow ] && command -v heaptrack > /dev/null; then
    rm -rf "$state/slow-taken"
    (cd "$state" && MIRELTA_REPRO_STATE=$state MIRELTA_REPRO_SLOW=$slow \
      heaptrack -o "$state/heap" "$work/bin/mirelta-cli" "${args[@]}" "$tree" > /dev/null 2>&1) || true
    heaptrack_print -f "$state"/heap.*zst* --print-peaks 1 --peak-limit 3 --print-allocators 0 \
      --print-temporary 0 --print-leaks 0 --print-histogram "" 2>/dev/null |
      sed -n '/MOST MEMORY CONSUMED/,/^$/p;/peak heap memory consumption/p' | head -40 >&2 || true
  fi
  printf '%s %s %s %s\n' "$wait4" "${own:-?}" "${during:--}" "$seconds"
}

printf '%-6s %-5s %6s %5s  %12s %12s %14s %8s\n' layout mode photos dirs "wait4 KiB" "own KiB" "in slow KiB" seconds
for layout in $layouts; do
  for count in "${counts[@]}"; do
    tree=$work/tree-$layout-$count
    dirs=$(make_tree "$tree" "$layout" "$count")
    for mode in $modes; do
      # A fresh copy for each run that writes, so that every photo is
      # stamped, none found dated already.
      run_tree=$tree
      if [ "$mode" != dry ]; then
        run_tree=$work/run-$layout-$count
        rm -rf "$run_tree"
        cp -a "$tree" "$run_tree"
      fi
      read -r wait4 own during seconds < <(run_one "$run_tree" "$mode")
      printf '%-6s %-5s %6s %5s  %12s %12s %14s %8s\n' "$layout" "$mode" "$count" "$dirs" "$wait4" "$own" "$during" "$seconds"
      [ "$run_tree" = "$tree" ] || rm -rf "$run_tree"
    done
    rm -rf "$tree"
  done
done
