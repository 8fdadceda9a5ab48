#include "terminal_host.h"

#include <signal.h>

#include <cstdio>

namespace mirelta::cli {
namespace {

volatile sig_atomic_t stop_signal = 0;
struct sigaction previous_interrupt;
struct sigaction previous_terminate;

void OnStopSignal(int signal_number) { stop_signal = signal_number; }

}  // namespace

TerminalHost::TerminalHost() {
  stop_signal = 0;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &previous_interrupt);
  sigaction(SIGTERM, &action, &previous_terminate);
}

TerminalHost::~TerminalHost() {
  sigaction(SIGINT, &previous_interrupt, nullptr);
  sigaction(SIGTERM, &previous_terminate, nullptr);
}

void TerminalHost::AppendLogLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // Each line is shown as it comes, also when the output is a pipe.
  std::fflush(stdout);
}

bool TerminalHost::StopRequested() const { return stop_signal != 0; }

int TerminalHost::StopSignal() const { return stop_signal; }

}  // namespace mirelta::cli
