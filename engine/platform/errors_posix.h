#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/platform/files.h"

namespace mirelta {

/// The system's reason for the last failed call.
inline std::string LastError() { return std::strerror(errno); }

/// A failed file operation, in the system's words.
inline FileOutcome Failure() {
  const bool no_space = errno == ENOSPC || errno == EDQUOT;
  return {LastError(), no_space};
}

}  // namespace mirelta
