// mirelta-cli.exe on a console: Ctrl-C plays the Stop button. Runs on a
// console of its own (CTest starts it on a pseudo-terminal), which the
// program under test shares, as it would in a user's console window.

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/child_process_win32.h"
#include "support/fake_tool_log.h"
#include "support/scoped_environment.h"
#include "support/scoped_temp_dir.h"
#include "win32/cli_copy.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ChildProcess;
using testing::CliCopy;
using testing::ProgramResult;
using testing::ReadFakeToolLog;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;

/// Waits until the fake tool has recorded `count` runs.
bool WaitForRuns(const fs::path& log, std::size_t count) {
  for (int i = 0; i < 1000; ++i) {
    if (ReadFakeToolLog(log).size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

/// The test program's answer to the Ctrl-C it sends to its own console.
BOOL WINAPI IgnoreControlEvent(DWORD) { return TRUE; }

TEST(CliConsoleTest, CtrlCFinishesThePhotoBeingWrittenThenEndsTheWalk) {
  ASSERT_NE(GetConsoleWindow(), nullptr) << "needs a console: run it on a terminal";
  ASSERT_TRUE(SetConsoleCtrlHandler(IgnoreControlEvent, TRUE));

  CliCopy cli;
  const ScopedTempDir tree;
  tree.WriteFile("a/'10-03-27 14.05.09 Beach.jpg");
  tree.WriteFile("a/b/'11-04-28 15.06.10 \xc5\xbdlt\xc3\xbd \xe6\x97\xa5\xe6\x9c\xac.JPG");
  tree.WriteFile("a/b/'12-04-28 15.06.10.jpg");
  const ScopedEnvironment log("MIRELTA_FAKE_LOG", cli.ToolLog().u8string());
  const ScopedEnvironment slow("MIRELTA_FAKE_SLEEP_MS", "500");

  ChildProcess child(cli.Command({(tree.Path() / "a").u8string()}));
  ASSERT_TRUE(WaitForRuns(cli.ToolLog(), 1));
  // What a Ctrl-C at the keyboard does: every program on the console hears
  // it; the tool, on a console of its own, does not.
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  const ProgramResult result = child.Wait();

  EXPECT_EQ(result.exit_status, 130u);
  const auto runs = ReadFakeToolLog(cli.ToolLog());
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].finished) << "the tool was not cut short";
  EXPECT_EQ(result.standard_output,
            (tree.Path() / "a" / "b").u8string() + "\\\r\n\t" + runs[0].arguments.back() + "\r\n");
  EXPECT_THAT(result.standard_error, HasSubstr("1 photo stamped, 0 failed, in 1 directory"));
  SetConsoleCtrlHandler(IgnoreControlEvent, FALSE);
}

}  // namespace
}  // namespace mirelta
