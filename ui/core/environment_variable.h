#pragma once

#include <string>

namespace mirelta {

/// The value of a variable of this process's environment; empty where it is
/// unset. On Windows in UTF-16, as the system keeps it.
#ifdef _WIN32
std::wstring EnvironmentVariable(const wchar_t* name);
#else
std::string EnvironmentVariable(const char* name);
#endif

}  // namespace mirelta
