// mirelta-cli: the photo dating engine for terminals, scripts and servers.

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/journal/journal.h"
#include "engine/log/log_text.h"
#include "engine/names/date_tags.h"
#include "engine/names/name_schemes.h"
#include "engine/platform/platform.h"
#include "engine/undo/journal_undo.h"
#include "engine/walk/folder_walk.h"
#include "engine/write/metadata_tool.h"
#include "engine/write/photo_check.h"
#include "engine/write/stamp_lister.h"
#include "engine/write/tool_stamper.h"
#include "help_text.h"
#include "progress_line.h"
#include "start_directory.h"
#include "terminal_host.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // a tool run, or the log's output
// Also returned when the start directory cannot be entered or a journal cannot be used, not only
// for bad options.
constexpr int kExitUsage = 2;

constexpr const char* kProgram = "mirelta-cli";


// Returns the status instead of exiting, so that main can report and leave in one statement.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
               message.c_str(), kProgram);
  return kExitUsage;
}

// Zero takes the plural: "0 photos", "1 photo", "2 photos".
const char* Plural(std::uint64_t count, const char* one, const char* many) {
  return count == 1 ? one : many;
}

// What the command line asked for. An empty journal or undo means that the option was not given,
// which is why the parser refuses empty values for both.
struct Options {
  bool dry_run = false;
  bool rewrite = false;
  /// 0: DefaultJobs.
  unsigned jobs = 0;
  mirelta::OffsetRule offset;
  std::string journal;
  std::string undo;
  std::string directory;
  // main compares the list with this default to tell whether names were chosen, so the two must
  // stay the same.
  std::vector<std::string> names{"quobrin"};
  std::vector<std::string> patterns;
  // Kept as text; NameReader::Make receives it once all arguments are read.
  std::optional<std::string> date_only;
  bool list_names = false;
  bool tool_messages = false;
};

/// Prints the table of name schemes: each scheme's clock and templates, and
/// one example name with the stamp it gives under `offset` and `reader`.
void ListNames(const mirelta::Platform& platform, const mirelta::NameReader& reader,
               const mirelta::OffsetRule& offset) {
  std::string text;
  for (const std::string_view scheme : mirelta::NameSchemeIds()) {
    const std::vector<mirelta::NameSchemeRow>& table = mirelta::NameSchemeTable();
    // Finds the scheme's first row; the loop below stops at the first row of another scheme. The
    // table must therefore keep the rows of a scheme together and have at least one for each id,
    // as first is read without a test.
    const auto first = std::find_if(table.begin(), table.end(),
                                    [&](const mirelta::NameSchemeRow& row) { return row.scheme == scheme; });
    // One clock is shown for the whole scheme, taken from its first row.
    const char* clock = first->clock == mirelta::NameClock::kUtc        ? "UTC clock"
                        : first->clock == mirelta::NameClock::kDateOnly ? "date only"
                                                                        : "local clock";
    text += std::string(scheme) + " (" + clock + ")\n";
    for (auto row = first; row != table.end() && row->scheme == scheme; ++row) {
      std::string shown;
      // Works byte by byte. U+202F is E2 80 AF in UTF-8: E2 puts out the label, and 80 and AF,
      // being neither E2 nor ASCII, put out nothing. A template with another character beyond
      // ASCII would need a case of its own here.
      for (const char c : row->text) {
        // The narrow no-break space of macOS, shown by its name.
        if (static_cast<unsigned char>(c) == 0xE2) {
          shown += "<U+202F>";
        } else if (static_cast<unsigned char>(c) < 0x80) {
          shown.push_back(c);
        }
      }
      text += "    " + shown + (scheme == "quobrin" ? ".jpg  (Quobrin's rule)\n" : ".jpg or .jpeg\n");
    }
    const std::string_view example = mirelta::NameSchemeExample(scheme);
    // Stays in place where the reader finds no date in the example.
    std::string stamp = "not read";
    if (const std::optional<mirelta::NameDate> date = reader.Read(example)) {
      std::string problem;
      // Tested before WriteForName, so that a name without a time gets this note and not a stamp.
      if (date->clock == mirelta::NameClock::kDateOnly) {
        stamp = date->stamp + " (date only: not stamped without --date-only)";
      } else if (const std::optional<mirelta::DateWrite> write =
                     mirelta::WriteForName(platform, *date, offset, problem)) {
        stamp = mirelta::StampShown(*write);
      } else {
        stamp = problem;
      }
    }
    text += "  e.g. " + std::string(example) + "  ->  " + stamp + "\n";
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}

/// The value of the long option `name` at argv[i]: "--name VALUE" (taking
/// the next argument) or "--name=VALUE". Nothing where argv[i] is another
/// option; `missing` where the value is missing.
std::optional<std::string_view> LongOptionValue(std::string_view name, int& i, int argc, char** argv, bool& missing) {
  const std::string_view argument = argv[i];
  if (argument == name) {
    if (i + 1 == argc) {
      missing = true;
      // An empty value, not nullopt: the caller's branch is then entered and can report what is
      // missing. With nullopt the argument would fall through to "unknown option".
      return std::string_view();
    }
    // Moves the caller's index too, so the loop in main does not read the value as an argument. A
    // value may start with '-', as in "--offset -05:00".
    return std::string_view(argv[++i]);
  }
  // The size test comes first so that the character after the name exists. For "--offset=+02:00"
  // the name has 8 characters, the '=' is at index 8 and the value starts at 9. "--offset=" gives
  // an empty value without setting missing.
  if (argument.size() > name.size() && argument.substr(0, name.size()) == name && argument[name.size()] == '=') {
    return argument.substr(name.size() + 1);
  }
  return std::nullopt;
}

/// Opens the journal at the full path `journal` into `file` and makes it
/// ready for records: a new or empty file gets the header; an existing one
/// must be a whole journal. Returns what is wrong, or nothing.
std::optional<std::string> OpenJournal(mirelta::Platform& platform, const std::string& journal,
                                       std::unique_ptr<mirelta::JournalFile>& file) {
  std::string error;
  file = platform.OpenJournal(journal, true, error);
  if (!file) return "cannot write the journal '" + journal + "': " + error;
  std::string text;
  // The whole journal is read and judged before any record is added, so a refused one that already
  // had content is left as it was.
  if (const mirelta::FileOutcome read = file->Read(text); !read.ok()) {
    return "cannot read the journal '" + journal + "': " + read.error;
  }
  // True for a new file and for an existing one of no length; both need the header before the
  // first record.
  if (text.empty()) {
    if (const mirelta::FileOutcome written = file->Append(mirelta::JournalHeader()); !written.ok()) {
      return "cannot write the journal '" + journal + "': " + written.error;
    }
    return std::nullopt;
  }
  const mirelta::JournalReading reading = mirelta::ReadJournal(text);
  if (!reading.error.empty()) return "'" + journal + "' is not a journal of mirelta-cli: " + reading.error;
  if (reading.older_format) {
    // Its records would have to go without the files' identities, which
    // keep undo from writing another photo put at a recorded path, and
    // without the sub-second tags.
    return "the journal '" + journal +
           "' is of an older mirelta-cli, without the photos' identities and sub-second tags; undo it, or write another journal";
  }
  // New records are appended, so the first would run straight on from the broken one.
  if (reading.cut_short) {
    return "the journal '" + journal +
           "' ends in a record cut short by an interrupted run; undo it first, or write another journal";
  }
  return std::nullopt;
}

/// The number of --jobs: a whole number from 0, where 0 stands for the
/// default, one job per processor (DefaultJobs); nothing for any other text.
std::optional<unsigned> ParseJobs(std::string_view text) {
  // Six digits at most, so the largest number is 999999 and the multiplication below cannot
  // overflow a 32-bit unsigned.
  if (text.empty() || text.size() > 6) return std::nullopt;
  unsigned jobs = 0;
  for (const char c : text) {
    // Signs and blanks are refused as well: "-1" and "+4" give nothing.
    if (c < '0' || c > '9') return std::nullopt;
    jobs = jobs * 10 + static_cast<unsigned>(c - '0');
  }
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
    // A lone "-" is too short to be an option and is taken as the DIRECTORY, as is anything after
    // "--".
    if (!options_ended && argument.size() > 1 && argument[0] == '-') {
      if (argument == "--") {
        options_ended = true;
      } else if (argument == "-h" || argument == "--help") {
        // Help ends the run at once: later arguments are not looked at, but a wrong one before it
        // has already been reported.
        const std::string help = mirelta::cli::HelpText();
        std::fwrite(help.data(), 1, help.size(), stdout);
        return kExitSuccess;
      } else if (argument == "-V" || argument == "--version") {
        std::printf("%s %s\n", kProgram, MIRELTA_VERSION);
        return kExitSuccess;
      } else if (argument == "-n" || argument == "--dry-run") {
        options.dry_run = true;
      } else if (argument == "--rewrite") {
        options.rewrite = true;
      } else if (argument == "--tool-messages") {
        options.tool_messages = true;
      } else if (bool missing = false; const auto value = LongOptionValue("--offset", i, argc, argv, missing)) {
        // missing is declared in the --offset test and stays in scope in the else branches that
        // follow, so the options from --names to --undo share it and have to come after this one.
        if (missing) return UsageError("option '--offset' needs a value: +HH:MM, -HH:MM or local");
        const std::optional<mirelta::OffsetRule> offset = mirelta::ParseOffsetRule(*value);
        if (!offset) {
          return UsageError("the offset must be +HH:MM or -HH:MM, from -12:00 to +14:00, or local, not '" +
                            std::string(*value) + "'");
        }
        options.offset = *offset;
      } else if (argument == "--list-names") {
        options.list_names = true;
      } else if (const auto names = LongOptionValue("--names", i, argc, argv, missing)) {
        if (missing) return UsageError("option '--names' needs a value: quobrin, all, or a list such as pixel,android");
        std::string error;
        const std::optional<std::vector<std::string>> list = mirelta::ParseNameList(*names, error);
        if (!list) return UsageError(error);
        // Replaces the default and any earlier --names, whereas each --name-pattern adds to those
        // before it.
        options.names = *list;
      } else if (const auto pattern = LongOptionValue("--name-pattern", i, argc, argv, missing)) {
        if (missing || pattern->empty()) return UsageError("option '--name-pattern' needs a TEMPLATE");
        options.patterns.emplace_back(*pattern);
      } else if (const auto date_only = LongOptionValue("--date-only", i, argc, argv, missing)) {
        if (missing) return UsageError("option '--date-only' needs a time: HH:MM:SS");
        options.date_only = std::string(*date_only);
      } else if (const auto journal = LongOptionValue("--journal", i, argc, argv, missing)) {
        // "--journal=" yields an empty value without missing; stored, it would look as if no
        // journal had been asked for.
        if (missing || journal->empty()) return UsageError("option '--journal' needs a FILE");
        options.journal = *journal;
      } else if (const auto undo = LongOptionValue("--undo", i, argc, argv, missing)) {
        if (missing || undo->empty()) return UsageError("option '--undo' needs a FILE");
        options.undo = *undo;
      } else if (argument == "-j" || argument == "--jobs" || argument.rfind("--jobs=", 0) == 0 ||
                 argument.rfind("-j", 0) == 0) {
        std::string_view value;
        if (argument == "-j" || argument == "--jobs") {
          if (i + 1 == argc) return UsageError("option '" + std::string(argument) + "' needs a number");
          value = argv[++i];
        } else {
          // In "-j8" the second character is 'j' and the number starts at 2; in "--jobs=8" it is
          // '-' and the number starts at 7. "-j=8" leaves "=8", which ParseJobs refuses.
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
      // A flag of its own, because an empty argument is also a DIRECTORY: it gets "DIRECTORY is
      // empty" and not "missing DIRECTORY".
      have_directory = true;
    }
  }
  std::string names_error;
  const std::optional<mirelta::NameReader> names =
      mirelta::NameReader::Make(options.names, options.patterns, options.date_only, names_error);
  // Comes before the checks of the mode, so a bad name list or template is reported with --undo
  // and --list-names too.
  if (!names) return UsageError(names_error);
  if (options.list_names) {
    if (have_directory) return UsageError("--list-names takes no DIRECTORY");
    // Every scheme's example is read, whichever --names chose.
    const std::optional<mirelta::NameReader> all =
        mirelta::NameReader::Make({"all"}, {}, options.date_only, names_error);
    // The second Make gets only "all" and a --date-only value that the first has already accepted,
    // so its result is used without a test. The temporary platform lives until ListNames returns.
    ListNames(*mirelta::CreateSystemPlatform(), *all, options.offset);
    // Output is buffered, so a full disk or closed pipe may show only at the flush.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kExitSuccess : kExitFailure;
  }
  const bool undo = !options.undo.empty();
  // Any sign that the user chose how names are read. A list equal to the default counts as no
  // choice.
  const bool names_chosen = options.names != std::vector<std::string>{"quobrin"} || !options.patterns.empty() ||
                            options.date_only.has_value();
  if (undo) {
    if (have_directory) return UsageError("--undo takes no DIRECTORY: the journal names each photo");
    // These options decide which photos are stamped and with what, while an undo takes both from
    // the journal's records.
    if (options.dry_run || options.rewrite || options.offset.kind != mirelta::OffsetRule::Kind::kNone ||
        names_chosen) {
      return UsageError("--undo goes with --jobs and --journal only");
    }
  } else {
    if (!have_directory) return UsageError("missing DIRECTORY");
    if (options.directory.empty()) return UsageError("DIRECTORY is empty");
    if (options.dry_run && !options.journal.empty()) {
      return UsageError("a dry run writes no photo, so it has nothing to put into a journal");
    }
  }

  const std::unique_ptr<mirelta::Platform> platform = mirelta::CreateSystemPlatform();
  // The null pointer means no journal; it is replaced below once one is open.
  mirelta::ToolStamper::Options stamp_options{options.rewrite, options.offset, nullptr};
  // Opened once, before the stamper that writes it, which it outlives.
  std::unique_ptr<mirelta::JournalFile> journal;
  // The full path is taken before EnterStartDirectory below, so a relative FILE is meant from the
  // directory in which the program was started.
  if (!options.journal.empty()) {
    if (const std::optional<std::string> problem =
            OpenJournal(*platform, platform->FullPath(options.journal), journal)) {
      std::fprintf(stderr, "%s: %s\n", kProgram, problem->c_str());
      return kExitUsage;
    }
    stamp_options.journal = journal.get();
  }
  mirelta::JournalReading undo_journal;
  if (undo) {
    std::string text;
    std::string error;
    const std::unique_ptr<mirelta::JournalFile> file =
        platform->OpenJournal(platform->FullPath(options.undo), false, error);
    // A failed open is turned into a failed read, so that one message serves both.
    const mirelta::FileOutcome read = file ? file->Read(text) : mirelta::FileOutcome{error};
    if (!read.ok()) {
      std::fprintf(stderr, "%s: cannot read the journal '%s': %s\n", kProgram, options.undo.c_str(),
                   read.error.c_str());
      return kExitUsage;
    }
    undo_journal = mirelta::ReadJournal(text);
    if (!undo_journal.error.empty()) {
      std::fprintf(stderr, "%s: '%s' is not a journal of mirelta-cli: %s\n", kProgram, options.undo.c_str(),
                   undo_journal.error.c_str());
      return kExitUsage;
    }
    // Unlike for a journal to be written, this is no reason to stop: the whole records before the
    // cut are still undone.
    if (undo_journal.cut_short) {
      std::fprintf(stderr, "%s: the last record of '%s' was cut short before its photo was written; it is left out\n",
                   kProgram, options.undo.c_str());
    }
  } else if (const std::optional<std::string> reason = mirelta::cli::EnterStartDirectory(options.directory)) {
    std::fprintf(stderr, "%s: cannot enter directory '%s': %s\n", kProgram,
                 options.directory.c_str(), reason->c_str());
    return kExitUsage;
  }

  const std::string tool = mirelta::LocateMetadataTool(*platform);
  const std::string missing = mirelta::MissingMetadataToolMessage(*platform, tool);
  // Only a warning: the run goes on without the tool. A dry run never needs it and says nothing.
  if (!options.dry_run && !missing.empty()) std::fprintf(stderr, "%s: %s\n", kProgram, missing.c_str());
  const unsigned jobs = options.jobs == 0 ? mirelta::DefaultJobs(*platform) : options.jobs;
  mirelta::ToolStamper stamper(*platform, tool, jobs, stamp_options);
  std::optional<mirelta::cli::ProgressLine> progress;
  // The line is made only for runs that may write; otherwise progress stays empty and the host
  // gets a null pointer.
  if (!options.dry_run && mirelta::cli::TerminalHost::WantsProgressLine()) {
    progress.emplace(
        [&] {
          // Read afresh at each call through references. The stamper and the platform are declared
          // before progress and are therefore destroyed after it.
          return mirelta::cli::ProgressFigures{stamper.Stamped(), stamper.AlreadyDated(), stamper.Failed(),
                                               platform->CurrentDirectory()};
        },
        mirelta::cli::TerminalHost::StandardErrorColumns());
  }
  mirelta::cli::TerminalHost host(progress ? &*progress : nullptr);
  host.ShowToolMessages(options.tool_messages);
  mirelta::StampLister lister(options.rewrite, options.offset);
  // The cast gives both branches of the conditional one type, the base class; without it, the two
  // unrelated handler types would not compile.
  mirelta::PhotoHandler& handler =
      options.dry_run ? static_cast<mirelta::PhotoHandler&>(lister) : stamper;
  mirelta::WalkContext context{*platform, host, handler};
  context.names = *names;
  if (undo) {
    mirelta::UndoJournal(undo_journal.records, context, stamper);
  } else {
    // EnterStartDirectory has made DIRECTORY the current directory, so the walk starts at ".".
    mirelta::ProcessFolder(".", context);
  }

  // The summary goes to standard error like the status line, so the line has to be gone first.
  if (progress) progress->Clear();
  // Reset so that an EPIPE read below comes from this flush and not from an earlier call. If the
  // log had already failed, the flush is not tried and LogReaderGone decides.
  errno = 0;
  const bool log_written = !host.LogFailed() && std::fflush(stdout) == 0 && !std::ferror(stdout);
  // A reader that has had enough (`mirelta-cli -n DIR | head`) is no error
  // to report; a run still says what it wrote before the log was cut.
  const bool reader_gone = !log_written && (host.LogReaderGone() || errno == EPIPE);
  if (reader_gone && options.dry_run) return kExitFailure;
  const std::uint64_t directories = context.directories_with_photos;
  const std::uint64_t skipped = context.directories_skipped;
  std::string skipped_note;
  if (skipped > 0) {
    skipped_note = ", " + std::to_string(skipped) + " " +
                   Plural(skipped, "directory", "directories") + " skipped";
  }
  // %llu needs exactly unsigned long long, while std::uint64_t is unsigned long on some systems.
  const auto count = [](std::uint64_t n) { return static_cast<unsigned long long>(n); };
  // Files whose names give a date that no run writes, so that none goes
  // unnoticed.
  std::string passed_note;
  // The words "not stamped" are left out in a dry run, whose summary already says that nothing was
  // written.
  if (context.date_only_names > 0) {
    passed_note += ", " + std::to_string(context.date_only_names) + " date only" +
                    (options.dry_run ? "" : ", not stamped");
  }
  if (context.not_written_names > 0) {
    passed_note += ", " + std::to_string(context.not_written_names) + " not written (not JPEG)";
  }
  // The three summaries go to standard error, so standard output holds the log alone. A dry run
  // counts with the lister, the other two with the stamper.
  if (options.dry_run) {
    std::fprintf(stderr, "%s: %llu %s to stamp, %llu already dated%s, in %llu %s%s (dry run: nothing written)\n",
                 kProgram, count(lister.Found()), Plural(lister.Found(), "photo", "photos"),
                 count(lister.AlreadyDatedCount()), passed_note.c_str(), count(directories),
                 Plural(directories, "directory", "directories"), skipped_note.c_str());
  } else if (undo) {
    std::fprintf(stderr,
                 "%s: %llu %s put back as the journal had them, %llu already so, %llu changed since and left "
                 "as they are, %llu failed%s, in %llu %s\n",
                 kProgram, count(stamper.Stamped()), Plural(stamper.Stamped(), "photo", "photos"),
                 count(stamper.AlreadyDated()), count(stamper.LeftAlone()), count(stamper.Failed()),
                 skipped_note.c_str(), count(directories), Plural(directories, "directory", "directories"));
  } else {
    // With 12 stamped and 3 already dated in one directory: "mirelta-cli: 12 photos stamped, 3
    // already dated, 0 failed, in 1 directory".
    std::fprintf(stderr, "%s: %llu %s stamped, %llu already dated, %llu failed%s%s, in %llu %s\n", kProgram,
                 count(stamper.Stamped()), Plural(stamper.Stamped(), "photo", "photos"),
                 count(stamper.AlreadyDated()), count(stamper.Failed()), passed_note.c_str(), skipped_note.c_str(),
                 count(directories), Plural(directories, "directory", "directories"));
  }
  // Tested before the stop signal, so a run with both a broken log and a stop ends in 1.
  if (!log_written) {
    if (!reader_gone) std::fprintf(stderr, "%s: cannot write the progress log to standard output\n", kProgram);
    return kExitFailure;
  }
  // A stop outranks failed photos: SIGINT, number 2, gives 130 even if some photos failed.
  if (host.StopSignal() != 0) {
    std::fprintf(stderr, "%s: stopped by %s\n", kProgram, host.StopName().c_str());
    return 128 + host.StopSignal();
  }
  // Names that give only a date and files that are no JPEG are in the summary but do not change
  // the status. In a dry run the stamper is handed no photo, so only skipped directories count.
  return stamper.Failed() > 0 || stamper.LeftAlone() > 0 || skipped > 0 ? kExitFailure : kExitSuccess;
}
