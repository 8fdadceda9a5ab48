#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/file_descriptor_posix.h"
#include "engine/platform/programs.h"

namespace mirelta {

/// Starts programs, on a thread of its own where asked to. A start
/// (posix_spawn) holds the thread that asks for it until the new process has
/// become the program: 0.3 to 1 ms on a busy machine, long enough that a run
/// of many short tool runs at once spends most of its own thread on starts.
/// With a thread of its own, the caller goes on with its work while the
/// starts happen, in the order asked for.
///
/// Each program starts in the folder it was asked for in (by default, the
/// directory that was current when it was asked for), with the environment of that moment, with standard input from /dev/null, standard output and error into
/// the given pipe, default signal handling, no blocked signals, and a
/// process group of its own (so that a Ctrl-C at the terminal reaches the
/// caller alone).
class ProgramStarter {
 public:
  /// A program that has been started, or could not be (`pid` 0).
  struct Started {
    ProgramId id;
    pid_t pid;
    /// The reading end of its output pipe.
    FileDescriptor output;
  };

  /// With `own_thread`, starts on a thread of its own; otherwise, and
  /// where no thread can be made, each start holds its caller.
  explicit ProgramStarter(bool own_thread);
  ProgramStarter(const ProgramStarter&) = delete;
  ProgramStarter& operator=(const ProgramStarter&) = delete;
  /// Starts what is still asked for, then ends the thread.
  ~ProgramStarter();

  /// Asks for `arguments` to be started as the program `id`, on this
  /// thread where `at_once` or where the starter has no thread of its own,
  /// in the folder of the descriptor `directory` (which the starter holds
  /// a descriptor of its own of) or, where it is -1, in the current
  /// directory; false where that cannot even be asked (no pipe, no handle
  /// of the folder).
  bool Start(ProgramId id, const std::vector<std::string>& arguments, bool at_once = false, int directory = -1);

  /// The programs started, or failed to start, since the last call; none
  /// is left out and none comes twice.
  std::vector<Started> TakeStarted();

  /// Waits until a program has been started, or has failed to, that
  /// TakeStarted has not taken; at once where none is waiting.
  void AwaitStarted();

  /// How many programs asked for have not been taken by TakeStarted.
  std::size_t Waiting();

  /// A descriptor that is readable once a program has been started, or has
  /// failed to, and not yet taken; TakeStarted empties it. None (-1)
  /// without a thread of its own: there every start has happened by the
  /// time Start returns.
  int StartedSignal() const { return signal_.Get(); }

 private:
  struct Request {
    ProgramId id;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    FileDescriptor directory;
    FileDescriptor output_read;
    FileDescriptor output_write;
  };

  void Run();
  /// Starts the program, then lets go of the pipe's writing end.
  static Started Spawn(Request& request);

  /// Both ends of a pipe that holds a byte for each start not yet taken.
  FileDescriptor signal_;
  FileDescriptor signal_write_;
  std::mutex mutex_;
  std::condition_variable asked_;
  std::condition_variable delivered_;
  std::deque<Request> requests_;
  std::vector<Started> started_;
  std::size_t waiting_ = 0;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace mirelta
