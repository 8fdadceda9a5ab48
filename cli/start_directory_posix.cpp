/*
 * Changes the process-wide current directory with chdir and turns a failure's errno into text.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "start_directory.h"

namespace mirelta::cli {

std::optional<std::string> EnterStartDirectory(const std::string& directory) {
  if (chdir(directory.c_str()) == 0) return std::nullopt;
  return std::string(std::strerror(errno));
}

}  // namespace mirelta::cli
