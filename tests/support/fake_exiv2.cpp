// A stand-in for the metadata tool, for what the real one cannot show.
// Steered by the environment it inherits:
//   MIRELTA_FAKE_LOG       file to which each run appends one record (see fake_tool_log.h)
//   MIRELTA_FAKE_EXIT      the exit code (default 0)
//   MIRELTA_FAKE_SLEEP_MS  how long to work before ending
//   MIRELTA_FAKE_SLEEP_PER_SECOND_MS
//                          work this long for each second that the photo's
//                          name gives (its characters 17-18), so that runs
//                          started together end in an order of the test's
//   MIRELTA_FAKE_FAIL_IF_NAME_HAS
//                          exit with 2 when the photo's name holds this text
//   MIRELTA_FAKE_SIGNAL    a signal to end by instead of exiting
//   MIRELTA_FAKE_QUIET     when 1, print nothing, as the real tool does when
//                          it succeeds

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Wide enough for every exit code, also Windows' 32-bit unsigned ones.
long long EnvNumber(const char* name, long long fallback) {
  const char* value = std::getenv(name);
  return value ? std::strtoll(value, nullptr, 10) : fallback;
}

void Append(const char* log, const std::string& record) {
  if (FILE* file = std::fopen(log, "ab")) {
    std::fwrite(record.data(), 1, record.size(), file);
    std::fclose(file);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* log = std::getenv("MIRELTA_FAKE_LOG");
  std::string record = "run";
  record.push_back('\0');
  char cwd[4096];
  record += getcwd(cwd, sizeof cwd) ? cwd : "?";
  record.push_back('\0');
  for (int i = 0; i < argc; ++i) {
    record += argv[i];
    record.push_back('\0');
  }
  record += "end";
  record.push_back('\0');
  if (log) Append(log, record);

  const std::string photo = argc > 1 ? argv[argc - 1] : "";
  long long sleep_ms = EnvNumber("MIRELTA_FAKE_SLEEP_MS", 0);
  if (const long long per_second = EnvNumber("MIRELTA_FAKE_SLEEP_PER_SECOND_MS", 0); per_second > 0 && photo.size() >= 18) {
    sleep_ms += per_second * std::strtol(photo.substr(16, 2).c_str(), nullptr, 10);
  }
  if (sleep_ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));
  }
  if (log) Append(log, std::string("done\0", 5) + photo + '\0');
  if (const long long signal_number = EnvNumber("MIRELTA_FAKE_SIGNAL", 0); signal_number > 0) {
    signal(static_cast<int>(signal_number), SIG_DFL);
    raise(static_cast<int>(signal_number));
  }
  // Any output goes where the host sends it; a test can check that it never
  // reaches the host's standard output.
  if (EnvNumber("MIRELTA_FAKE_QUIET", 0) != 1) std::fputs("fake exiv2 output\n", stdout);
  if (const char* mark = std::getenv("MIRELTA_FAKE_FAIL_IF_NAME_HAS"); mark && photo.find(mark) != std::string::npos) {
    return 2;
  }
  return static_cast<int>(EnvNumber("MIRELTA_FAKE_EXIT", 0));
}
