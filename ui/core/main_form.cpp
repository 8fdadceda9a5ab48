#include "ui/core/main_form.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/log/host.h"
#include "engine/log/log_messages.h"
#include "engine/platform/platform.h"
#include "engine/undo/journal_undo.h"
#include "engine/walk/folder_walk.h"
#include "engine/walk/photo_count.h"
#include "engine/write/metadata_tool.h"
#include "engine/write/stamp_lister.h"
#include "engine/write/tool_stamper.h"
#include "ui/core/error_box_text.h"
#include "ui/core/journal_location.h"
#include "ui/core/language_texts.h"
#include "ui/core/run_journals.h"
#include "ui/core/run_texts.h"
#include "ui/core/settings_file.h"
#include "ui/core/settings_location.h"
#include "ui/core/window_controls.h"

namespace mirelta::ui {

bool StopRequested = false;
TfrmHlavny* frmHlavny = nullptr;

namespace {

/// The engine's log texts in the window's language.
const LogMessages& EngineTexts(int language) {
  return language == kLanguageSlovak ? SlovakLogMessages() : EnglishLogMessages();
}

/// The form's host of a walk: pending events go to the window, log lines to
/// the progress log, and the stop flag is the one the Stop button sets.
/// Before the window handles its events, `before_events` (where set) shows
/// how far the run is.
class FormHost : public WalkHost {
 public:
  explicit FormHost(WindowControls& controls) : controls_(controls) {}

  void ProcessPendingMessages() override {
    if (before_events) before_events();
    controls_.ProcessPendingEvents();
  }
  void AppendLogLine(const std::string& line) override { controls_.AppendLogLine(line); }
  bool StopRequested() const override { return ui::StopRequested; }

  std::function<void()> before_events;

 private:
  WindowControls& controls_;
};

/// Shows a run's progress on the bar and the status line, each only when it
/// has changed, so that the window redraws only what moved.
class ProgressDisplay {
 public:
  explicit ProgressDisplay(WindowControls& controls) : controls_(controls) {}

  void Show(std::uint64_t done, std::uint64_t total, const std::string& status) {
    // A photo added to the tree after it was counted leaves no bar past
    // its end.
    if (done != done_ || total != total_) controls_.SetProgress(done, std::max(done, total));
    done_ = done;
    total_ = total;
    if (status != status_) controls_.SetCaption(ControlId::lblStav, status);
    status_ = status;
  }

 private:
  WindowControls& controls_;
  std::uint64_t done_ = ~std::uint64_t{0};
  std::uint64_t total_ = 0;
  std::string status_;
};

/// Walks with `walk` while the bar and the status line show how far it is:
/// before it, each time it lets the window handle its events (with the
/// directory being worked on), and at its end, where a walk that went to its
/// end has done every photo there was, also where the tree lost some since
/// `total` were counted. `done` tells how many photos are done, `status` the
/// status line for a directory. Returns whether the walk was stopped.
bool WalkShowingProgress(WindowControls& controls, FormHost& host, const Platform& platform, std::uint64_t total,
                         const std::function<std::uint64_t()>& done,
                         const std::function<std::string(const std::string&)>& status,
                         const std::function<void()>& walk) {
  ProgressDisplay progress(controls);
  const auto show = [&](std::uint64_t of, const std::string& where) { progress.Show(done(), of, status(where)); };
  show(total, {});
  host.before_events = [&] { show(total, platform.CurrentDirectory()); };
  walk();
  host.before_events = nullptr;
  const bool stopped = StopRequested;
  show(stopped ? total : done(), {});
  return stopped;
}

bool IsDirectory(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(std::filesystem::u8path(path), error);
}

}  // namespace

/// Marks the form as running for the life of one walk; a close asked for
/// meanwhile happens once the walk has returned, also after an exception.
class TfrmHlavny::RunScope {
 public:
  explicit RunScope(TfrmHlavny& form) : form_(form) { form_.running_ = true; }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;
  ~RunScope() {
    form_.running_ = false;
    if (form_.close_after_run_) form_.controls_.CloseWindow();
  }

 private:
  TfrmHlavny& form_;
};

TfrmHlavny::TfrmHlavny(WindowControls& controls, std::string start_directory)
    : controls_(controls), start_directory_(std::move(start_directory)) {
  frmHlavny = this;
}

TfrmHlavny::~TfrmHlavny() {
  if (frmHlavny == this) frmHlavny = nullptr;
}

void TfrmHlavny::Guarded(void (TfrmHlavny::*handler)()) {
  try {
    (this->*handler)();
  } catch (const SettingsWriteError&) {
    const std::string text = CurrentExceptionText();
    if (settings_errors_shown_.insert(text).second) controls_.ShowErrorBox(text);
  } catch (...) {
    controls_.ShowErrorBox(CurrentExceptionText());
  }
}

void TfrmHlavny::WindowCreated() { Guarded(&TfrmHlavny::FormCreate); }

void TfrmHlavny::ControlClicked(ControlId control) {
  switch (control) {
    case ControlId::btnStart:
      return Guarded(&TfrmHlavny::btnStartClick);
    case ControlId::btnZastav:
      return Guarded(&TfrmHlavny::btnZastavClick);
    case ControlId::btnNahlad:
      return Guarded(&TfrmHlavny::btnNahladClick);
    case ControlId::btnVratit:
      return Guarded(&TfrmHlavny::btnVratitClick);
    case ControlId::rbEn:
      return Guarded(&TfrmHlavny::rbEnClick);
    case ControlId::rbSk:
      return Guarded(&TfrmHlavny::rbSkClick);
    case ControlId::chkNazvy:
      return Guarded(&TfrmHlavny::chkNazvyClick);
    default:
      return;
  }
}

bool TfrmHlavny::CloseRequested() {
  if (running_) {
    // Asked once: the run is stopping already after a Yes.
    if (close_after_run_ || !AskYesNo(CloseDuringRunQuestion(Language()))) return false;
    StopRequested = true;
    close_after_run_ = true;
  }
  // A failing save does not keep the window open: the user must always be
  // able to end the program.
  Guarded(&TfrmHlavny::FormClose);
  return !running_;
}

void SetInputsEnabled(bool enabled) {
  if (frmHlavny == nullptr) return;
  for (const ControlId input :
       {ControlId::rbEn, ControlId::rbSk, ControlId::dcbDisk, ControlId::dlbPriecinok, ControlId::btnStart,
        ControlId::chkNazvy, ControlId::btnNahlad, ControlId::btnVratit}) {
    // Undo only where there is a run to undo.
    frmHlavny->controls_.SetEnabled(input, enabled && (input != ControlId::btnVratit || frmHlavny->undo_));
  }
}

void TfrmHlavny::btnStartClick() { Run(false); }

void TfrmHlavny::btnNahladClick() { Run(true); }

void TfrmHlavny::Run(bool preview) {
  controls_.ClearLog();
  const RunScope run(*this);
  SetInputsEnabled(false);
  StopRequested = false;
  const std::string directory = controls_.Directory();
  const int language = Language();
  const LogMessages& messages = EngineTexts(language);
  const std::unique_ptr<Platform> platform = CreateSystemPlatform(messages);
  FormHost host(controls_);
  const std::string tool = LocateMetadataTool(*platform);
  const std::string missing = MissingMetadataToolMessage(*platform, tool, messages);
  // A preview runs no tool.
  if (!preview && !missing.empty()) controls_.AppendLogLine(missing);
  // Quobrin's names alone, or every scheme, for the count, the preview and
  // the run alike; date-only names are counted, not stamped.
  NameReader names;
  if (controls_.IsChecked(ControlId::chkNazvy)) {
    std::string unused;
    names = *NameReader::Make({"all"}, {}, std::nullopt, unused);
  }

  // The photos are counted by their names first, with the bar busy; Stop
  // works meanwhile as during the run.
  controls_.ShowProgressBusy();
  controls_.SetCaption(ControlId::lblStav, CountingText(language));
  const std::uint64_t total = CountPhotos(directory, *platform, host, names);

  // A run that writes notes each photo's dates in a journal of its own
  // before the tool writes it, so that Undo can put them back; a preview
  // writes nothing. The journal's file is opened once, and outlives the
  // stamper that writes it.
  std::unique_ptr<RunJournal> journal;
  std::unique_ptr<JournalFile> journal_file;
  ToolStamper::Options options;
  if (!preview) {
    std::string reason;
    journal = RunJournals(JournalsDirectoryPath(), messages).Begin(directory, reason);
    if (journal) journal_file = platform->OpenJournal(journal->Path(), true, reason);
    if (journal_file) {
      options.journal = journal_file.get();
    } else {
      // Begun, but not to be written: it goes, with nothing to undo.
      if (journal) journal->End(0);
      journal.reset();
      controls_.AppendLogLine(NoJournalLine(reason, language));
    }
  }
  // As many tools at once as the machine has processors; the log reads as
  // with one.
  ToolStamper stamper(*platform, tool, DefaultJobs(*platform), options);
  // The preview's photos are those a run would stamp, and those dated.
  StampLister lister(false, {});
  WalkContext context{*platform, host, preview ? static_cast<PhotoHandler&>(lister) : stamper, messages};
  context.names = names;
  const auto figures = [&] {
    if (preview) {
      return RunFigures{lister.Found(), lister.AlreadyDatedCount(), 0, context.directories_with_photos,
                        context.directories_skipped, context.date_only_names, context.not_written_names};
    }
    return RunFigures{stamper.Stamped(), stamper.AlreadyDated(), stamper.Failed(), context.directories_with_photos,
                      context.directories_skipped, context.date_only_names, context.not_written_names};
  };
  const bool stopped = WalkShowingProgress(
      controls_, host, *platform, total, [&] { return figures().Photos(); },
      [&](const std::string& where) {
        return preview ? PreviewStatusLine(figures(), where, language) : RunStatusLine(figures(), where, language);
      },
      [&] { ProcessFolder(directory, context); });
  if (journal) journal->End(stamper.Stamped());
  const RunEnd end = stopped ? RunEnd::kStopped : RunEnd::kFinished;
  controls_.AppendLogLine(preview ? PreviewSummaryLine(figures(), end, language)
                                  : RunSummaryLine(figures(), end, language));
  if (!preview) undo_ = RunJournals(JournalsDirectoryPath()).Last();
  SetInputsEnabled(true);
}

void TfrmHlavny::btnVratitClick() {
  const int language = Language();
  const LogMessages& messages = EngineTexts(language);
  const RunJournals journals(JournalsDirectoryPath(), messages);
  // Looked for again: another window may have run or undone since.
  undo_ = journals.Last();
  if (!undo_) {
    controls_.SetEnabled(ControlId::btnVratit, false);
    return;
  }
  if (!AskYesNo(UndoQuestion(LocalMinute(undo_->began), undo_->directory, undo_->photos, undo_->ended, language))) {
    return;
  }
  controls_.ClearLog();
  const RunScope run(*this);
  SetInputsEnabled(false);
  StopRequested = false;
  std::vector<JournalRecord> records;
  std::string problem;
  // Taken before any photo is written: a journal is never undone twice, also
  // where this undo is stopped or cut off.
  if (!journals.Take(*undo_, records, problem)) {
    controls_.AppendLogLine(UndoNotTakenLine(problem, language));
  } else {
    const std::unique_ptr<Platform> platform = CreateSystemPlatform(messages);
    FormHost host(controls_);
    const std::string tool = LocateMetadataTool(*platform);
    const std::string missing = MissingMetadataToolMessage(*platform, tool, messages);
    if (!missing.empty()) controls_.AppendLogLine(missing);
    // The same undo as mirelta-cli's, with as many tools as a run.
    ToolStamper stamper(*platform, tool, DefaultJobs(*platform));
    WalkContext context{*platform, host, stamper, messages};
    const auto figures = [&] {
      return UndoFigures{stamper.Stamped(), stamper.AlreadyDated(),          stamper.LeftAlone(),
                         stamper.Failed(),  context.directories_with_photos, context.directories_skipped};
    };
    const bool stopped = WalkShowingProgress(
        controls_, host, *platform, records.size(), [&] { return figures().Photos(); },
        [&](const std::string& where) { return UndoStatusLine(figures(), where, language); },
        [&] { UndoJournal(records, context, stamper, &undo_->directory); });
    controls_.AppendLogLine(UndoSummaryLine(figures(), stopped ? RunEnd::kStopped : RunEnd::kFinished, language));
  }
  undo_ = journals.Last();
  SetInputsEnabled(true);
}

bool TfrmHlavny::AskYesNo(const std::string& question) {
  const LanguageTexts& texts = TextsForLanguage(Language());
  return controls_.AskYesNo(question, texts.questionYes, texts.questionNo);
}

int TfrmHlavny::Language() const {
  return controls_.IsChecked(ControlId::rbSk) ? kLanguageSlovak : kLanguageEnglish;
}

void TfrmHlavny::btnZastavClick() { StopRequested = true; }

void TfrmHlavny::chkNazvyClick() {
  if (settings_file_) settings_file_->WriteInteger(kSettingsSection, kNamesKey, controls_.IsChecked(ControlId::chkNazvy));
}

void TfrmHlavny::FormCreate() {
  settings_file_ = std::make_unique<SettingsFile>(SettingsFilePath());
  if (settings_file_->ReadInteger(kSettingsSection, kLanguageKey, kLanguageEnglish) == kLanguageSlovak) {
    rbSkClick();
  } else {
    rbEnClick();
  }
  // The size the window had when it last closed, where it was other than
  // the smallest.
  const int width = settings_file_->ReadInteger(kSettingsSection, kWidthKey, 0);
  const int height = settings_file_->ReadInteger(kSettingsSection, kHeightKey, 0);
  if (width > 0 || height > 0) {
    controls_.SetClientSize(std::clamp(width, kClientWidth, kLargestClientSize),
                            std::clamp(height, kClientHeight, kLargestClientSize));
  }
  if (IsDirectory(start_directory_)) {
    controls_.SetDirectory(start_directory_);
  } else {
    const std::string directory =
        SavedDirectory(settings_file_->ReadString(kSettingsSection, kDirectoryKey, DefaultDirectory()));
    if (IsDirectory(directory)) controls_.SetDirectory(directory);
  }
  controls_.SetDriveOf(controls_.Directory());
  // Unchecked unless the user checked it.
  if (settings_file_->ReadInteger(kSettingsSection, kNamesKey, 0) == 1) controls_.SetChecked(ControlId::chkNazvy, true);
  // Undo is offered where an earlier run, of this window or another, can be
  // undone.
  undo_ = RunJournals(JournalsDirectoryPath()).Last();
  controls_.SetEnabled(ControlId::btnVratit, undo_.has_value());
}

void TfrmHlavny::FormClose() {
  // Released whether or not the write succeeds, so that a failing write
  // cannot keep the window from closing and no later close can reach it.
  const std::unique_ptr<SettingsFile> settings = std::move(settings_file_);
  if (!settings) return;
  settings->WriteString(kSettingsSection, kDirectoryKey, StoredDirectory(controls_.Directory()));
  const int width = controls_.ClientWidth();
  const int height = controls_.ClientHeight();
  if (width != kClientWidth || height != kClientHeight ||
      settings->ReadInteger(kSettingsSection, kWidthKey, 0) > 0 ||
      settings->ReadInteger(kSettingsSection, kHeightKey, 0) > 0) {
    settings->WriteInteger(kSettingsSection, kWidthKey, width);
    settings->WriteInteger(kSettingsSection, kHeightKey, height);
  }
  settings->Free();
}

void TfrmHlavny::rbEnClick() {
  ApplyLanguage(EnglishTexts(), ControlId::rbEn, kLanguageEnglish, &TfrmHlavny::rbEnClick);
}

void TfrmHlavny::rbSkClick() {
  ApplyLanguage(SlovakTexts(), ControlId::rbSk, kLanguageSlovak, &TfrmHlavny::rbSkClick);
}

void TfrmHlavny::ApplyLanguage(const LanguageTexts& texts, ControlId button, int language,
                               void (TfrmHlavny::*handler)()) {
  controls_.SetCaption(ControlId::lblPopis, texts.lblPopis);
  controls_.SetCaption(ControlId::lblVarovanie, texts.lblVarovanie);
  controls_.SetCaption(ControlId::lblPriecinok, texts.lblPriecinok);
  controls_.SetCaption(ControlId::chkNazvy, texts.chkNazvy);
  controls_.SetCaption(ControlId::btnStart, texts.btnStart);
  controls_.SetCaption(ControlId::btnNahlad, texts.btnNahlad);
  controls_.SetCaption(ControlId::btnVratit, texts.btnVratit);
  controls_.SetCaption(ControlId::lblPriebeh, texts.lblPriebeh);
  controls_.SetCaption(ControlId::btnZastav, texts.btnZastav);
  // The names that a screen reader speaks follow the language too.
  for (const ControlRow& row : ControlTable()) {
    if (row.naming.source == NameSource::kCaption) continue;
    const AccessibleText text = AccessibleTextOf(row.id, texts);
    controls_.SetAccessibleName(row.id, text.name, text.description);
  }
  if (!controls_.IsChecked(button)) {
    // Checking the button runs its handler once more, from here, as a click
    // on it would; its errors reach this handler's caller.
    controls_.Check(button);
    (this->*handler)();
  }
  if (settings_file_) settings_file_->WriteInteger(kSettingsSection, kLanguageKey, language);
}

}  // namespace mirelta::ui
