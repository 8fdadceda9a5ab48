/*
 * Reads an environment variable of any length by growing a buffer until the value fits.
 */
#include "ui/core/environment_variable.h"

#include <windows.h>

#include <vector>

namespace mirelta {

std::wstring EnvironmentVariable(const wchar_t* name) {
  std::vector<wchar_t> value(256);
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};
    if (length < value.size()) return std::wstring(value.data(), length);
    // On a short buffer the call returns the size needed, terminating null included; the loop asks
    // again, as the value may have changed meanwhile.
    value.resize(length);
  }
}

}  // namespace mirelta
