// mirelta-cli: the photo dating engine for terminals, scripts and servers.

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "engine/folder_walk.h"
#include "engine/log_text.h"
#include "engine/metadata_tool.h"
#include "engine/photo_backup.h"
#include "engine/platform.h"
#include "engine/tool_stamper.h"
#include "help_text.h"
#include "progress_line.h"
#include "start_directory.h"
#include "terminal_host.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // a tool run, or the log's output
constexpr int kExitUsage = 2;

constexpr const char* kProgram = "mirelta-cli";


/// The dry run's handler: names each photo with its stamp, and each backup
/// that an interrupted run left; changes nothing.
class StampLister : public mirelta::PhotoHandler {
 public:
  void BeginDirectory(mirelta::WalkContext& context) override {
    for (const mirelta::LeftBackup& backup : mirelta::FindLeftBackups(context.platform)) {
      mirelta::LogFolderHeader(context);
      context.log.Append(mirelta::PhotoLine(
          backup.photo ? *backup.photo : backup.name,
          !backup.whole   ? "unfinished backup of an interrupted run: a real run removes it"
          : backup.photo ? "backup of an interrupted run: a real run checks the photo against it first"
                          : "backup of an interrupted run, kept: no photo here has its name"));
    }
  }

  void HandlePhoto(const std::string& name, const std::string& stamp,
                   mirelta::WalkContext& context) override {
    ++found_;
    context.log.Append("\t" + mirelta::EscapedForLog(name) + "\t" + stamp);
  }
  std::uint64_t Found() const { return found_; }

 private:
  std::uint64_t found_ = 0;
};

int UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
               message.c_str(), kProgram);
  return kExitUsage;
}

const char* Plural(std::uint64_t count, const char* one, const char* many) {
  return count == 1 ? one : many;
}

struct Options {
  bool dry_run = false;
  unsigned jobs = 1;
  std::string directory;
};

/// The number of --jobs: a whole number from 0, where 0 stands for one job
/// per processor; nothing for any other text.
std::optional<unsigned> ParseJobs(std::string_view text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  unsigned jobs = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    jobs = jobs * 10 + static_cast<unsigned>(c - '0');
  }
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  return jobs;
}

}  // namespace

int main(int argc, char** argv) {
  // The progress line measures characters as the user's terminal shows them;
  // numbers and messages stay as they are in every locale.
  std::setlocale(LC_CTYPE, "");
  Options options;
  bool have_directory = false;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!options_ended && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--") {
        options_ended = true;
      } else if (argument == "-h" || argument == "--help") {
        const std::string help = mirelta::cli::HelpText();
        std::fwrite(help.data(), 1, help.size(), stdout);
        return kExitSuccess;
      } else if (argument == "-V" || argument == "--version") {
        std::printf("%s %s\n", kProgram, MIRELTA_VERSION);
        return kExitSuccess;
      } else if (argument == "-n" || argument == "--dry-run") {
        options.dry_run = true;
      } else if (argument == "-j" || argument == "--jobs" || argument.rfind("--jobs=", 0) == 0 ||
                 argument.rfind("-j", 0) == 0) {
        std::string_view value;
        if (argument == "-j" || argument == "--jobs") {
          if (i + 1 == argc) return UsageError("option '" + std::string(argument) + "' needs a number");
          value = argv[++i];
        } else {
          value = argument.substr(argument[1] == 'j' ? 2 : std::string_view("--jobs=").size());
        }
        const std::optional<unsigned> jobs = ParseJobs(value);
        if (!jobs) {
          return UsageError("the number of jobs must be a whole number from 0, not '" + std::string(value) + "'");
        }
        options.jobs = *jobs;
      } else {
        return UsageError("unknown option '" + std::string(argument) + "'");
      }
    } else if (have_directory) {
      return UsageError("one DIRECTORY only, but '" + std::string(argument) + "' follows '" +
                        options.directory + "'");
    } else {
      options.directory = argument;
      have_directory = true;
    }
  }
  if (!have_directory) return UsageError("missing DIRECTORY");
  if (options.directory.empty()) return UsageError("DIRECTORY is empty");

  if (const std::optional<std::string> reason = mirelta::cli::EnterStartDirectory(options.directory)) {
    std::fprintf(stderr, "%s: cannot enter directory '%s': %s\n", kProgram,
                 options.directory.c_str(), reason->c_str());
    return kExitUsage;
  }

  const std::unique_ptr<mirelta::Platform> platform = mirelta::CreateSystemPlatform();
  const std::string tool = mirelta::LocateMetadataTool(*platform);
  const std::string missing = mirelta::MissingMetadataToolMessage(*platform, tool);
  if (!options.dry_run && !missing.empty()) std::fprintf(stderr, "%s: %s\n", kProgram, missing.c_str());
  mirelta::ToolStamper stamper(*platform, tool, options.jobs);
  std::optional<mirelta::cli::ProgressLine> progress;
  if (!options.dry_run && mirelta::cli::TerminalHost::WantsProgressLine()) {
    progress.emplace(
        [&] {
          return mirelta::cli::ProgressFigures{stamper.Stamped(), stamper.Failed(), platform->CurrentDirectory()};
        },
        mirelta::cli::TerminalHost::StandardErrorColumns());
  }
  mirelta::cli::TerminalHost host(progress ? &*progress : nullptr);
  StampLister lister;
  mirelta::PhotoHandler& handler =
      options.dry_run ? static_cast<mirelta::PhotoHandler&>(lister) : stamper;
  mirelta::WalkContext context{*platform, host, handler};
  mirelta::ProcessFolder(".", context);

  if (progress) progress->Clear();
  const std::uint64_t directories = context.directories_with_photos;
  const std::uint64_t skipped = context.directories_skipped;
  std::string skipped_note;
  if (skipped > 0) {
    skipped_note = ", " + std::to_string(skipped) + " " +
                   Plural(skipped, "directory", "directories") + " skipped";
  }
  if (options.dry_run) {
    std::fprintf(stderr, "%s: %llu %s to stamp in %llu %s%s (dry run: nothing written)\n", kProgram,
                 static_cast<unsigned long long>(lister.Found()),
                 Plural(lister.Found(), "photo", "photos"),
                 static_cast<unsigned long long>(directories),
                 Plural(directories, "directory", "directories"), skipped_note.c_str());
  } else {
    std::fprintf(stderr, "%s: %llu %s stamped, %llu failed%s, in %llu %s\n", kProgram,
                 static_cast<unsigned long long>(stamper.Stamped()),
                 Plural(stamper.Stamped(), "photo", "photos"),
                 static_cast<unsigned long long>(stamper.Failed()), skipped_note.c_str(),
                 static_cast<unsigned long long>(directories),
                 Plural(directories, "directory", "directories"));
  }
  if (host.LogFailed() || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write the progress log to standard output\n", kProgram);
    return kExitFailure;
  }
  if (host.StopSignal() != 0) {
    std::fprintf(stderr, "%s: stopped by %s\n", kProgram, host.StopName().c_str());
    return 128 + host.StopSignal();
  }
  return stamper.Failed() > 0 || skipped > 0 ? kExitFailure : kExitSuccess;
}
