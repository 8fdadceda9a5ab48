/*
 * Gives HelpText the Windows wording for the parts of the help that depend on the system, through
 * one static object returned by reference.
 */
#include "help_text.h"

namespace mirelta::cli {

const PlatformHelp& ThisPlatformHelp() {
  // Order follows PlatformHelp's fields; the separator is one backslash, escaped.
  static const PlatformHelp help{
      "\\",
      R"(Subdirectories are walked before the photos of their parent; hidden and
system ones are left out. Junctions and links to directories are followed,
except one that leads back into a directory the walk is in.
)",
      R"(exiv2.exe is run from the directory of mirelta-cli.exe, and from nowhere
else.
)",
      R"(  130  stopped by Ctrl-C: no further photo is started, and every photo
       being written is finished first
  143  stopped by closing the console window, likewise
  149  stopped by Ctrl-Break, likewise
)",
  };
  return help;
}

}  // namespace mirelta::cli
