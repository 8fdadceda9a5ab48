#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace mirelta::testing {

/// A FIFO holding one byte, put where nothing may be read. The guard holds
/// it open at both ends: opening it never blocks, a read takes the byte,
/// and a read on to its end blocks for as long as the guard lives. Its name
/// may go meanwhile; the byte stays until someone reads it.
class FifoTrap {
 public:
  explicit FifoTrap(const std::filesystem::path& path) {
    if (mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + path.string());
    fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0 || write(fd_, "x", 1) != 1) throw std::runtime_error("cannot fill " + path.string());
  }
  FifoTrap(const FifoTrap&) = delete;
  FifoTrap& operator=(const FifoTrap&) = delete;
  ~FifoTrap() { close(fd_); }

  /// Whether its byte is still there: nobody has read it.
  bool Unread() const {
    char byte = 0;
    if (read(fd_, &byte, 1) != 1) return false;
    return write(fd_, &byte, 1) == 1;
  }

 private:
  int fd_ = -1;
};

}  // namespace mirelta::testing
