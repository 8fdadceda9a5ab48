#pragma once

#include <filesystem>
#include <string>

namespace mirelta {

/// The value of a variable of this process's environment; empty where it is
/// unset. On Windows in UTF-16, as the system keeps it.
#ifdef _WIN32
std::wstring EnvironmentVariable(const wchar_t* name);
#else
std::string EnvironmentVariable(const char* name);

/// The XDG base directory that `variable` names ("XDG_CONFIG_HOME"), or
/// where it is unset or relative (which the XDG rules say to ignore),
/// `under_home` (".config") in `home`; empty where `home` is empty too.
std::filesystem::path XdgBaseDirectory(const char* variable, const std::string& home, const char* under_home);
#endif

}  // namespace mirelta
