#include "terminal_host.h"

#include <cerrno>
#include <cstdio>

#include "progress_line.h"

namespace mirelta::cli {

void TerminalHost::ProcessPendingMessages() {
  if (progress_) progress_->Tick();
}

void TerminalHost::AppendLogLine(const std::string& line) {
  if (log_failed_) return;
  errno = 0;
  if (!WriteLogLine(line)) {
    log_failed_ = true;
    log_reader_gone_ = errno == EPIPE;
  }
}

bool TerminalHost::StopRequested() const { return StopSignal() != 0 || log_failed_; }

bool TerminalHost::WriteToStandardOutput(const std::string& line) {
  // Each line is shown as it comes, also when the output is a pipe.
  return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
         std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
}

}  // namespace mirelta::cli
