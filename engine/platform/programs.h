#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mirelta {

/// Names one started program until its end has been collected.
using ProgramId = std::uint64_t;

/// How a started program ended.
struct ProgramEnd {
  ProgramId id = 0;
  /// The exit code; 127 when the program could not be started, 128 + N when
  /// signal N ended it.
  std::uint32_t exit_code = 0;
  /// What it wrote to its standard output and error, in the order written
  /// (at most the first kMaxProgramOutput bytes).
  std::string output;
};

/// How much of a program's output is kept; the rest is read and dropped.
inline constexpr std::size_t kMaxProgramOutput = 64 * 1024;

/// A folder for a program to start in, as the platform holds it: on POSIX
/// an open descriptor, which its holder keeps open until the program has
/// started; on Windows the folder's full path.
struct ProgramFolder {
  int descriptor = -1;
  std::string path;
};

/// How long Programs::CollectProgramEnd may wait for a program to end.
using WaitTime = std::chrono::milliseconds;
inline constexpr WaitTime kNoWait{0};
inline constexpr WaitTime kWaitForever = WaitTime::max();

/// The programs a run starts (the metadata tool), any number at a time:
/// finding them, starting them in the current directory, and collecting
/// their ends with what they wrote.
class Programs {
 public:
  virtual ~Programs() = default;

  /// Starts a program with the given argument vector (the first element names
  /// the program and is its argv[0]) in the current directory, and returns
  /// at once with the number that names it until its end is collected. Any
  /// number of programs may run at the same time. A program that cannot be
  /// started still gets a number; its end, with exit code 127, is collected
  /// like any other. On Windows the vector becomes one command line that the
  /// program's C runtime splits back into the same arguments, and the exit
  /// code is the process's 32-bit one, unchanged.
  virtual ProgramId StartProgram(const std::vector<std::string>& arguments) = 0;
  /// The same, in the folder `folder` rather than the current directory.
  virtual ProgramId StartProgramIn(const std::vector<std::string>& arguments, const ProgramFolder& folder) = 0;

  /// The end of one started program whose end has not been collected yet,
  /// waiting at most `wait` for one to end (kWaitForever: without a limit).
  /// Returns nothing when none ended in that time, and at once when no
  /// program is outstanding. A program has ended when its process has
  /// exited, whatever still holds its output open (a helper it left behind):
  /// the output is what it wrote before. The programs never read the
  /// terminal, and what they write never reaches it directly: it comes back
  /// in the end's output.
  virtual std::optional<ProgramEnd> CollectProgramEnd(WaitTime wait) = 0;

  /// The full path of the program `name` in the running executable's
  /// directory; where none lies there, the one the system's search path
  /// finds; where neither exists, the path beside the executable. On Windows
  /// it is `name`.exe beside the executable, always: no search path.
  virtual std::string LocateProgram(const std::string& name) const = 0;

  /// Whether LocateProgram looks along the system's search path (PATH) when
  /// no program lies beside the executable.
  virtual bool LocatesProgramsOnSearchPath() const { return false; }

  /// How many processors this process may run on (on Linux: those its
  /// affinity mask allows, as `taskset` sets it); 0 where the system cannot
  /// tell.
  virtual unsigned Processors() const { return std::thread::hardware_concurrency(); }
};

}  // namespace mirelta
