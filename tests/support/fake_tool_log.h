#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_temp_dir.h"
#include "support/stamp_argument.h"

namespace mirelta::testing {

/// One run of the fake tool as it recorded itself.
struct FakeToolRun {
  std::string working_directory;
  std::vector<std::string> arguments;  // argv[0] included
  bool finished = false;               // it reached its end, after any sleep

  /// The folder of the photo whose copy it wrote: the run works in a folder
  /// of its own beside the photo. (UTF-8 on Windows too, which a path made
  /// of a narrow string would take for the ANSI code page.)
  std::string PhotoFolder() const {
    return std::filesystem::u8path(working_directory).parent_path().u8string();
  }
  /// The stamp it wrote into DateTimeOriginal ("2010:03:27 14:05:09"), which
  /// tells the photos apart where the tool sees only their copies' names;
  /// empty where it wrote none.
  std::string Stamp() const {
    for (const std::string& argument : arguments) {
      if (std::string stamp = StampOfArgument(argument); !stamp.empty()) return stamp;
    }
    return {};
  }

};

/// Parses the fake tool's log: per run "run", the working directory, the
/// arguments, "end", and "done" with the run's last argument once the run
/// has finished (runs may overlap); each field ends in a NUL byte, so any
/// byte of a name survives.
inline std::vector<FakeToolRun> ReadFakeToolLog(const std::filesystem::path& log) {
  const std::string data = ReadFile(log);
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t end; (end = data.find('\0', start)) != std::string::npos; start = end + 1) {
    fields.push_back(data.substr(start, end - start));
  }
  std::vector<FakeToolRun> runs;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] == "run" && i + 1 < fields.size()) {
      FakeToolRun run;
      run.working_directory = fields[++i];
      while (++i < fields.size() && fields[i] != "end") run.arguments.push_back(fields[i]);
      runs.push_back(run);
    } else if (fields[i] == "done" && i + 1 < fields.size()) {
      const std::string& photo = fields[++i];
      for (FakeToolRun& run : runs) {
        if (!run.finished && !run.arguments.empty() && run.arguments.back() == photo) {
          run.finished = true;
          break;
        }
      }
    }
  }
  return runs;
}

/// Waits until the fake tool has recorded `count` runs, however slow the
/// machine is (two minutes at most); false when it never did.
inline bool WaitForToolRuns(const std::filesystem::path& log, std::size_t count) {
  for (int i = 0; i < 12000; ++i) {
    if (ReadFakeToolLog(log).size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace mirelta::testing
