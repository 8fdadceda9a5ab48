#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace mirelta {

/// Writes all of `contents` to the open file `descriptor`, going on after
/// short writes and interrupted calls; false (errno set) where a write fails.
inline bool WriteAll(int descriptor, const std::string& contents) {
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = write(descriptor, contents.data() + written, contents.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace mirelta
