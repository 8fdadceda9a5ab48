// mirelta-cli.exe on a console: Ctrl-C plays the Stop button, and names
// in its own messages show right. Runs on a
// console of its own (CTest starts it on a pseudo-terminal), which the
// program under test shares, as it would in a user's console window.

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/windows_command_line.h"
#include "support/child_process_win32.h"
#include "support/fake_tool_log.h"
#include "support/held_tool_runs.h"
#include "support/scoped_environment.h"
#include "support/scoped_temp_dir.h"
#include "support/windows_process_start.h"
#include "win32/cli_copy.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAreArray;
using testing::ChildProcess;
using testing::CliCopy;
using testing::HeldToolRuns;
using testing::ProgramResult;
using testing::ReadFakeToolLog;
using testing::WaitForToolRuns;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;

/// Runs a program with its standard error on this program's console, and
/// its standard output there too or into NUL, calling `while_running` every
/// few milliseconds until it ends; its exit status.
DWORD RunOnTheConsole(const std::vector<std::string>& arguments, bool output_too,
                      const std::function<void()>& while_running = [] {}) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inheritable, OPEN_EXISTING, 0, nullptr);
  const HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inheritable, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = output_too ? console : nul;
  startup.hStdError = console;
  std::wstring command_line = fs::u8path(WindowsCommandLine(arguments)).wstring();
  PROCESS_INFORMATION process{};
  DWORD exit_code = ~DWORD{0};
  if (StartProcessRetrying([&] {
        return CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                              &process);
      })) {
    while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) while_running();
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(console);
  CloseHandle(nul);
  return exit_code;
}

/// Every character on the console's screen, row after row: a line that
/// wrapped reads as one.
std::wstring ConsoleScreen() {
  const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  GetConsoleScreenBufferInfo(console, &screen);
  std::wstring text;
  for (SHORT row = 0; row < screen.dwSize.Y; ++row) {
    std::wstring line(static_cast<std::size_t>(screen.dwSize.X), L' ');
    DWORD read = 0;
    ReadConsoleOutputCharacterW(console, line.data(), static_cast<DWORD>(line.size()), COORD{0, row}, &read);
    text += line.substr(0, read);
  }
  CloseHandle(console);
  return text;
}

TEST(CliConsoleTest, ItsOwnMessagesShowNamesRightAndTheToolsOutputComesBeforeItsPhotosLine) {
  ASSERT_NE(GetConsoleWindow(), nullptr) << "needs a console: run it on a terminal";
  CliCopy cli;
  const ScopedTempDir tree;
  const fs::path missing = tree.Path() / fs::u8path("\xc5\xbdiadny \xe6\x97\xa5\xe6\x9c\xac");  // Žiadny 日本
  EXPECT_EQ(RunOnTheConsole(cli.Command({missing.u8string()}), false), 2u);
  EXPECT_THAT(ConsoleScreen(), HasSubstr(L"cannot enter directory '" + missing.wstring() + L"'"));

  const std::string photo = "'10-03-27 14.05.09 \xc5\xbdlt\xc3\xbd.jpg";
  tree.WritePhoto("a/" + photo);
  EXPECT_EQ(RunOnTheConsole(cli.Command({"--tool-messages", (tree.Path() / "a").u8string()}), true), 0u);
  const std::wstring screen = ConsoleScreen();
  const std::size_t header = screen.rfind((tree.Path() / "a").wstring() + L"\\");
  const std::size_t tool_output = screen.rfind(L"fake exiv2 output");
  const std::size_t photo_line = screen.rfind(fs::u8path(photo).wstring());
  const std::size_t summary = screen.rfind(L"1 photo stamped");
  ASSERT_NE(header, std::wstring::npos);
  ASSERT_NE(summary, std::wstring::npos);
  EXPECT_LT(header, tool_output);
  EXPECT_LT(tool_output, photo_line);
  EXPECT_LT(photo_line, summary);
}

TEST(CliConsoleTest, TheProgressLineIsTakenAwayWithoutALeftover) {
  ASSERT_NE(GetConsoleWindow(), nullptr) << "needs a console: run it on a terminal";
  CliCopy cli;
  const ScopedTempDir tree;
  for (const int second : {1, 2, 3}) tree.WritePhoto("a/'10-03-27 14.05.0" + std::to_string(second) + ".jpg");
  // The log goes elsewhere: the progress line is drawn on standard error.
  // The tools wait at their start until the line has been seen.
  const HeldToolRuns held;
  bool drawn = false;
  EXPECT_EQ(RunOnTheConsole(cli.Command({(tree.Path() / "a").u8string()}), false,
                            [&] {
                              if (drawn || ConsoleScreen().find(L"photos/s") == std::wstring::npos) return;
                              drawn = true;
                              held.Release();
                            }),
            0u);
  EXPECT_TRUE(drawn) << "the progress line was shown during the run";
  const std::wstring screen = ConsoleScreen();
  EXPECT_THAT(screen, HasSubstr(L"3 photos stamped, 0 already dated, 0 failed, in 1 directory"));
  EXPECT_EQ(screen.find(L"photos/s"), std::wstring::npos) << "a rest of the progress line";
  EXPECT_EQ(screen.find(L"[K"), std::wstring::npos) << "a terminal sequence shown as text";
}

/// The test program's answer to the Ctrl-C it sends to its own console.
BOOL WINAPI IgnoreControlEvent(DWORD) { return TRUE; }

TEST(CliConsoleTest, CtrlCLetsThePhotosBeingWrittenFinishAndStartsNoOther) {
  ASSERT_NE(GetConsoleWindow(), nullptr) << "needs a console: run it on a terminal";
  ASSERT_TRUE(SetConsoleCtrlHandler(IgnoreControlEvent, TRUE));
  for (const int jobs : {1, 3}) {
    CliCopy cli;
    const ScopedTempDir tree;
    for (const int second : {1, 2, 3, 4, 5}) {
      tree.WritePhoto("a/'10-03-27 14.05.0" + std::to_string(second) + " \xc5\xbdlt\xc3\xbd \xe6\x97\xa5\xe6\x9c\xac.jpg");
    }
    const ScopedEnvironment log("MIRELTA_FAKE_LOG", cli.ToolLog().u8string());
    const HeldToolRuns held;

    ChildProcess child(cli.Command({"--jobs", std::to_string(jobs), (tree.Path() / "a").u8string()}));
    ASSERT_TRUE(WaitForToolRuns(cli.ToolLog(), static_cast<std::size_t>(jobs)));
    // What a Ctrl-C at the keyboard does: every program on the console hears
    // it; the tools, started without a console, do not.
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    // The event reaches the program on a thread of its own, some time after
    // it was sent: the runs go on once it has had ample time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    held.Release();
    const ProgramResult result = child.Wait();

    EXPECT_EQ(result.exit_status, 130u) << jobs;
    const auto runs = ReadFakeToolLog(cli.ToolLog());
    ASSERT_EQ(runs.size(), static_cast<std::size_t>(jobs)) << "no tool started after the stop";
    // The header, then the photos' lines in the walk's order; the tools may
    // have started in another.
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = result.standard_output.find("\r\n", start)) != std::string::npos;
         start = end + 2) {
      lines.push_back(result.standard_output.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 1u + runs.size()) << result.standard_output;
    EXPECT_EQ(lines[0], (tree.Path() / "a").u8string() + "\\");
    std::vector<std::string> photos;
    for (const auto& run : runs) {
      EXPECT_TRUE(run.finished) << "the tool was not cut short";
      // The tool sees the copy's name only: "2010:03:27 14:05:03" stands for
      // the photo "'10-03-27 14.05.03 ....jpg".
      photos.push_back("\t'10-03-27 14.05." + run.Stamp().substr(17, 2) +
                       " \xc5\xbdlt\xc3\xbd \xe6\x97\xa5\xe6\x9c\xac.jpg");
    }
    EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.end()), UnorderedElementsAreArray(photos));
    EXPECT_THAT(result.standard_error, HasSubstr(std::to_string(jobs) + (jobs == 1 ? " photo" : " photos") +
                                                 " stamped, 0 already dated, 0 failed, in 1 directory"));
  }
  SetConsoleCtrlHandler(IgnoreControlEvent, FALSE);
}

}  // namespace
}  // namespace mirelta
