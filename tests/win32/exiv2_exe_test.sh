#!/usr/bin/env bash
# mirelta-cli.exe with the real exiv2.exe beside it, under Wine, on real
# JPEGs whose names are hostile but valid on Windows (blanks, apostrophes,
# commas, $, %, ^, &, ;, Slovak and Japanese letters): the log as the Linux
# program prints it, with backslashes; both dates read back on this side by
# exiftool; file times kept; every other file left as it was; and on a
# console the names shown as they are.
# Usage: exiv2_exe_test.sh WINE_RUN BIN_DIR FIXTURES_DIR
set -euo pipefail
wine_run=$1
bin=$2
fixtures=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Wine shows the Unix file system as drive Z:.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

root="$work/Photos 2010, it's 100% & more"
sub="$root/Žltý kôň úpäl; ďábelské ódy"
subsub="$sub/日本 写真 ^ \$x"
mkdir -p "$root/.hidden" "$subsub"
# Hidden by its attribute, as Windows hides a directory; its name alone does
# not hide it.
"$wine_run" attrib +h "$(windows_path "$root/.hidden")"

# name|fixture|stamp; the stamp is empty for files that must stay as they are.
files=(
  "$root/'10-03-27 14.05.09 Beach, it's \$HOME %PATH% ^ & ;.jpg|plain.jpg|2010:03:27 14:05:09"
  "$root/'99-12-31 23.59.59.JPG|with_exif.jpg|2099:12:31 23:59:59"
  "$root/'10-13-27 14.05.09 month 13.jpg|plain.jpg|"
  "$root/notes, 100% & ^.txt|plain.jpg|"
  "$root/.hidden/'10-03-27 14.05.09.jpg|plain.jpg|"
  "$sub/'10-03-27  9.05.09 čučoriedky.jpg|with_exif.jpg|2010:03:27  9:05:09"
  "$sub/'10-02-31 12.00.00 Ťažký deň.jpg|plain.jpg|2010:02:31 12:00:00"
  "$subsub/'10-03-27 14.05.09 日本の写真.jpg|plain.jpg|2010:03:27 14:05:09"
  "$subsub/'-0-03-27 14.05.09 東京, 京都.jpg|with_exif.jpg|20-0:03:27 14:05:09"
)
not_a_photo="$root/'11-01-01 00.00.00 not a photo.jpg"
printf 'not a photo at all\n' > "$not_a_photo"

for entry in "${files[@]}"; do
  IFS='|' read -r file fixture stamp <<< "$entry"
  cp "$fixtures/$fixture" "$file"
done
touch -d '2010-03-27 12:00:00' "$not_a_photo"
for entry in "${files[@]}"; do touch -d '2010-03-27 12:00:00' "${entry%%|*}"; done
find "$root" -type f -exec sha256sum {} + | sort > "$work/before"
find "$root" -type f -exec stat -c '%Y %n' {} + | sort > "$work/times-before"

cd "$work"
status=0
"$wine_run" "$bin/mirelta-cli.exe" "$(windows_path "$root")" > "$work/stdout" 2> "$work/stderr" || status=$?

# Exit status 1: exiv2 fails on the file that is no photo.
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
grep -q '1 failed' "$work/stderr" || fail "the summary on standard error: $(cat "$work/stderr")"

# The log: one block per directory, deepest first, each a header line and
# its photos' lines in the listing's order.
headers=$(grep -v $'^\t' "$work/stdout" || true)
expected_headers=$(printf '%s\\\r\n' "$(windows_path "$subsub")" "$(windows_path "$sub")" "$(windows_path "$root")")
[ "$headers" = "$expected_headers" ] || fail "the header lines, in order: $headers"
check_block() { # directory, expected lines...
  local directory=$1
  shift
  local header actual expected
  header=$(printf '%s\\\r' "$(windows_path "$directory")")
  actual=$(header=$header awk '!/^\t/ { inside = ($0 == ENVIRON["header"]); next } inside' "$work/stdout" | sort)
  expected=$(printf '%s\r\n' "$@" | sort)
  [ "$actual" = "$expected" ] || fail "the lines below $header: $actual"
}
tab=$'\t'
check_block "$subsub" "$tab'10-03-27 14.05.09 日本の写真.jpg" "$tab'-0-03-27 14.05.09 東京, 京都.jpg"
check_block "$sub" "$tab'10-03-27  9.05.09 čučoriedky.jpg" "$tab'10-02-31 12.00.00 Ťažký deň.jpg"
check_block "$root" "$tab'10-03-27 14.05.09 Beach, it's \$HOME %PATH% ^ & ;.jpg" "$tab'99-12-31 23.59.59.JPG" \
  "$tab'11-01-01 00.00.00 not a photo.jpg$tab - Error #1: Exiv2 exception in modify action for file '11-01-01 00.00.00 not a photo.jpg: Failed to read input data"
[ "$(wc -l < "$work/stdout")" -eq 10 ] || fail "10 log lines expected: $(cat -A "$work/stdout")"

# Both dates, read back by an independent reader; the other tags stay.
for entry in "${files[@]}"; do
  IFS='|' read -r file fixture stamp <<< "$entry"
  [ -n "$stamp" ] || continue
  for tag in EXIF:DateTimeOriginal EXIF:CreateDate; do
    value=$(exiftool -s3 "-$tag" "$file")
    [ "$value" = "$stamp" ] || fail "$tag of $file is '$value', not '$stamp'"
  done
  if [ "$fixture" = with_exif.jpg ]; then
    [ "$(exiftool -s3 -EXIF:Make "$file")" = "Mirelta Test" ] || fail "the other tags of $file are gone"
  fi
done

# File times kept everywhere; every file without a stamp unchanged.
find "$root" -type f -exec stat -c '%Y %n' {} + | sort > "$work/times-after"
diff "$work/times-before" "$work/times-after" > /dev/null || fail "file times changed: $(diff "$work/times-before" "$work/times-after")"
find "$root" -type f -exec sha256sum {} + | sort > "$work/after"
for entry in "${files[@]}" "$not_a_photo||"; do
  IFS='|' read -r file fixture stamp <<< "$entry"
  [ -z "$stamp" ] || continue
  [ "$(grep -F "  $file" "$work/before")" = "$(grep -F "  $file" "$work/after")" ] || fail "$file was changed"
done

# On a console, the names show as they are (the terminal here speaks UTF-8).
printf -v command '%q ' "$wine_run" "$bin/mirelta-cli.exe" -n "$(windows_path "$subsub")"
LANG=C.UTF-8 script --quiet --return --command "$command" "$work/console" < /dev/null > /dev/null 2>&1 || true
# The console draws its text with cursor movements; without them, the text.
shown=$(sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/console")
case "$shown" in
  *"日本の写真"*"2010:03:27 14:05:09"*) ;;
  *) fail "the console shows: $shown" ;;
esac

if [ "$failures" -gt 0 ]; then
  echo "--- standard output:" >&2
  cat -A "$work/stdout" >&2
  echo "--- standard error:" >&2
  cat "$work/stderr" >&2
  exit 1
fi
echo "exiv2.exe stamped every photo, kept the file times and left the other files alone"
