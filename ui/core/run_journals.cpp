#include "ui/core/run_journals.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <system_error>
#include <utility>

#include "engine/log/log_messages.h"
#include "engine/platform/platform.h"
#include "ui/core/file_replace.h"
#include "ui/core/journal_location.h"

namespace mirelta::ui {

namespace {

namespace fs = std::filesystem;

constexpr char kJournalEnding[] = ".csv";
constexpr char kRunEnding[] = ".run";
constexpr char kUndoneEnding[] = ".undone.csv";
/// "YYYYMMDD-HHMMSS-UUUUUU-", then the process's number.
constexpr std::size_t kStemTimeSize = 23;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

/// The year, month and day of a day counted from 1970-01-01, on the
/// proleptic Gregorian calendar (H. Hinnant's civil_from_days).
void CivilFromDays(std::int64_t days, int& year, int& month, int& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
}

/// The days from 1970-01-01 to a day of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(int year, int month, int day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

/// The stem of a run that begins at `microseconds` after 1970 (UTC) in the
/// process `process`, with `attempt` after it where an earlier one was
/// taken.
std::string StemAt(std::int64_t microseconds, std::uint64_t process, int attempt) {
  const std::int64_t seconds = microseconds / 1000000;
  const std::int64_t days = seconds / 86400;
  const std::int64_t second_of_day = seconds % 86400;
  int year = 0;
  int month = 0;
  int day = 0;
  CivilFromDays(days, year, month, day);
  char text[80];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d-%06d-%llu", year, month, day,
                static_cast<int>(second_of_day / 3600), static_cast<int>(second_of_day / 60 % 60),
                static_cast<int>(second_of_day % 60), static_cast<int>(microseconds % 1000000),
                static_cast<unsigned long long>(process));
  std::string stem = text;
  if (attempt > 0) stem += "-" + std::to_string(attempt);
  return stem;
}

/// The moment a stem gives, in seconds after 1970 (UTC); nothing where the
/// name is no stem that Begin makes.
std::optional<std::int64_t> StemMoment(const std::string& stem) {
  if (stem.size() <= kStemTimeSize) return std::nullopt;
  for (std::size_t i = 0; i < stem.size(); ++i) {
    const bool dash = i == 8 || i == 15 || i == 22;
    if (i < kStemTimeSize ? dash != (stem[i] == '-') || (!dash && !IsDigit(stem[i]))
                          : !IsDigit(stem[i]) && stem[i] != '-') {
      return std::nullopt;
    }
  }
  const auto number = [&](std::size_t at, std::size_t size) { return std::stoi(stem.substr(at, size)); };
  const int month = number(4, 2);
  const int day = number(6, 2);
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  return DaysFromCivil(number(0, 4), month, day) * 86400 + number(9, 2) * 3600 + number(11, 2) * 60 + number(13, 2);
}

bool EndsWith(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

/// The stem of one of the files a run has here, with its kind; nothing for
/// any other name.
std::optional<std::string> StemOf(const std::string& name) {
  for (const char* ending : {kUndoneEnding, kJournalEnding, kRunEnding}) {
    if (!EndsWith(name, ending)) continue;
    std::string stem = name.substr(0, name.size() - std::char_traits<char>::length(ending));
    if (StemMoment(stem)) return stem;
    return std::nullopt;
  }
  return std::nullopt;
}

/// The journals' directory entered for as long as this lives; the platform
/// names the files there by their bare names.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& directory) : directory_(directory), platform_(CreateSystemPlatform()) {
    entered_ = !directory.empty() && platform_->EnterDirectory(directory.u8string()).entered;
  }
  ~InDirectory() {
    if (entered_) platform_->LeaveDirectory();
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

  bool Entered() const { return entered_; }
  Platform& platform() { return *platform_; }

  /// The stems of the runs that have files here, newest first.
  std::vector<std::string> Stems() {
    std::set<std::string> stems;
    std::string error;
    if (const std::unique_ptr<DirectoryListing> listing = platform_->ListCurrentDirectory(error)) {
      while (listing->Next()) {
        if (std::optional<std::string> stem = StemOf(listing->Name())) stems.insert(std::move(*stem));
      }
    }
    return {stems.rbegin(), stems.rend()};
  }

  /// Reads the file `name` where it can be this user's runs' alone.
  OwnFileReading ReadOwn(const std::string& name, std::string& contents) {
    return ReadOwnFile(directory_ / fs::u8path(name), &contents);
  }

  /// Whether a live run holds the file `name`.
  bool Held(const std::string& name) {
    return ReadOwnFile(directory_ / fs::u8path(name), nullptr) == OwnFileReading::kHeld;
  }

 private:
  fs::path directory_;
  std::unique_ptr<Platform> platform_;
  bool entered_ = false;
};

/// The run's file `STEM.run`: the number of photos written (an empty line
/// until the run ends), then the directory.
std::string RunFileContents(const std::string& directory, std::optional<std::uint64_t> photos) {
  return (photos ? std::to_string(*photos) : std::string()) + "\n" + directory;
}

}  // namespace

RunJournal::RunJournal(fs::path directory, std::string stem, std::string run_directory, std::unique_ptr<HeldFile> held)
    : directory_(std::move(directory)),
      stem_(std::move(stem)),
      run_directory_(std::move(run_directory)),
      held_(std::move(held)) {}

RunJournal::~RunJournal() = default;

std::string RunJournal::Path() const { return (directory_ / fs::u8path(stem_ + kJournalEnding)).u8string(); }

void RunJournal::End(std::uint64_t photos_written) {
  const fs::path run_file = directory_ / fs::u8path(stem_ + kRunEnding);
  std::error_code error;
  if (photos_written == 0) {
    fs::remove(directory_ / fs::u8path(stem_ + kJournalEnding), error);
    fs::remove(run_file, error);
  } else {
    ReplaceFileContents(run_file, RunFileContents(run_directory_, photos_written));
  }
  held_.reset();
}

RunJournals::RunJournals(fs::path directory, const LogMessages& messages)
    : directory_(std::move(directory)), messages_(messages) {}

std::unique_ptr<RunJournal> RunJournals::Begin(const std::string& run_directory, std::string& error) {
  error = PrepareJournalsDirectory(directory_, messages_);
  if (!error.empty()) return nullptr;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  std::string stem;
  std::unique_ptr<HeldFile> held;
  // Two windows never share a name: it holds the process's number, and the
  // journal is made only where no file has its name.
  for (int attempt = 0; !held && attempt < 100; ++attempt) {
    stem = StemAt(now, ProcessNumber(), attempt);
    bool exists = false;
    held = CreateHeldFile(directory_ / fs::u8path(stem + kJournalEnding), JournalHeader(), error, exists);
    if (!held && !exists) return nullptr;
  }
  if (!held) return nullptr;
  bool exists = false;
  if (!CreateHeldFile(directory_ / fs::u8path(stem + kRunEnding), RunFileContents(run_directory, std::nullopt),
                      error, exists)) {
    std::error_code ignored;
    fs::remove(directory_ / fs::u8path(stem + kJournalEnding), ignored);
    return nullptr;
  }
  error.clear();

  InDirectory in(directory_);
  if (in.Entered()) {
    const std::vector<std::string> stems = in.Stems();
    for (std::size_t i = kKeptRunJournals; i < stems.size(); ++i) {
      if (in.Held(stems[i] + kJournalEnding)) continue;
      for (const char* ending : {kJournalEnding, kRunEnding, kUndoneEnding}) in.platform().RemoveFile(stems[i] + ending);
    }
  }
  return std::make_unique<RunJournal>(directory_, stem, run_directory, std::move(held));
}

std::optional<RunJournalInfo> RunJournals::Last() const {
  std::error_code error;
  if (directory_.empty() || !fs::exists(directory_, error) || !PrepareJournalsDirectory(directory_).empty()) {
    return std::nullopt;
  }
  InDirectory in(directory_);
  if (!in.Entered()) return std::nullopt;
  for (const std::string& stem : in.Stems()) {
    std::string text;
    if (in.ReadOwn(stem + kJournalEnding, text) != OwnFileReading::kRead) continue;
    const JournalReading journal = ReadJournal(text);
    if (!journal.error.empty() || journal.records.empty()) continue;
    std::string run;
    if (in.ReadOwn(stem + kRunEnding, run) != OwnFileReading::kRead) continue;
    const std::size_t line_end = run.find('\n');
    if (line_end == std::string::npos) continue;
    RunJournalInfo info;
    info.stem = stem;
    info.began = *StemMoment(stem);
    info.directory = run.substr(line_end + 1);
    const std::string count = run.substr(0, line_end);
    info.ended = !count.empty() && std::all_of(count.begin(), count.end(), IsDigit) && count.size() < 20;
    info.photos = info.ended ? std::stoull(count) : journal.records.size();
    return info;
  }
  return std::nullopt;
}

bool RunJournals::Take(const RunJournalInfo& run, std::vector<JournalRecord>& records, std::string& error) const {
  InDirectory in(directory_);
  if (!in.Entered()) {
    error = Filled(messages_.journals_cannot_enter, {directory_.u8string()});
    return false;
  }
  // The rename is the claim: of two windows that undo the same run, one
  // renames it, and the other finds it gone.
  const std::string undone = run.stem + kUndoneEnding;
  if (const FileOutcome renamed = in.platform().RenameFile(run.stem + kJournalEnding, undone); !renamed.ok()) {
    error = Filled(messages_.journal_gone, {renamed.error});
    return false;
  }
  std::string text;
  if (in.ReadOwn(undone, text) != OwnFileReading::kRead) {
    error = messages_.journal_unreadable;
    return false;
  }
  JournalReading journal = ReadJournal(text, messages_);
  if (!journal.error.empty()) {
    error = Filled(messages_.journal_damaged, {journal.error});
    return false;
  }
  records = std::move(journal.records);
  return true;
}

}  // namespace mirelta::ui
