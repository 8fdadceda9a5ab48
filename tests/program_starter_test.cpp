// Programs started on the starter's own thread, and on the caller's: each
// comes back once, starts in the directory and with the environment it was
// asked with, whatever the caller's are by then, and one that cannot start
// says so.

#include "engine/platform/program_starter_posix.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/platform/platform.h"
#include "support/scoped_temp_dir.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using testing::ScopedTempDir;

/// What one program printed, and how it ended.
struct Finished {
  std::string output;
  int status = -1;
  bool started = false;
};

/// Takes `count` programs from the starter, each waited for to its end with
/// all it printed, by its id.
std::map<ProgramId, Finished> TakeAll(ProgramStarter& starter, std::size_t count) {
  std::map<ProgramId, Finished> finished;
  std::size_t taken = 0;
  while (taken < count) {
    if (starter.Waiting() == 0) break;
    starter.AwaitStarted();
    for (ProgramStarter::Started& started : starter.TakeStarted()) {
      ++taken;
      Finished& end = finished[started.id];
      EXPECT_FALSE(end.started || end.status != -1) << "program " << started.id << " came back twice";
      if (started.pid == 0) continue;
      end.started = true;
      // Blocking reads: the pipe ends with the program.
      const int fd = started.output.Get();
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      char buffer[512];
      for (ssize_t size; (size = read(fd, buffer, sizeof buffer)) > 0;) end.output.append(buffer, size);
      waitpid(started.pid, &end.status, 0);
    }
  }
  return finished;
}

class ProgramStarterTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { original_ = fs::current_path(); }
  void TearDown() override { fs::current_path(original_); }

 private:
  fs::path original_;
};

TEST_P(ProgramStarterTest, EachProgramStartsOnceInTheDirectoryAndEnvironmentItWasAskedFrom) {
  const ScopedTempDir first;
  const ScopedTempDir second;
  ProgramStarter starter(GetParam());
  constexpr ProgramId kPrograms = 24;
  for (ProgramId id = 1; id <= kPrograms; ++id) {
    fs::current_path(id % 2 == 1 ? first.Path() : second.Path());
    setenv("MIRELTA_STARTER_CASE", std::to_string(id).c_str(), 1);
    // Every third at once, between those left to the thread.
    ASSERT_TRUE(starter.Start(id, {"/bin/sh", "-c", "pwd; echo \"$MIRELTA_STARTER_CASE\" >&2"}, id % 3 == 0));
    // The caller moves on at once, as the walk does between directories.
    fs::current_path(id % 2 == 1 ? second.Path() : first.Path());
    setenv("MIRELTA_STARTER_CASE", "changed", 1);
  }
  const std::map<ProgramId, Finished> finished = TakeAll(starter, kPrograms);
  unsetenv("MIRELTA_STARTER_CASE");
  ASSERT_EQ(finished.size(), kPrograms);
  EXPECT_EQ(starter.Waiting(), 0u);
  for (const auto& [id, end] : finished) {
    SCOPED_TRACE("program " + std::to_string(id));
    ASSERT_TRUE(end.started);
    const fs::path asked_from = id % 2 == 1 ? first.Path() : second.Path();
    // Standard output and error both reach the pipe; the environment is
    // the one of the moment it was asked for.
    EXPECT_EQ(end.output, asked_from.string() + "\n" + std::to_string(id) + "\n");
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0);
  }
}

TEST_P(ProgramStarterTest, AProgramThatCannotStartComesBackWithoutAProcess) {
  const ScopedTempDir directory;
  fs::current_path(directory.Path());
  ProgramStarter starter(GetParam());
  ASSERT_TRUE(starter.Start(1, {(directory.Path() / "no such tool").string()}));
  ASSERT_TRUE(starter.Start(2, {"/bin/true"}));
  const std::map<ProgramId, Finished> finished = TakeAll(starter, 2);
  ASSERT_EQ(finished.size(), 2u);
  EXPECT_FALSE(finished.at(1).started);
  EXPECT_TRUE(finished.at(2).started);
  EXPECT_FALSE(starter.Start(3, {})) << "nothing to start";
}

/// The mask of the status line `field` ("SigBlk", "SigIgn") in `status`.
unsigned long long SignalMask(const std::string& status, const std::string& field) {
  const std::size_t at = status.find(field + ":\t");
  if (at == std::string::npos) return ~0ull;
  return std::stoull(status.substr(at + field.size() + 2, 16), nullptr, 16);
}

TEST_P(ProgramStarterTest, AProgramHasNoBlockedOrIgnoredSignalsAndAGroupOfItsOwn) {
  const ScopedTempDir directory;
  fs::current_path(directory.Path());
  // The caller blocks one signal and ignores another while it asks.
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &blocked, &before);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  sigaction(SIGUSR2, &ignore, &previous);
  ProgramStarter starter(GetParam());
  const bool asked =
      starter.Start(1, {"/bin/cat", "/proc/self/status"}) && starter.Start(2, {"/bin/cat", "/proc/self/stat"});
  // Kept until the programs have started, as the thread may start them late.
  const std::map<ProgramId, Finished> finished = TakeAll(starter, 2);
  sigaction(SIGUSR2, &previous, nullptr);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ASSERT_TRUE(asked);
  ASSERT_EQ(finished.size(), 2u);
  const std::string& status = finished.at(1).output;
  EXPECT_EQ(SignalMask(status, "SigBlk"), 0u);
  EXPECT_EQ(SignalMask(status, "SigIgn") & (1ull << (SIGUSR2 - 1)), 0u);
  // "PID (cat) STATE PARENT GROUP ...": the group is its own.
  std::istringstream stat(finished.at(2).output);
  std::string pid, name, state, parent, group;
  stat >> pid >> name >> state >> parent >> group;
  EXPECT_EQ(group, pid);
}

INSTANTIATE_TEST_SUITE_P(OnItsOwnThreadAndOnTheCallers, ProgramStarterTest, ::testing::Bool());

}  // namespace
}  // namespace mirelta
