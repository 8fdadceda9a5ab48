#pragma once

#include <cstdint>
#include <string>

namespace mirelta::ui {

/// The figures of a run, as the terminal program counts them.
struct RunFigures {
  std::uint64_t stamped = 0;        ///< photos written
  std::uint64_t already_dated = 0;  ///< photos that held their dates already
  std::uint64_t failed = 0;         ///< photos left as they were
  std::uint64_t directories = 0;    ///< directories with photos
  std::uint64_t skipped = 0;        ///< directories that could not be entered or listed
  std::uint64_t date_only = 0;      ///< names that give the day alone: passed over
  std::uint64_t not_written = 0;    ///< dated names of files other than JPEG: passed over

  std::uint64_t Photos() const { return stamped + already_dated + failed; }
};

/// How a run ended.
enum class RunEnd {
  kFinished,  ///< the walk reached the end of the tree
  kStopped,   ///< the user stopped it
};

/// The progress log's last line of a run, in the language of the stored
/// code (Slovak for kLanguageSlovak, English otherwise): the figures; after
/// a stop, that the run was stopped; over a tree without any photo to stamp,
/// that there was none.
std::string RunSummaryLine(const RunFigures& figures, RunEnd end, int language);

/// The last line of a preview: the photos a run would stamp (`stamped`),
/// those dated already and the directories, and that nothing was written;
/// after a stop, that the preview was stopped.
std::string PreviewSummaryLine(const RunFigures& figures, RunEnd end, int language);

/// The status line of a preview: the photos to stamp and those dated, and
/// the directory being looked at.
std::string PreviewStatusLine(const RunFigures& figures, const std::string& directory, int language);

/// The status line under the progress bar: the running figures and the
/// directory being worked on (empty for none), in the stored language.
std::string RunStatusLine(const RunFigures& figures, const std::string& directory, int language);

/// The question when the window is closed during a run.
std::string CloseDuringRunQuestion(int language);

/// The status line while the photos are being counted.
std::string CountingText(int language);

/// The figures of an undo, as mirelta-cli --undo counts them.
struct UndoFigures {
  std::uint64_t put_back = 0;       ///< photos given back the dates their journal had
  std::uint64_t already_so = 0;     ///< photos that held those dates already
  std::uint64_t changed_since = 0;  ///< photos changed since the run, left as they are
  std::uint64_t failed = 0;         ///< photos left as they were
  std::uint64_t directories = 0;    ///< directories with photos
  std::uint64_t skipped = 0;        ///< directories that could not be entered

  std::uint64_t Photos() const { return put_back + already_so + changed_since + failed; }
};

/// The question before an undo: the run's start `when` ("YYYY-MM-DD HH:MM"
/// on the local clock), its directory and how many photos it wrote; for a
/// run that was cut off (`ended` false), how many its journal noted.
std::string UndoQuestion(const std::string& when, const std::string& directory, std::uint64_t photos, bool ended,
                         int language);

/// The log's last line of an undo: its figures; after a stop, that it was
/// stopped.
std::string UndoSummaryLine(const UndoFigures& figures, RunEnd end, int language);

/// The status line of an undo: its running figures and the directory.
std::string UndoStatusLine(const UndoFigures& figures, const std::string& directory, int language);

/// The log's line where a run can keep no journal: it cannot be undone,
/// and `reason` says why.
std::string NoJournalLine(const std::string& reason, int language);

/// The log's line where the run offered for undo can no longer be taken.
std::string UndoNotTakenLine(const std::string& reason, int language);

/// The Slovak form of a noun after the number `count`: `one` for 1, `few`
/// for 2 to 4, `many` for 0 and 5 or more.
const char* SlovakForm(std::uint64_t count, const char* one, const char* few, const char* many);

}  // namespace mirelta::ui
