#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/programs.h"

#ifdef _WIN32
#include <windows.h>

#include "engine/platform/handle_win32.h"
#else
#include <sys/types.h>

#include "engine/platform/file_descriptor_posix.h"
#include "engine/platform/program_starter_posix.h"
#endif

namespace mirelta {

#ifdef _WIN32
class OutputPipe;
#endif

/// The programs on the system this build runs on (programs_posix.cpp,
/// programs_win32.cpp): their outputs are read as they come and their ends
/// awaited by one wait, on POSIX a poll over pipes and process descriptors,
/// on Windows a wait for processes and overlapped reads of named pipes.
class SystemPrograms : public virtual Programs {
 public:
  SystemPrograms();
  SystemPrograms(const SystemPrograms&) = delete;
  SystemPrograms& operator=(const SystemPrograms&) = delete;

  /// Waits for every program still running: none is left behind, and none is
  /// cut short in the middle of writing a photo.
  ~SystemPrograms() override;

  ProgramId StartProgram(const std::vector<std::string>& arguments) override;
  ProgramId StartProgramIn(const std::vector<std::string>& arguments, const ProgramFolder& folder) override;
  std::optional<ProgramEnd> CollectProgramEnd(WaitTime wait) override;
  std::string LocateProgram(const std::string& name) const override;
#ifndef _WIN32
  bool LocatesProgramsOnSearchPath() const override;
  unsigned Processors() const override;
#endif

 private:
#ifdef _WIN32
  /// A started program whose end has not been collected.
  struct RunningProgram {
    ProgramId id;
    Handle process;
    std::unique_ptr<OutputPipe> output;
  };

  /// How many reads of one program's output one round of a wait takes in,
  /// so that a flood of output cannot hold the wait past its time.
  static constexpr int kReadsPerRound = 16;
  /// How long one round of a wait lasts where not every handle fits in one.
  static constexpr DWORD kCrowdedRoundMilliseconds = 10;

  /// Collects running_[i], whose process has exited, with what it wrote.
  ProgramEnd Reap(std::size_t i);

  ProgramId next_program_ = 1;
  std::vector<RunningProgram> running_;
  /// Ends known at the start: programs that could not be started.
  std::deque<ProgramEnd> ended_;
#else
  /// The exit code that shells give a command they cannot run.
  static constexpr std::uint32_t kCannotStart = 127;

  /// How often the end of a program without a process descriptor is looked for.
  static constexpr int kEndPollMilliseconds = 5;

  /// A started program whose end has not been collected.
  struct RunningProgram {
    ProgramId id;
    pid_t pid;
    FileDescriptor process;  ///< readable once the process has ended
    FileDescriptor output;   ///< the reading end of its output pipe, until it ends
    std::string captured;
    bool ended = false;      ///< its process descriptor has said so
  };

  /// Reads what is waiting in the program's output; closes the output at
  /// its end.
  static void ReadOutput(RunningProgram& program);

  /// The first end noted and not yet collected: of a program that could
  /// not be started.
  std::optional<ProgramEnd> NextEnded();

  /// Takes over the programs started since the last look, and notes those
  /// that could not be started as ended.
  void TakeStarted();

  /// Collects the first program that has ended: one whose process
  /// descriptor said so, or, with `look`, one without a descriptor that
  /// has ended by now.
  std::optional<ProgramEnd> ReapEnded(bool look);

  /// Collects the end of running_[i] when its process has exited (with
  /// `block`, once it has), with everything it wrote before; nothing while
  /// it still runs.
  std::optional<ProgramEnd> Reap(std::size_t i, bool block);

  std::vector<RunningProgram> running_;
  std::deque<ProgramEnd> ended_;
  ProgramId next_program_ = 1;
  /// Made with the first program started; it ends after every program
  /// asked for has been waited for.
  std::unique_ptr<ProgramStarter> starter_;
  /// From how many processors on programs that start while others run are
  /// started on a thread of their own. With fewer, the tools keep every
  /// processor busy while a start holds this thread, and the thread's
  /// wake-ups cost more than they save: 200 short tool runs at a time per
  /// processor took 0.69 s that way against 0.55 s on 2 processors, the
  /// same on 4 and 6, and 0.20 s against 0.25 s on 8.
  static constexpr unsigned kStartsOnOwnThread = 8;
#endif
};

}  // namespace mirelta
