#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace mirelta {

/// Writes all `size` bytes of `data` to the open file `descriptor`, going on
/// after short writes and interrupted calls; false (errno set) where a write
/// fails.
inline bool WriteAll(int descriptor, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(descriptor, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

inline bool WriteAll(int descriptor, const std::string& contents) {
  return WriteAll(descriptor, contents.data(), contents.size());
}

}  // namespace mirelta
