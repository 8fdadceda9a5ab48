#pragma once

#include <string>
#include <string_view>

namespace mirelta::cli {

/// The parts of the help that differ from one system to the other.
struct PlatformHelp {
  std::string_view separator;      ///< what a directory's log line ends in
  std::string_view walk;           ///< which subdirectories are walked, and links
  std::string_view tool_lookup;    ///< where exiv2 is looked for
  std::string_view stop_statuses;  ///< the exit statuses of a stop, as lines of the table
};

/// This system's parts of the help.
const PlatformHelp& ThisPlatformHelp();

/// The text of --help.
std::string HelpText();

}  // namespace mirelta::cli
