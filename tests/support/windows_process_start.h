#pragma once

#ifdef _WIN32
#include <windows.h>

namespace mirelta {

/// Runs `start`, a call of CreateProcess that returns whether the program
/// was started, and runs it again where it failed with ERROR_INTERNAL_ERROR,
/// which Wine gives now and then under load while the new process sets
/// itself up. Any other failure is final, and so is the fifth. GetLastError
/// tells the last failure's reason. For the test programs only: such a start
/// may have made a process all the same, so that a program that must never
/// run twice (the tool on a photo) is never started through it.
template <typename Start>
BOOL StartProcessRetrying(Start start) {
  for (DWORD attempt = 1;; ++attempt) {
    if (start()) return TRUE;
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 5) return FALSE;
    Sleep(10 * attempt);
  }
}

}  // namespace mirelta
#endif
