// Runs one command and prints its wall time in seconds, its peak resident
// size in KiB, and the bytes that it and the processes it waited for read
// (rchar: every read call's bytes, page cache or not; read_bytes: those
// fetched from storage), from /proc/self/io, which takes in the reads of
// every child once it is waited for: "SECONDS KIB RCHAR READ_BYTES" (the
// last two 0 where the system has no /proc/self/io). The command's output
// is discarded.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

/// This process's rchar and read_bytes, its waited-for children's included.
void ReadIo(unsigned long long& rchar, unsigned long long& read_bytes) {
  rchar = read_bytes = 0;
  FILE* io = std::fopen("/proc/self/io", "r");
  if (io == nullptr) return;
  char line[128];
  while (std::fgets(line, sizeof line, io) != nullptr) {
    std::sscanf(line, "rchar: %llu", &rchar);
    std::sscanf(line, "read_bytes: %llu", &read_bytes);
  }
  std::fclose(io);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: measure COMMAND [ARGUMENT...]\n");
    return 2;
  }
  unsigned long long rchar_before = 0, read_before = 0;
  ReadIo(rchar_before, read_before);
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
  unsigned long long rchar = 0, read_bytes = 0;
  ReadIo(rchar, read_bytes);
  std::printf("%.6f %ld %llu %llu\n", wall.count(), usage.ru_maxrss, rchar - rchar_before, read_bytes - read_before);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
