/*
 * Gives HelpText the POSIX wording for the parts of the help that depend on the system, through
 * one static object returned by reference.
 */
#include "help_text.h"

namespace mirelta::cli {

const PlatformHelp& ThisPlatformHelp() {
  // Filled by position, so the texts must keep the field order of PlatformHelp.
  static const PlatformHelp help{
      "/",
      R"(Subdirectories are walked before the photos of their parent; hidden ones
(starting with '.') are left out. Links to directories are followed, except
one that leads back into a directory the walk is in.
)",
      R"(exiv2 is run from the directory of mirelta-cli itself, or where none lies
there, from the search path (PATH).
)",
      R"(  130  stopped by Ctrl-C (SIGINT): no further photo is started, and every
       photo being written is finished first
  129  stopped by SIGHUP (the terminal closed), likewise
  143  stopped by SIGTERM, likewise
)",
  };
  return help;
}

}  // namespace mirelta::cli
