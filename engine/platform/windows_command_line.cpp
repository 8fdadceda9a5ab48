/*
 * Builds the command line in one string: the program name is quoted as it stands, while later
 * arguments pass a quoting test, may have an option prefix split off, and are then escaped.
 */
#include "engine/platform/windows_command_line.h"

#include <cstddef>
#include <string_view>

namespace mirelta {
namespace {

bool NeedsQuotes(std::string_view text) {
  // An empty argument needs quotes, or it would vanish between the blanks.
  return text.empty() || text.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

/// `text` between double quotes, escaped so that the C runtime reads it back.
void AppendQuoted(std::string_view text, std::string& line) {
  line.push_back('"');
  // Backslashes seen but not yet written, as the next character decides their number.
  std::size_t backslashes = 0;
  for (const char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only before a double quote.
    line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    line.push_back(c);
  }
  line.append(2 * backslashes, '\\');
  line.push_back('"');
}

void AppendArgument(std::string_view argument, std::string& line) {
  if (!NeedsQuotes(argument)) {
    line.append(argument);
    return;
  }
  if (argument.size() > 2 && argument[0] == '-' && IsAsciiLetter(argument[1])) {
    line.append(argument.substr(0, 2));
    argument.remove_prefix(2);
  }
  AppendQuoted(argument, line);
}

}  // namespace

std::string WindowsCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i == 0) {
      // Not escaped, because the runtime takes backslashes in the program name literally.
      line.append("\"").append(arguments[0]).append("\"");
    } else {
      line.push_back(' ');
      AppendArgument(arguments[i], line);
    }
  }
  return line;
}

}  // namespace mirelta
