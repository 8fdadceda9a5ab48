#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mirelta {

/// A file or directory name as the progress log shows it, the way `ls -b`
/// shows names in a UTF-8 locale: each control character (bytes below 0x20,
/// 0x7F, and the C1 controls U+0080 to U+009F), the line and paragraph
/// separators U+2028 and U+2029, each byte that is not part of valid UTF-8,
/// and each backslash are escaped (`\n`, `\t`, `\033`, `\302\233`, `\351`,
/// `\\`), so that a name is always one line and can never move the
/// terminal's cursor or set its title. Every other character stays as it is.
std::string EscapedForLog(std::string_view name);

/// The length of the valid UTF-8 sequence that `text` starts with, and its
/// character; 0 where those bytes are not UTF-8 (a stray continuation byte,
/// a cut or overlong sequence, a surrogate, or beyond U+10FFFF).
std::size_t DecodeUtf8(std::string_view text, char32_t& character);

/// Text of another program (the metadata tool's messages, which quote file
/// names) as a terminal may show it: escaped as EscapedForLog escapes names,
/// except that its line ends ("\n", "\r\n") and its backslashes stay.
std::string EscapedForTerminal(std::string_view text);

}  // namespace mirelta
