#include "ui/core/main_form.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/folder_walk.h"
#include "engine/tool_stamper.h"
#include "engine/host.h"
#include "engine/log_messages.h"
#include "engine/metadata_tool.h"
#include "engine/photo_count.h"
#include "engine/platform.h"
#include "engine/stamp_lister.h"
#include "ui/core/error_box_text.h"
#include "ui/core/language_texts.h"
#include "ui/core/run_texts.h"
#include "ui/core/settings_file.h"
#include "ui/core/settings_location.h"
#include "ui/core/window_controls.h"

namespace mirelta::ui {

bool StopRequested = false;
TfrmHlavny* frmHlavny = nullptr;

namespace {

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
  ProgressDisplay(WindowControls& controls, int language, bool preview)
      : controls_(controls), language_(language), preview_(preview) {}

  void Show(const RunFigures& figures, std::uint64_t total, const std::string& directory) {
    const std::uint64_t done = figures.Photos();
    // A photo added to the tree after it was counted leaves no bar past
    // its end.
    if (done != done_ || total != total_) controls_.SetProgress(done, std::max(done, total));
    done_ = done;
    total_ = total;
    const std::string status = preview_ ? PreviewStatusLine(figures, directory, language_)
                                        : RunStatusLine(figures, directory, language_);
    if (status != status_) controls_.SetCaption(ControlId::lblStav, status);
    status_ = status;
  }

 private:
  WindowControls& controls_;
  int language_;
  bool preview_;
  std::uint64_t done_ = ~std::uint64_t{0};
  std::uint64_t total_ = 0;
  std::string status_;
};

unsigned WindowJobs() { return std::max(1U, std::thread::hardware_concurrency()); }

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
    if (close_after_run_ || !controls_.AskYesNo(CloseDuringRunQuestion(Language()))) return false;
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
        ControlId::chkNazvy, ControlId::btnNahlad}) {
    frmHlavny->controls_.SetEnabled(input, enabled);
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
  const std::unique_ptr<Platform> platform = CreateSystemPlatform();
  FormHost host(controls_);
  const int language = Language();
  const LogMessages& messages = language == kLanguageSlovak ? SlovakLogMessages() : EnglishLogMessages();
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

  // As many tools at once as the machine has processors; the log reads as
  // with one.
  ToolStamper stamper(*platform, tool, WindowJobs());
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
  ProgressDisplay progress(controls_, language, preview);
  progress.Show(figures(), total, {});
  host.before_events = [&] { progress.Show(figures(), total, platform->CurrentDirectory()); };
  ProcessFolder(directory, context);
  host.before_events = nullptr;

  const bool stopped = StopRequested;
  // A run that went to its end has done every photo there was, also where
  // the tree lost some since they were counted.
  progress.Show(figures(), stopped ? total : figures().Photos(), {});
  const RunEnd end = stopped ? RunEnd::kStopped : RunEnd::kFinished;
  controls_.AppendLogLine(preview ? PreviewSummaryLine(figures(), end, language)
                                  : RunSummaryLine(figures(), end, language));
  SetInputsEnabled(true);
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
  controls_.SetCaption(ControlId::lblPriebeh, texts.lblPriebeh);
  controls_.SetCaption(ControlId::btnZastav, texts.btnZastav);
  if (!controls_.IsChecked(button)) {
    // Checking the button runs its handler once more, from here, as a click
    // on it would; its errors reach this handler's caller.
    controls_.Check(button);
    (this->*handler)();
  }
  if (settings_file_) settings_file_->WriteInteger(kSettingsSection, kLanguageKey, language);
}

}  // namespace mirelta::ui
