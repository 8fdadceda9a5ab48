#include "terminal_host.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "progress_line.h"

namespace mirelta::cli {
namespace {

volatile sig_atomic_t stop_signal = 0;

void OnStopSignal(int signal_number) { stop_signal = signal_number; }

}  // namespace

/// One signal's disposition, changed for the host's life and then restored.
class TerminalHost::SignalDisposition {
 public:
  SignalDisposition(int signal_number, void (*handler)(int)) : signal_number_(signal_number) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number_, &action, &previous_);
  }
  SignalDisposition(const SignalDisposition&) = delete;
  SignalDisposition& operator=(const SignalDisposition&) = delete;
  ~SignalDisposition() { sigaction(signal_number_, &previous_, nullptr); }

  /// Whether the signal was ignored when the host started: a job started
  /// in the background by a script, where it is meant for the others.
  static bool Ignored(int signal_number) {
    struct sigaction current {};
    return sigaction(signal_number, nullptr, &current) == 0 &&
           (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
  }

 private:
  int signal_number_;
  struct sigaction previous_ {};
};

TerminalHost::TerminalHost(ProgressLine* progress) : progress_(progress) {
  stop_signal = 0;
  // A hang-up (the terminal closed) stops the walk as Ctrl-C does: the
  // photos being written are finished, and the lines that can no longer
  // reach the terminal end the log as a closed pipe does.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    if (!SignalDisposition::Ignored(signal_number)) {
      dispositions_.push_back(std::make_unique<SignalDisposition>(signal_number, OnStopSignal));
    }
  }
  // A closed pipe on standard output makes the write fail, which ends the
  // walk like Stop, instead of ending the program in the middle of a photo.
  dispositions_.push_back(std::make_unique<SignalDisposition>(SIGPIPE, SIG_IGN));
}

TerminalHost::~TerminalHost() = default;

void TerminalHost::ShowToolOutput(const std::string& output) {
  if (progress_) progress_->Clear();
  WalkHost::ShowToolOutput(output.empty() || output.back() == '\n' ? output : output + '\n');
}

bool TerminalHost::WriteLogLine(const std::string& line) { return WriteToStandardOutput(line); }

int TerminalHost::StopSignal() const { return stop_signal; }

std::string TerminalHost::StopName() const {
  switch (stop_signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(stop_signal);
  }
}

bool TerminalHost::WantsProgressLine() { return isatty(STDERR_FILENO) && !isatty(STDOUT_FILENO); }

int TerminalHost::StandardErrorColumns() {
  winsize size {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace mirelta::cli
