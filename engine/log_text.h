#pragma once

#include <string>
#include <string_view>

namespace mirelta {

/// A file or directory name as the progress log shows it: each control
/// character (bytes below 0x20, and 0x7F) and each backslash escaped as
/// `ls -b` does (`\n`, `\t`, `\033`, `\\`), so that a name is always one line
/// and can never move the terminal's cursor or set its title. Any other byte,
/// UTF-8 included, stays as it is.
std::string EscapedForLog(std::string_view name);

}  // namespace mirelta
