#pragma once

#ifdef _WIN32
#include <windows.h>

namespace mirelta {

/// Runs `start`, a call of CreateProcess that returns whether the program
/// was started, and runs it again where it failed with ERROR_INTERNAL_ERROR:
/// the start then failed inside the system while the new process set itself
/// up, before any of the program ran (Wine gives it now and then under
/// load), and a new try may well succeed. Any other failure is final, and so
/// is the fifth. GetLastError tells the last failure's reason.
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
