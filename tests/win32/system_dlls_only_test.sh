#!/usr/bin/env bash
# Each Windows program imports only DLLs that come with Windows itself: the
# C++ runtime, zlib and exiv2 are linked in, so nothing needs to lie beside it.
# Usage: system_dlls_only_test.sh OBJDUMP PROGRAM...
set -euo pipefail
objdump=$1
shift
system_dlls=(kernel32.dll msvcrt.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll
  oleaut32.dll comctl32.dll comdlg32.dll shlwapi.dll ws2_32.dll psapi.dll version.dll bcrypt.dll ntdll.dll)
status=0
for program in "$@"; do
  dlls=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')
  [ -n "$dlls" ] || { echo "FAIL: $program: no imports found" >&2; status=1; }
  for dll in $dlls; do
    case " ${system_dlls[*]} " in
      *" $dll "*) ;;
      *) echo "FAIL: $program imports $dll, which Windows does not bring" >&2; status=1 ;;
    esac
  done
  echo "$(basename "$program"): $(echo $dlls)"
done
exit $status
