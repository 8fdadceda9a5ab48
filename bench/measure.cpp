// Runs one command and prints its wall time in seconds, its peak resident
// size in KiB, and the bytes that it and the processes it waited for read
// and wrote, from /proc/self/io, which takes in those of every child once
// it is waited for: "SECONDS KIB RCHAR READ_BYTES WRITE_BYTES CANCELLED"
// (rchar: every read call's bytes, page cache or not; read_bytes: those
// fetched from storage; write_bytes: those it made dirty for storage;
// cancelled: of those, the bytes of files truncated or removed before they
// reached it; the last four 0 where the system has no /proc/self/io). The
// command's output is discarded.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

/// This process's counts of /proc/self/io, its waited-for children's included.
struct Io {
  unsigned long long rchar = 0;
  unsigned long long read_bytes = 0;
  unsigned long long write_bytes = 0;
  unsigned long long cancelled = 0;
};

Io ReadIo() {
  Io counts;
  FILE* io = std::fopen("/proc/self/io", "r");
  if (io == nullptr) return counts;
  char line[128];
  while (std::fgets(line, sizeof line, io) != nullptr) {
    std::sscanf(line, "rchar: %llu", &counts.rchar);
    std::sscanf(line, "read_bytes: %llu", &counts.read_bytes);
    std::sscanf(line, "write_bytes: %llu", &counts.write_bytes);
    std::sscanf(line, "cancelled_write_bytes: %llu", &counts.cancelled);
  }
  std::fclose(io);
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: measure COMMAND [ARGUMENT...]\n");
    return 2;
  }
  const Io before = ReadIo();
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) < 0) return 2;
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  const Io after = ReadIo();
  std::printf("%.6f %ld %llu %llu %llu %llu\n", wall.count(), usage.ru_maxrss, after.rchar - before.rchar,
              after.read_bytes - before.read_bytes, after.write_bytes - before.write_bytes,
              after.cancelled - before.cancelled);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
