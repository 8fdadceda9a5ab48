#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/journal/journal.h"

namespace mirelta {
class HeldFile;
}

namespace mirelta::ui {

/// How many runs' journals the window keeps: the oldest go beyond these.
inline constexpr std::size_t kKeptRunJournals = 20;

/// A run of the window whose journal can be undone.
struct RunJournalInfo {
  /// The name its files share, which sorts by the time the run began:
  /// "YYYYMMDD-HHMMSS-UUUUUU-PID" of its start on the UTC clock.
  std::string stem;
  /// When it began, in seconds after 1970-01-01 00:00:00 UTC.
  std::int64_t began = 0;
  /// The directory it walked, as the directory list had it.
  std::string directory;
  /// How many photos it wrote; for a run that was cut off before its end,
  /// how many its journal holds records of.
  std::uint64_t photos = 0;
  /// Whether the run went to its end (or was stopped): else it was cut off.
  bool ended = false;
};

/// The journal of one window run while it goes, held so that no other
/// window takes it for a run that has ended.
class RunJournal {
 public:
  RunJournal(std::filesystem::path directory, std::string stem, std::string run_directory,
             std::unique_ptr<HeldFile> held);
  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  /// The journal's full path (UTF-8), for ToolStamper::Options::journal.
  std::string Path() const;

  /// Ends it after the run: where the run wrote photos, their number is
  /// kept beside the journal; where it wrote none, both files go, as there
  /// is nothing to undo. Then lets go of it.
  void End(std::uint64_t photos_written);

 private:
  std::filesystem::path directory_;
  std::string stem_;
  std::string run_directory_;
  std::unique_ptr<HeldFile> held_;
};

/// The journals of the window's runs, in one directory of their own (see
/// journal_location.h). Each run has two files there, for its owner alone:
/// `STEM.csv`, its journal as mirelta-cli writes and undoes one, and
/// `STEM.run`, whose first line is the number of photos it wrote (empty
/// until the run ends) and whose rest is the directory it walked. An undone
/// journal is renamed `STEM.undone.csv` before its undo begins, so that it
/// is never undone twice.
///
/// A file is read only where it can be of this user's runs alone
/// (ReadOwnFile): no link, a regular file of the user's own, open to no one
/// else, with one name. A run that still goes, in
/// another window, holds its journal, which is not offered.
class RunJournals {
 public:
  /// The journals in `directory`; JournalsDirectoryPath() for the user's.
  /// Its errors are in the texts of `messages`, which must outlive it.
  explicit RunJournals(std::filesystem::path directory, const LogMessages& messages = EnglishLogMessages());

  /// Begins the journal of a run of `run_directory`, with the header, and
  /// removes the oldest runs' files beyond kKeptRunJournals (none that a
  /// live run holds). Null where none can be kept, with `error` saying why.
  std::unique_ptr<RunJournal> Begin(const std::string& run_directory, std::string& error);

  /// The newest run whose journal can be undone: not undone yet, not held
  /// by a live run, and with records; nothing where there is none.
  std::optional<RunJournalInfo> Last() const;

  /// Takes the journal of `run` for its undo: renames it as undone, then
  /// reads its records. False where it is no longer there to take (undone
  /// meanwhile, in another window), or cannot be read, with `error` set.
  bool Take(const RunJournalInfo& run, std::vector<JournalRecord>& records, std::string& error) const;

 private:
  std::filesystem::path directory_;
  const LogMessages& messages_;
};

}  // namespace mirelta::ui
