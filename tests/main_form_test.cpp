// The form's sequences without a window: start-up with the saved settings,
// the language handlers, a run with the fake tool (which lies beside this
// test program, where the form looks for exiv2 first), Stop, closing, and
// the errors that reach the error box.

#include "engine/platform/platform.h"
#include "engine/write/tool_stamper.h"
#include "ui/core/main_form.h"

#include <gtest/gtest.h>

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/fake_tool_log.h"
#include "support/held_tool_runs.h"
#include "support/photo_names.h"
#include "support/recording_controls.h"
#include "support/scoped_environment.h"
#include "support/scoped_temp_dir.h"
#include "ui/core/journal_location.h"
#include "ui/core/language_texts.h"

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using testing::PhotoName;
using testing::ReadFakeToolLog;
using testing::ReadFile;
using testing::RecordingControls;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;
using ui::ControlId;

// The controls that are locked while a run, a preview or an undo is at work. The order matters,
// because the recorded disable and enable calls are compared with it one by one. btnZastav is not
// among them, as Stop has to work during a run, and btnVratit comes last, so its state is the
// final call a run leaves behind.
const ControlId kInputs[] = {ControlId::rbEn,         ControlId::rbSk,     ControlId::dcbDisk,
                             ControlId::dlbPriecinok, ControlId::btnStart, ControlId::chkNazvy,
                             ControlId::btnNahlad,    ControlId::btnVratit};

/// The captions that follow the language, in the order the handlers set them.
const ControlId kLanguageControls[] = {ControlId::lblPopis,  ControlId::lblVarovanie, ControlId::lblPriecinok,
                                       ControlId::chkNazvy,  ControlId::btnStart,     ControlId::btnNahlad,
                                       ControlId::btnVratit, ControlId::lblPriebeh,
                                       ControlId::btnZastav};

/// The calls that do `what` to each of `controls` in turn, as RecordingControls writes them.
template <std::size_t N>
std::vector<std::string> Calls(const char* what, const ControlId (&controls)[N]) {
  // The size N is deduced from the array, so a control added to kInputs or kLanguageControls
  // enters the expected calls without a change here. Calls("disable", kInputs) begins with
  // "disable rbEn" and ends with "disable btnVratit".
  std::vector<std::string> calls;
  for (const ControlId control : controls) calls.push_back(std::string(what) + " " + ui::RowOf(control).name);
  return calls;
}

// The calls of one pass of a language handler. A test that expects the handler to run twice joins
// this list twice.
std::vector<std::string> CaptionCalls() { return Calls("caption", kLanguageControls); }

/// FormCreate's last call where no earlier run can be undone.
constexpr char kNothingToUndo[] = "disable btnVratit";

// T is deduced from the first argument alone when the second is a braced list, which is why
// callers can mix std::string values and plain literals in those braces. The first vector is taken
// by value, so the caller's list is not changed.
template <typename T>
std::vector<T> Joined(std::vector<T> first, const std::vector<T>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

/// The six texts of one language are shown, and its radio button is the checked one.
void ExpectLanguage(const RecordingControls& controls, bool slovak) {
  // Reading with at() makes a caption that was never set fail the test by an exception; it cannot
  // pass as an empty text.
  const LanguageTexts& texts = slovak ? SlovakTexts() : EnglishTexts();
  EXPECT_EQ(controls.captions.at(ControlId::lblPopis), texts.lblPopis);
  EXPECT_EQ(controls.captions.at(ControlId::lblVarovanie), texts.lblVarovanie);
  EXPECT_EQ(controls.captions.at(ControlId::lblPriecinok), texts.lblPriecinok);
  EXPECT_EQ(controls.captions.at(ControlId::chkNazvy), texts.chkNazvy);
  EXPECT_EQ(controls.captions.at(ControlId::btnStart), texts.btnStart);
  EXPECT_EQ(controls.captions.at(ControlId::lblPriebeh), texts.lblPriebeh);
  EXPECT_EQ(controls.captions.at(ControlId::btnZastav), texts.btnZastav);
  EXPECT_EQ(controls.captions.at(ControlId::btnNahlad), texts.btnNahlad);
  EXPECT_EQ(controls.captions.at(ControlId::btnVratit), texts.btnVratit);
  // The checked button is state of the controls, not of the form: it changes when the form checks
  // a button at start-up, or when a test sets it before it reports a click.
  EXPECT_EQ(controls.checked, slovak ? ControlId::rbSk : ControlId::rbEn);
}

/// How many tools a run of the window has at once.
/// How many tools the window runs at once.
std::size_t Processors() { return DefaultJobs(*CreateSystemPlatform()); }

/// The photos of `directory` in the order the system lists them, which is
/// the walk's.
std::vector<std::string> ListedPhotos(const fs::path& directory) {
  // The names stay unsorted, since sorting would lose the very order the log is compared with.
  // Only the directory's own entries are listed, not those of its subdirectories, and an entry
  // without the extension .jpg is passed over.
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    if (entry.path().extension() == ".jpg") names.push_back(entry.path().filename().string());
  }
  return names;
}

/// The summary of a run stopped after `stamped` photos of one directory.
std::string StoppedLine(std::size_t stamped) {
  // Only the number of photos varies here: 1 gives "1 photo stamped", 0 and 2 give "0 photos" and
  // "2 photos". The text fits runs over a single directory in which nothing failed and nothing was
  // dated before.
  return "Stopped: " + std::to_string(stamped) + (stamped == 1 ? " photo" : " photos") +
         " stamped, 0 already dated, 0 failed, in 1 directory; the photos not reached were left as they were.";
}

/// A form on recording controls, with a home, a settings folder, a tree to
/// walk and the fake tool's log of its own; the directory list starts in
/// `start_`.
class MainFormTest : public ::testing::Test {
 protected:
  // Each call replaces the whole file. The stream is a temporary that closes at the end of its
  // statement, so a form opened afterwards reads the complete contents, and binary mode keeps the
  // line ends as given.
  void WriteSettings(const std::string& contents) const {
    fs::create_directories(settings_.parent_path());
    std::ofstream(settings_, std::ios::binary) << contents;
  }

  /// Settings that no write can reach: their folder is a plain file.
  void BlockSettings() const {
    // The folder has to go first, because a stream cannot open a path that is a directory. With a
    // plain file in its place, any path below it fails with "not a directory", whatever rights the
    // user running the test has.
    fs::remove_all(settings_.parent_path());
    std::ofstream(settings_.parent_path()) << "in the way";
  }

  /// The error of a write below BlockSettings: the file and the system's reason.
  std::string WriteErrorText() const {
    // The reason is taken from the standard library's own message for the error, so the
    // expectation follows the wording of the system the test runs on.
    return "Unable to write to " + settings_.string() + ": " +
           std::make_error_code(std::errc::not_a_directory).message() + ".";
  }

  /// Opens the form on the tree, as the user would pick it.
  void CreateOnTree() {
    // The order counts. WindowCreated selects a directory of its own, the home on a first start,
    // so the tree is set after it; the calls are cleared last, so a test sees only what happens
    // once the window is open. Settings that should take effect must be written before this call.
    form_.WindowCreated();
    controls_.directory = tree_.Path().string();
    controls_.calls.clear();
  }

  // Returns only when the run is over. What should happen during the run, such as a click on Stop
  // or a close, has to be done from on_pending_events, which is called while the form lets the
  // window take its events.
  void Start() { form_.ControlClicked(ControlId::btnStart); }
  // Reads the tool's log afresh at each call, so a test can ask during a run which tools have
  // started and which of them have finished.
  std::vector<testing::FakeToolRun> ToolRuns() const { return ReadFakeToolLog(tool_log_); }

  // True only where all the inputs are in the wanted state. InputsEnabled(false) is therefore not
  // the opposite of InputsEnabled(true): with one input unlocked and the others locked, both give
  // false.
  bool InputsEnabled(bool enabled) const {
    return std::all_of(std::begin(kInputs), std::end(kInputs),
                       [&](ControlId input) { return controls_.Enabled(input) == enabled; });
  }

  // Members are built in the order they stand and destroyed in reverse, and this order is needed:
  // each folder precedes the variable that names it, the variables precede the form that works
  // under them, and the controls precede the form that is given them. At the end the form goes
  // first, while its folders still exist.
  ScopedTempDir home_;
  ScopedTempDir config_;
  ScopedTempDir tree_;
  ScopedTempDir start_;
  ScopedEnvironment home_variable_{"HOME", home_.Path().string()};
  ScopedEnvironment config_variable_{"XDG_CONFIG_HOME", config_.Path().string()};
  // A data folder of its own keeps the journals of one test from being offered for undo in
  // another, and keeps the user's own journals out of reach.
  ScopedTempDir data_;
  ScopedEnvironment data_variable_{"XDG_DATA_HOME", data_.Path().string()};
  fs::path journals_ = data_.Path() / "mirelta/journals";
  fs::path settings_ = config_.Path() / "mirelta/settings.ini";
  // The log lies in start_ and not in tree_, so the walk of the photos does not come across it.
  fs::path tool_log_ = start_.Path() / "tool.log";
  ScopedEnvironment tool_log_variable_{"MIRELTA_FAKE_LOG", tool_log_.string()};
  RecordingControls controls_{start_.Path().string()};
  // Built here but not opened. The saved settings are read in WindowCreated, so a test can still
  // write or block them in its body before it opens the window.
  ui::TfrmHlavny form_{controls_};
};

// --- start-up and the settings ---

TEST_F(MainFormTest, AFirstStartIsEnglishAtHomeAndClosingSavesTheDirectory) {
  // There is no settings file yet. Opening writes the language at once, while the directory is
  // first written by the close further down.
  form_.WindowCreated();
  ExpectLanguage(controls_, false);
  const std::string home = home_.Path().string();
  // This is the whole opening in order: the captions, the directory, the drive box that follows
  // it, and last the undo button, which is disabled because the new data folder holds no journal.
  EXPECT_EQ(controls_.calls, Joined(CaptionCalls(), {"directory " + home, "drive of " + home, kNothingToUndo}))
      << "rbEn is checked already: no check, no second run of its handler";
  EXPECT_EQ(ReadFile(settings_), "[Hlavne]\nJazyk=0\n");
  EXPECT_TRUE(controls_.error_boxes.empty());

  EXPECT_TRUE(form_.CloseRequested());
  EXPECT_EQ(ReadFile(settings_), "[Hlavne]\nJazyk=0\nPriecinok=" + home + "\n");
}

TEST_F(MainFormTest, TheSavedLanguageIsAppliedAndWrittenBack) {
  // Only a value that reads as the number 1 means Slovak; 2, a word and an empty value all become
  // 0, in the file too. In the last case the blank after the equals sign stays and the one after
  // the digit goes, so "jazyk= 1 " is written back as "jazyk= 1".
  const struct {
    const char* stored;
    bool slovak;
    const char* written;
  } cases[] = {{"1", true, "1"},       {"0", false, "0"}, {"2", false, "0"},
               {"slovak", false, "0"}, {"", false, "0"},  {" 1 ", true, " 1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("Jazyk=") + c.stored);
    // The section and the key are in lower case here and must be found all the same, without a
    // second pair being added. The comment and the Jazyk of the other section must come through
    // the write unchanged.
    WriteSettings(std::string("; kept\n[hlavne]\njazyk=") + c.stored + "\n[Other]\nJazyk=5\n");
    RecordingControls controls(start_.Path().string());
    ui::TfrmHlavny form(controls);
    form.WindowCreated();
    ExpectLanguage(controls, c.slovak);
    EXPECT_EQ(ReadFile(settings_), std::string("; kept\n[hlavne]\njazyk=") + c.written + "\n[Other]\nJazyk=5\n");
  }
}

TEST_F(MainFormTest, ASlovakStartChecksRbSkWhichRunsItsHandlerOnceMore) {
  // English is the language checked when the controls are made, so a saved Slovak has to check
  // rbSk. That check arrives at the form like a click and runs the handler a second time, nested
  // in the first, before the opening goes on to the directory.
  WriteSettings("[Hlavne]\nJazyk=1\n");
  form_.WindowCreated();
  ExpectLanguage(controls_, true);
  const std::string home = home_.Path().string();
  const std::vector<std::string> outer_run_until_check = Joined(CaptionCalls(), {"check rbSk"});
  const std::vector<std::string> inner_run_then_directory =
      Joined(CaptionCalls(), {"directory " + home, "drive of " + home, kNothingToUndo});
  // The captions appear twice, with the check between them, but the directory, the drive box and
  // the undo button once each: the nested pass must not repeat the rest of the opening.
  EXPECT_EQ(controls_.calls, Joined(outer_run_until_check, inner_run_then_directory));
  EXPECT_EQ(ReadFile(settings_), "[Hlavne]\nJazyk=1\n");
}

TEST_F(MainFormTest, ASavedDirectoryThatExistsIsSelectedAndTheDriveBoxFollows) {
  const fs::path saved = home_.MakeDirectory("Pictures/2010 Beach");
  // The path has a blank in it and is written without quotes, so the value has to be read up to
  // the end of the line.
  WriteSettings("[Hlavne]\nJazyk=0\nPriecinok=" + saved.string() + "\n");
  form_.WindowCreated();
  EXPECT_EQ(controls_.directory, saved.string());
  EXPECT_EQ(controls_.drive_of, saved.string());
}

TEST_F(MainFormTest, ASavedDirectoryThatIsGoneLeavesTheListWhereItIsUntilTheNextClose) {
  // Three ways for a saved directory to be of no use: a path that does not exist, a path that is a
  // plain file, and an empty value. All of them must be treated alike.
  const std::string gone = (home_.Path() / "deleted").string();
  const std::string plain_file = home_.WriteFile("a file").string();
  for (const std::string& saved : {gone, plain_file, std::string()}) {
    SCOPED_TRACE("Priecinok=" + saved);
    WriteSettings("[Hlavne]\nPriecinok=" + saved + "\n");
    RecordingControls controls(start_.Path().string());
    ui::TfrmHlavny form(controls);
    form.WindowCreated();
    // There is no "directory" call, so the list stays at start_, and the drive box is set from
    // where the list is, not from the saved path.
    EXPECT_EQ(controls.calls, Joined(CaptionCalls(), {"drive of " + start_.Path().string(), kNothingToUndo}));
    // The missing Jazyk is added at the end of its section, after Priecinok. The unusable path is
    // kept, so a drive that is only unplugged for the moment does not cost the user the saved
    // directory by a mere start.
    EXPECT_EQ(ReadFile(settings_), "[Hlavne]\nPriecinok=" + saved + "\nJazyk=0\n") << "kept until closing";

    controls.directory = tree_.Path().string();
    EXPECT_TRUE(form.CloseRequested());
    // Closing replaces the value on its own line, so the order of the keys stays as it was.
    EXPECT_EQ(ReadFile(settings_), "[Hlavne]\nPriecinok=" + tree_.Path().string() + "\nJazyk=0\n");
  }
}

TEST_F(MainFormTest, ASavedDirectoryOfNonAsciiLettersIsFoundAndSavedAsItsBytes) {
  // The hex escapes are the UTF-8 bytes of two Slovak letters. The characters that follow them, u
  // and t, are no hex digits, so the literal need not be split. The same bytes must come back out
  // of the settings, with no conversion on the way.
  const fs::path saved = home_.MakeDirectory("Fotky \xC4\xBEudov\xC3\xADt");
  WriteSettings("[Hlavne]\nPriecinok=" + saved.string() + "\n");
  form_.WindowCreated();
  EXPECT_EQ(controls_.directory, saved.string());
  EXPECT_TRUE(form_.CloseRequested());
  EXPECT_EQ(ReadFile(settings_), "[Hlavne]\nPriecinok=" + saved.string() + "\nJazyk=0\n");
}

TEST_F(MainFormTest, TheCommandLineDirectoryIsSelectedOverTheSavedOneAndSavedOnClosing) {
  const fs::path saved = home_.MakeDirectory("Pictures/saved");
  const fs::path given = home_.MakeDirectory("Pictures/given");
  WriteSettings("[Hlavne]\nPriecinok=" + saved.string() + "\n");
  RecordingControls controls(start_.Path().string());
  ui::TfrmHlavny form(controls, given.string());
  form.WindowCreated();
  // The given directory is the only one selected: a call for the saved one before it would show up
  // here as an extra entry.
  EXPECT_EQ(controls.calls,
            Joined(CaptionCalls(), {"directory " + given.string(), "drive of " + given.string(), kNothingToUndo}));
  EXPECT_TRUE(form.CloseRequested());
  EXPECT_EQ(ReadFile(settings_), "[Hlavne]\nPriecinok=" + given.string() + "\nJazyk=0\n");
}

TEST_F(MainFormTest, ACommandLineDirectoryGoneBeforeTheWindowOpensLeavesTheSavedOne) {
  const fs::path saved = home_.MakeDirectory("Pictures/saved");
  const fs::path given = home_.MakeDirectory("Pictures/given");
  // The path is handed to the form although nothing is there any more, as when a directory
  // disappears between the reading of the command line and the opening of the window.
  fs::remove(given);
  WriteSettings("[Hlavne]\nPriecinok=" + saved.string() + "\n");
  RecordingControls controls(start_.Path().string());
  ui::TfrmHlavny form(controls, given.string());
  form.WindowCreated();
  EXPECT_EQ(controls.directory, saved.string());
  EXPECT_EQ(controls.drive_of, saved.string());
}

TEST_F(MainFormTest, AFailingWriteAtStartShowsTheErrorAndSkipsTheDirectory) {
  // Blocked before the window opens, so the first write, that of the language, is the one that
  // fails.
  BlockSettings();
  form_.WindowCreated();
  EXPECT_EQ(controls_.error_boxes, std::vector<std::string>{WriteErrorText()});
  ExpectLanguage(controls_, false);
  // The error ends the opening where it happens. What would have followed the write is missing
  // from the calls: the directory, the drive box and the state of the undo button.
  EXPECT_EQ(controls_.calls, Joined(CaptionCalls(), {"error box " + WriteErrorText()}))
      << "the texts are set; the directory and the drive box are left as they are";

  EXPECT_TRUE(form_.CloseRequested()) << "a failing save does not keep the window open";
  // This close tries to save the directory and fails for the same reason. The form remembers what
  // it has shown, so the user is not stopped by a second box on the way out.
  EXPECT_EQ(controls_.error_boxes.size(), 1u) << "the same failure is not shown again at closing";
  EXPECT_TRUE(form_.CloseRequested()) << "a later close finds the settings released";
  EXPECT_EQ(controls_.error_boxes.size(), 1u);
}

TEST_F(MainFormTest, TheWindowsSizeIsKeptOnceItIsOtherThanTheSmallest) {
  // Never other than the smallest: nothing is written.
  form_.WindowCreated();
  EXPECT_TRUE(form_.CloseRequested());
  EXPECT_EQ(ReadFile(settings_), "[Hlavne]\nJazyk=0\nPriecinok=" + home_.Path().string() + "\n");

  // The size is held between 566x530 and 16384 at the upper end: 99999 becomes 16384, while -5 and
  // 100 are raised to the smallest. A value that is no number counts as absent, and then the
  // window is not asked for any size.
  const struct {
    const char* stored;
    const char* size;  // asked of the window; null for none
  } cases[] = {{"Sirka=800\nVyska=600\n", "size 800x600"},
               {"Sirka=100\nVyska=100\n", "size 566x530"},  // never below the smallest
               {"Sirka=99999\nVyska=-5\n", "size 16384x530"},
               {"Sirka=wide\n", nullptr},
               {"", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    WriteSettings(std::string("[Hlavne]\n") + c.stored);
    RecordingControls controls(start_.Path().string());
    ui::TfrmHlavny form(controls);
    form.WindowCreated();
    // rfind with position 0 looks for the text at the very start only, so this finds the first
    // call that begins with "size ". The end of the list means that no size was asked for.
    const auto sized = std::find_if(controls.calls.begin(), controls.calls.end(),
                                    [](const std::string& call) { return call.rfind("size ", 0) == 0; });
    if (c.size == nullptr) {
      EXPECT_EQ(sized, controls.calls.end());
    } else {
      ASSERT_NE(sized, controls.calls.end());
      EXPECT_EQ(*sized, c.size);
    }
  }

  // The user makes the window larger: saved at closing, and again once it
  // is back to the smallest.
  WriteSettings("[Hlavne]\n");
  // Both rounds share the settings file. The second one opens with the 900x700 that the first one
  // saved, so the smallest size is now a change and is written, unlike at the start of this test,
  // where no size was stored.
  for (const auto& [width, height] : {std::pair{900, 700}, std::pair{566, 530}}) {
    RecordingControls controls(start_.Path().string());
    ui::TfrmHlavny form(controls);
    form.WindowCreated();
    // Set after the opening, since the form may itself ask for a size there, and before the close,
    // which is when the size is read.
    controls.width = width;
    controls.height = height;
    EXPECT_TRUE(form.CloseRequested());
    EXPECT_THAT(ReadFile(settings_), ::testing::HasSubstr("Sirka=" + std::to_string(width) + "\nVyska=" +
                                                          std::to_string(height) + "\n"));
  }
}

// --- the language handlers ---

TEST_F(MainFormTest, EachLanguageClickReplacesTheTextsAndSavesAtOnce) {
  form_.WindowCreated();
  // A click checks its button before the form hears of it.
  for (const bool slovak : {true, false, true}) {
    // The controls start in English, so true, false, true changes the language at each step and
    // visits Slovak twice.
    controls_.checked = slovak ? ControlId::rbSk : ControlId::rbEn;
    controls_.calls.clear();
    form_.ControlClicked(controls_.checked);
    ExpectLanguage(controls_, slovak);
    // The list holds no "check" call: the button is checked already, so the handler must not check
    // it again and thereby run twice, as it does on a Slovak start.
    EXPECT_EQ(controls_.calls, CaptionCalls());
    // The directory is absent although one is selected by now. A language click saves the language
    // alone.
    EXPECT_EQ(ReadFile(settings_), slovak ? "[Hlavne]\nJazyk=1\n" : "[Hlavne]\nJazyk=0\n");
  }
}

TEST_F(MainFormTest, EveryControlHasTheNameAScreenReaderSpeaksAndItFollowsTheLanguage) {
  form_.WindowCreated();
  const struct {
    ControlId control;
    const char* english;
    const char* slovak;
    bool described;
  } named[] = {
      {ControlId::dcbDisk, "Drive or place", "Disk alebo miesto", true},
      {ControlId::dlbPriecinok, "3. Select a directory where the photos are located. Files in subdirectories will be "
                                "overwritten, too.",
       "3. Vyberte priečinok, kde sa nachádzajú fotografie. Prepísané budú aj súbory v podpriečinkoch.", true},
      {ControlId::memPriebeh, "5. Progress:", "5. Priebeh:", false},
      {ControlId::pbPriebeh, "Photos done", "Spracované fotografie", false},
      {ControlId::lblStav, "Run status", "Stav behu", false},
  };
  // Holds the descriptions of the latest English round. The loop begins with English so that this
  // map is filled before the Slovak round reads it, and ends with English to show that the names
  // change back as well.
  std::map<ControlId, std::string> english_descriptions;
  for (const bool slovak : {false, true, false}) {
    SCOPED_TRACE(slovak ? "Slovak" : "English");
    controls_.checked = slovak ? ControlId::rbSk : ControlId::rbEn;
    form_.ControlClicked(controls_.checked);
    for (const auto& n : named) {
      SCOPED_TRACE(ui::RowOf(n.control).name);
      // Asserted before at() is used, so that a control without a name is reported as such and not
      // as an exception.
      ASSERT_EQ(controls_.names.count(n.control), 1U);
      const auto& [name, description] = controls_.names.at(n.control);
      EXPECT_EQ(name, slovak ? n.slovak : n.english);
      EXPECT_EQ(description.empty(), !n.described);
      if (!slovak) english_descriptions[n.control] = description;
      if (slovak && n.described) {
        EXPECT_NE(description, english_descriptions.at(n.control));
      }
    }
    // Every other control is named by its caption, which none lacks but the
    // label of the chosen directory, whose name is the directory it shows.
    for (const ui::ControlRow& row : ui::ControlTable()) {
      // A control whose name comes from another source than its caption is skipped here; for the
      // rest, setting a separate name would be wrong, as it could drift from the caption on
      // display.
      if (row.naming.source != ui::NameSource::kCaption) continue;
      SCOPED_TRACE(row.name);
      EXPECT_EQ(controls_.names.count(row.id), 0U);
      if (row.id != ControlId::lblVyber) {
        EXPECT_NE(controls_.captions.at(row.id), "");
      }
    }
  }
}

TEST_F(MainFormTest, ALanguageClickThatCannotBeSavedKeepsTheNewTextsAndTheProgramGoesOn) {
  form_.WindowCreated();
  // Blocked only now, after a successful opening, so that the click is the first thing to fail.
  BlockSettings();
  controls_.checked = ControlId::rbSk;
  form_.ControlClicked(ControlId::rbSk);
  EXPECT_EQ(controls_.error_boxes, std::vector<std::string>{WriteErrorText()});
  ExpectLanguage(controls_, true);

  // This save fails as well. The texts must change nevertheless, because the language on display
  // does not depend on the settings being written.
  controls_.checked = ControlId::rbEn;
  form_.ControlClicked(ControlId::rbEn);
  ExpectLanguage(controls_, false);
  EXPECT_EQ(controls_.error_boxes.size(), 1u) << "the same failure is shown once, not at every click";
}

TEST_F(MainFormTest, EachKindOfSettingsFailureIsShownOnceAndOtherErrorsEveryTime) {
  tree_.WritePhoto(PhotoName(1));
  CreateOnTree();
  // Sets the checked button first and then tells the form, which is the order a real click has.
  const auto click = [&](ControlId button) {
    controls_.checked = button;
    form_.ControlClicked(button);
  };
  BlockSettings();
  // Three clicks mean three failed saves with the same text, and one box.
  for (const ControlId button : {ControlId::rbSk, ControlId::rbEn, ControlId::rbSk}) click(button);
  EXPECT_EQ(controls_.error_boxes, std::vector<std::string>{WriteErrorText()});

  // Another failure: the settings file is a folder, which no write replaces.
  fs::remove(settings_.parent_path());
  // This makes a directory with the name of the settings file itself. The folder above it is
  // usable again, so the failure has another text than before and counts as a new one: two more
  // clicks bring the number of boxes from 1 to 2.
  fs::create_directories(settings_);
  for (const ControlId button : {ControlId::rbEn, ControlId::rbSk}) click(button);
  ASSERT_EQ(controls_.error_boxes.size(), 2u);
  EXPECT_EQ(controls_.error_boxes.back(), "Unable to write to " + settings_.string() + ": the file cannot be read.");
  EXPECT_TRUE(form_.CloseRequested());
  EXPECT_EQ(controls_.error_boxes.size(), 2u);

  // Errors of other kinds keep reaching the error box each time.
  controls_.fail_log_lines = true;
  // Each run meets the failing log and shows its error, so the count goes from 2 to 4. The second
  // run starts although the first one left the inputs locked, because Start calls the form's
  // handler directly and does not go through the button.
  for (int run = 0; run < 2; ++run) Start();
  EXPECT_EQ(controls_.error_boxes.size(), 4u);
}

// --- runs ---

TEST_F(MainFormTest, StartClearsTheLogLocksTheInputsWalksAndUnlocksThem) {
  tree_.WritePhoto("sub/" + PhotoName(1));
  tree_.WritePhoto(PhotoName(2));
  tree_.WriteFile("notes.txt");
  CreateOnTree();
  controls_.log = {"a line of an earlier run"};
  // Starts as true and can only fall: a single pass of the events with an unlocked input makes it
  // false for good. It would also stay true if no pass happened at all, hence the check of
  // pending_events further down.
  bool locked_in_walk = true;
  controls_.on_pending_events = [&] { locked_in_walk = locked_in_walk && InputsEnabled(false); };
  Start();

  const std::string header_sub = (tree_.Path() / "sub").string() + "/";
  const std::string header_tree = tree_.Path().string() + "/";
  // A subdirectory is written before the photos of the directory that holds it, so "sub" comes
  // first. The text file gets no line and does not count in the summary.
  const std::vector<std::string> lines{header_sub, "\t" + PhotoName(1), header_tree, "\t" + PhotoName(2),
                                       "Finished: 2 photos stamped, 0 already dated, 0 failed, in 2 directories."};
  EXPECT_EQ(controls_.log, lines);
  std::vector<std::string> expected{"clear log"};
  expected = Joined(expected, Calls("disable", kInputs));
  for (const std::string& line : lines) expected.push_back("log " + line);
  // btnVratit is among the inputs enabled at the end only because this run wrote photos. A run
  // that leaves nothing to undo would not give this full list.
  expected = Joined(expected, Calls("enable", kInputs));
  EXPECT_EQ(controls_.calls, expected) << "Stop, the log and the labels are never touched";
  EXPECT_GT(controls_.pending_events, 0);
  EXPECT_TRUE(locked_in_walk);

  const std::vector<testing::FakeToolRun> runs = ToolRuns();
  ASSERT_EQ(runs.size(), 2u);
  // /proc/self/exe leads to the test program, and canonical resolves the link to a real path. The
  // fake tool has to be built into the same directory under the name exiv2 for this and the other
  // runs to work.
  EXPECT_EQ(runs[0].arguments.front(), (fs::canonical("/proc/self/exe").parent_path() / "exiv2").string())
      << "the tool beside the program";
}

/// Set in the copy of this program that the test below runs where no tool is.
constexpr char kWithoutToolVariable[] = "MIRELTA_TEST_FORM_WITHOUT_TOOL";

TEST_F(MainFormTest, TheNamesBoxIsKeptInTheSettingsAndARunWithItReadsEverySchemeButStampsNoDateOnlyName) {
  // Three kinds of names: the one that is read at all times, one with a date and a time, and one
  // with a date only. The last two count only when the names box is checked.
  tree_.WritePhoto(PhotoName(1));
  tree_.WritePhoto("IMG_20200101_120000.jpg");
  tree_.WritePhoto("IMG-20200101-WA0001.jpg");
  CreateOnTree();
  EXPECT_FALSE(controls_.names_checked) << "off by default";
  Start();
  EXPECT_EQ(controls_.log, (std::vector<std::string>{tree_.Path().string() + "/", "\t" + PhotoName(1),
                                                     "Finished: 1 photo stamped, 0 already dated, 0 failed, in 1 "
                                                     "directory."}));

  // The box changes its state before the form hears of the click, so the test does the same; the
  // handler reads the state from the controls.
  controls_.names_checked = true;
  form_.ControlClicked(ControlId::chkNazvy);
  EXPECT_EQ(ReadFile(settings_), "[Hlavne]\nJazyk=0\nNazvy=1\n") << "saved at once";
  Start();
  EXPECT_EQ(controls_.log, (std::vector<std::string>{tree_.Path().string() + "/", "\t" + PhotoName(1),
                                                     "\tIMG_20200101_120000.jpg",
                                                     "Finished: 1 photo stamped, 1 already dated, 0 failed, 1 date "
                                                     "only, not stamped, in 1 directory."}));
  // One tool for each stamped photo: the first run stamped one, the second run the other. Neither
  // the photo that was dated already nor the date-only name started a tool.
  EXPECT_EQ(ToolRuns().size(), 2u) << "the WhatsApp name gives the date alone";

  // Preview reads the names as the run does, and lists the date-only one.
  controls_.progress.clear();
  form_.ControlClicked(ControlId::btnNahlad);
  EXPECT_EQ(ToolRuns().size(), 2u) << "no tool runs";
  EXPECT_EQ(controls_.log, (std::vector<std::string>{tree_.Path().string() + "/", "\t" + PhotoName(1) +
                                                     "\t2010:03:27 14:05:01\talready dated",
                                                     "\tIMG-20200101-WA0001.jpg\t2020:01:01\tdate only",
                                                     "\tIMG_20200101_120000.jpg\t2020:01:01 12:00:00\talready dated",
                                                     "Preview: 0 photos to stamp, 2 already dated, 1 date only, in 1 "
                                                     "directory (nothing written)."}));
  ASSERT_GE(controls_.progress.size(), 2u);
  // Entry 0 is the busy state of the counting and entry 1 the total that came of it. Two of the
  // three files count here, though the preview lists all three.
  EXPECT_EQ(controls_.progress[1], "0/2") << "counted by the same names; the date-only one is no photo";
  EXPECT_EQ(controls_.progress.back(), "2/2");

  RecordingControls reopened(start_.Path().string());
  ui::TfrmHlavny form(reopened);
  form.WindowCreated();
  EXPECT_TRUE(reopened.names_checked);
  // Unchecking writes a 0 over the stored 1 and does not remove the key.
  reopened.names_checked = false;
  form.ControlClicked(ControlId::chkNazvy);
  EXPECT_EQ(ReadFile(settings_), "[Hlavne]\nJazyk=0\nNazvy=0\n");
}

TEST_F(MainFormTest, WithoutTheToolTheLogSaysOnceWhereItLookedBeforeThePhotos) {
  const fs::path program = fs::canonical("/proc/self/exe");
  // The variable tells the two passes of this test apart. Without it the code is the outer pass,
  // which makes a copy and runs it; with it the code is that copy, which skips this block and does
  // the real checks below.
  if (std::getenv(kWithoutToolVariable) == nullptr) {
    // The form looks beside its program and then along PATH: this test runs
    // again in a copy of this program in a folder of its own, with an empty
    // search path.
    const ScopedTempDir install;
    // PATH points to an existing but empty directory, so an exiv2 installed on the machine cannot
    // be found by the copy.
    const ScopedTempDir empty;
    fs::copy_file(program, install.Path() / "main_form_test");
    const ScopedEnvironment path("PATH", empty.Path().string());
    const ScopedEnvironment inside(kWithoutToolVariable, "1");
    // The filter repeats the name of this test and has to be changed along with it. Without a
    // filter the copy would run the whole program's tests in a place where there is no tool.
    const testing::ProgramResult result = testing::RunProgram(
        {(install.Path() / "main_form_test").string(),
         "--gtest_filter=MainFormTest.WithoutTheToolTheLogSaysOnceWhereItLookedBeforeThePhotos"});
    EXPECT_EQ(result.exit_status, 0) << result.standard_output;
    // The exit status alone proves too little: a filter that matches nothing also ends with 0.
    // This text makes sure that the one test did run and pass.
    EXPECT_THAT(result.standard_output, ::testing::HasSubstr("[  PASSED  ] 1 test"));
    return;
  }
  tree_.WritePhoto("sub/" + PhotoName(1));
  tree_.WritePhoto(PhotoName(2));
  CreateOnTree();
  Start();
  // 127 is the status by which shells report a command that was not found. Each photo is still
  // listed and counted as failed, so the run does not end at the first one.
  const std::string error = "\t - Error #127";
  EXPECT_EQ(controls_.log,
            (std::vector<std::string>{"exiv2 was not found: looked for " + (program.parent_path() / "exiv2").string() +
                                          " and in the directories of PATH",
                                      (tree_.Path() / "sub").string() + "/", "\t" + PhotoName(1) + error,
                                      tree_.Path().string() + "/", "\t" + PhotoName(2) + error,
                                      "Finished: 0 photos stamped, 0 already dated, 2 failed, in 2 directories."}));
  Start();
  // Six lines are the notice, two directories, two photos and the summary. As each run empties the
  // log first, a second notice would show as a seventh line.
  EXPECT_EQ(controls_.log.size(), 6u) << "each run says it once";

  controls_.checked = ControlId::rbSk;
  form_.ControlClicked(ControlId::rbSk);
  Start();
  ASSERT_EQ(controls_.log.size(), 6u);
  EXPECT_EQ(controls_.log[0], u8"n\u00E1stroj exiv2 sa nena\u0161iel: h\u013Eadal sa ako " +
                                  (program.parent_path() / "exiv2").string() +
                                  u8" a v prie\u010Dinkoch z premennej PATH")
      << "in the window's language";
}

TEST_F(MainFormTest, ASecondStartEmptiesTheLogBeforeTheWalkBegins) {
  tree_.WritePhoto(PhotoName(1));
  CreateOnTree();
  Start();
  std::vector<std::string> first = controls_.log;
  ASSERT_EQ(first.size(), 3u);

  // Takes a copy of the log at each pass of the events. The first copy is made before the walk has
  // written a line, so it is empty only if the old log was cleared by then.
  std::vector<std::vector<std::string>> seen_in_walk;
  controls_.on_pending_events = [&] { seen_in_walk.push_back(controls_.log); };
  Start();
  ASSERT_FALSE(seen_in_walk.empty());
  EXPECT_TRUE(seen_in_walk.front().empty());
  // Only the summary differs between the two runs: a photo that is dated already gets the same
  // plain line as one just stamped.
  first.back() = "Finished: 0 photos stamped, 1 already dated, 0 failed, in 1 directory.";
  EXPECT_EQ(controls_.log, first) << "the photo of the first run is dated now";
}

TEST_F(MainFormTest, StopDuringARunEndsTheWalkAfterThePhotosBeingWritten) {
  // More photos than tools run at once, so that some are left.
  const int photos = static_cast<int>(Processors()) + 2;
  for (int second = 1; second <= photos; ++second) tree_.WritePhoto(PhotoName(second));
  CreateOnTree();
  // Waits for the first tool to appear in its log and then clicks Stop, again at each later pass,
  // which changes nothing more. Clicking at once would end the run in its counting, before a photo
  // is begun.
  controls_.on_pending_events = [&] {
    if (!ToolRuns().empty()) form_.ControlClicked(ControlId::btnZastav);
  };
  // The walk's order, before a stamped photo, a new file, may move in it.
  const std::vector<std::string> listed = ListedPhotos(tree_.Path());
  Start();
  const std::vector<testing::FakeToolRun> runs = ToolRuns();
  ASSERT_GE(runs.size(), 1u);
  // With 4 processors there are 6 photos, of which at most 4 can have been begun when Stop
  // arrives, so at least 2 are left untouched.
  EXPECT_LE(runs.size(), Processors()) << "only the photos under way when Stop came";
  for (const testing::FakeToolRun& run : runs) EXPECT_TRUE(run.finished);
  // The photos begun are the first the walk reached, each with its line.
  std::vector<std::string> expected{tree_.Path().string() + "/"};
  // The photos begun are a prefix of the listing, so their number alone gives the expected lines.
  for (std::size_t i = 0; i < runs.size(); ++i) expected.push_back("\t" + listed[i]);
  expected.push_back(StoppedLine(runs.size()));
  EXPECT_EQ(controls_.log, expected) << "the lines written so far stay, and the log says the run was stopped";
  EXPECT_TRUE(InputsEnabled(true));
}

TEST_F(MainFormTest, StopWhileIdleDoesNotAffectTheNextRun) {
  for (int second = 1; second <= 3; ++second) tree_.WritePhoto(PhotoName(second));
  CreateOnTree();
  // Stop raises its flag even while nothing runs, and the flag stays up. The next run has to lower
  // it at its beginning, or it would end before the first photo.
  form_.ControlClicked(ControlId::btnZastav);
  EXPECT_TRUE(ui::StopRequested);
  EXPECT_TRUE(controls_.calls.empty()) << "Stop changes no control";
  Start();
  EXPECT_EQ(ToolRuns().size(), 3u);
  // Five lines: the directory, its three photos and the summary.
  EXPECT_EQ(controls_.log.size(), 5u);
  EXPECT_EQ(controls_.log.back(), "Finished: 3 photos stamped, 0 already dated, 0 failed, in 1 directory.");
}

TEST_F(MainFormTest, EveryRunEndsWithItsSummaryInTheWindowsLanguage) {
  // A photo stamped, then found already dated by a second run, in Slovak;
  // then a tree without photos in either language.
  tree_.WritePhoto("a/" + PhotoName(1));
  const ScopedTempDir empty;
  CreateOnTree();
  Start();
  EXPECT_EQ(controls_.log.back(), "Finished: 1 photo stamped, 0 already dated, 0 failed, in 1 directory.");
  controls_.checked = ControlId::rbSk;
  form_.ControlClicked(ControlId::rbSk);
  Start();
  EXPECT_EQ(controls_.log.back(), u8"Hotovo: 0 fotografi\u00ED s nov\u00FDm d\u00E1tumom, 1 u\u017E s "
                                  u8"d\u00E1tumom, 0 ch\u00FDb, v 1 prie\u010Dinku.");

  // The form asks the controls for the directory at each start, so a change here is enough to move
  // the next run elsewhere.
  controls_.directory = empty.Path().string();
  Start();
  // The message stands alone, without a line for the directory or a summary of zeros.
  EXPECT_EQ(controls_.log, std::vector<std::string>{u8"\u017Diadna fotografia na zap\u00EDsanie: v tomto "
                                                    u8"prie\u010Dinku ani pod n\u00EDm nem\u00E1 \u017Eiadny "
                                                    u8"s\u00FAbor n\u00E1zov, ak\u00FD d\u00E1va Quobrin."})
      << "a tree without photos says so";
  controls_.checked = ControlId::rbEn;
  form_.ControlClicked(ControlId::rbEn);
  Start();
  EXPECT_EQ(controls_.log, std::vector<std::string>{
                               "No photo to stamp: no file in this directory or below it has a name as Quobrin "
                               "gives them."});
}

TEST_F(MainFormTest, ASlovakWindowsLogShowsTheEnginesLinesInSlovak) {
  // A photo whose tool is killed over it, left as it was; a photo with a
  // second name, left alone; a directory that is gone.
  tree_.WritePhoto(PhotoName(1));
  tree_.WritePhoto(PhotoName(2));
  // The new name does not have the form of a photo's name, so it is not a photo of its own to the
  // run. It only raises the number of names of the second photo to 2.
  fs::create_hard_link(tree_.Path() / PhotoName(2), tree_.Path() / "second name.jpg");
  const std::string before = ReadFile(tree_.Path() / PhotoName(1));
  CreateOnTree();
  controls_.checked = ControlId::rbSk;
  form_.ControlClicked(ControlId::rbSk);
  {
    // The variables hold for this one run; the block ends their life before the later start.
    const ScopedEnvironment cut("MIRELTA_FAKE_CUT_BYTES", "71");
    const ScopedEnvironment die("MIRELTA_FAKE_DIE", "1");
    Start();
  }
  // 137 is 128 + 9, the usual way to give the status of a program killed by signal 9. The second
  // photo is refused by the engine itself and still counts as a failure, so the summary says 2.
  EXPECT_EQ(controls_.log,
            (std::vector<std::string>{tree_.Path().string() + "/", "\t" + PhotoName(1) + "\t - Error #137",
                                      "\t" + PhotoName(2) +
                                          u8"\t - d\u00E1tum nezap\u00EDsan\u00FD, lebo m\u00E1 2 n\u00E1zvy (pevn\u00E9 "
                                          u8"odkazy), z ktor\u00FDch by fotografia so zap\u00EDsan\u00FDm d\u00E1tumom "
                                          u8"ponechala len tento: zap\u00ED\u0161te d\u00E1tum pod jedn\u00FDm n\u00E1zvom",
                                      u8"Hotovo: 0 fotografi\u00ED s nov\u00FDm d\u00E1tumom, 0 u\u017E s "
                                      u8"d\u00E1tumom, 2 chyby, v 1 prie\u010Dinku."}));
  EXPECT_EQ(ReadFile(tree_.Path() / PhotoName(1)), before);

  // A directory can vanish after it was selected. The sentence is in the window's language, but
  // the reason after the colon is the system's own message and stays in the system's wording.
  controls_.directory = (tree_.Path() / "gone").string();
  Start();
  ASSERT_FALSE(controls_.log.empty());
  EXPECT_EQ(controls_.log[0], (tree_.Path() / "gone").string() + u8"/\t - Ned\u00E1 sa otvori\u0165: " +
                                  std::make_error_code(std::errc::no_such_file_or_directory).message());
}

TEST_F(MainFormTest, TheBarCountsThePhotosFirstThenShowsEachDoneAndTheStatusFollows) {
  tree_.WritePhoto("sub/" + PhotoName(1));
  tree_.WritePhoto(PhotoName(2));
  tree_.WritePhoto(PhotoName(3));
  tree_.WriteFile("notes.txt");
  tree_.WritePhoto(".hidden/" + PhotoName(4));
  CreateOnTree();
  std::vector<std::size_t> runs_while_busy;
  controls_.on_pending_events = [&] {
    // A single progress entry means that only "busy" has been shown, so these are the passes
    // during the counting. The number of tools started is noted for each of them.
    if (controls_.progress.size() == 1) runs_while_busy.push_back(ToolRuns().size());
  };
  Start();

  ASSERT_GE(controls_.progress.size(), 3u);
  EXPECT_EQ(controls_.progress.front(), "busy");
  EXPECT_EQ(controls_.progress[1], "0/3") << "the photos the walk reaches, the hidden folder's not";
  EXPECT_EQ(controls_.progress.back(), "3/3");
  for (std::size_t i = 2; i < controls_.progress.size(); ++i) {
    // The entries are compared as text, which agrees with their numbers only while they have one
    // digit: "0/3" is less than "1/3", but "10/12" would be less than "9/12".
    EXPECT_LT(controls_.progress[i - 1], controls_.progress[i]) << "each change is a photo more done";
  }
  ASSERT_FALSE(runs_while_busy.empty()) << "the window takes its events while counting";
  EXPECT_EQ(runs_while_busy.back(), 0u) << "counted before any tool runs";

  ASSERT_GE(controls_.status.size(), 3u);
  EXPECT_EQ(controls_.status.front(), "Counting the photos\u2026");
  EXPECT_EQ(controls_.status[1], "Stamped: 0, already dated: 0, failed: 0");
  const std::string in_sub = "  \u2014  " + (tree_.Path() / "sub").string() + "/";
  // The status is looked up anywhere in the list, since how many photos finish between two updates
  // depends on the timing.
  EXPECT_NE(std::find_if(controls_.status.begin(), controls_.status.end(),
                         [&](const std::string& line) { return line.find(in_sub) != std::string::npos; }),
            controls_.status.end())
      << "the status names the directory being worked on";
  // The last status carries no directory any more, only the final numbers.
  EXPECT_EQ(controls_.status.back(), "Stamped: 3, already dated: 0, failed: 0");
  EXPECT_EQ(controls_.captions.at(ControlId::lblStav), controls_.status.back());
}

TEST_F(MainFormTest, StopWhileCountingEndsTheRunBeforeAnyPhoto) {
  for (int second = 1; second <= 3; ++second) tree_.WritePhoto("d" + std::to_string(second) + "/" + PhotoName(second));
  CreateOnTree();
  // Clicks Stop at each pass of the events. The first pass falls into the counting, so no tool may
  // start after it.
  controls_.on_pending_events = [&] { form_.ControlClicked(ControlId::btnZastav); };
  Start();
  EXPECT_TRUE(ToolRuns().empty());
  // The summary says 0 directories although three exist, because it counts those the run worked in
  // and not those that the counting went through.
  EXPECT_EQ(controls_.log, std::vector<std::string>{"Stopped: 0 photos stamped, 0 already dated, 0 failed, in 0 "
                                                    "directories; the photos not reached were left as they were."});
  EXPECT_TRUE(controls_.Enabled(ControlId::btnStart));
  EXPECT_FALSE(controls_.Enabled(ControlId::btnVratit)) << "a run that wrote nothing leaves nothing to undo";
}

TEST_F(MainFormTest, ARunHasAsManyToolsAtOnceAsProcessorsAndItsLogInTheWalksOrder) {
  if (Processors() < 2) GTEST_SKIP() << "one processor: one tool at a time";
  const int photos = 6;
  for (int second = 1; second <= photos; ++second) tree_.WritePhoto(PhotoName(second));
  CreateOnTree();
  // Made before the run, since it holds the tools back at their start. The run cannot end while
  // they are held, so the release has to come from the events' callback and not after Start.
  const testing::HeldToolRuns held;
  std::size_t at_once = 0;
  int passes_with_one = 0;
  controls_.on_pending_events = [&] {
    const std::vector<testing::FakeToolRun> runs = ToolRuns();
    // A tool that has begun but not finished is running. The highest number seen at any pass is
    // kept, as the number is back at zero when the run is over.
    const std::size_t running = static_cast<std::size_t>(
        std::count_if(runs.begin(), runs.end(), [](const testing::FakeToolRun& run) { return !run.finished; }));
    at_once = std::max(at_once, running);
    // Held at their start, the runs pile up while the walk goes on; with
    // a single job the second never starts, and the runs are let go.
    if (running >= 2 || (running == 1 && ++passes_with_one > 200)) held.Release();
  };
  // The walk's order, before a stamped photo, a new file, may move in it.
  const std::vector<std::string> listed = ListedPhotos(tree_.Path());
  Start();
  EXPECT_GE(at_once, 2u) << "tools ran side by side";

  const std::vector<testing::FakeToolRun> runs = ToolRuns();
  ASSERT_EQ(runs.size(), static_cast<std::size_t>(photos));
  std::vector<std::string> expected{tree_.Path().string() + "/"};
  for (const std::string& name : listed) expected.push_back("\t" + name);
  expected.emplace_back("Finished: 6 photos stamped, 0 already dated, 0 failed, in 1 directory.");
  // The tools may finish in any order, yet a line must wait for those of the photos before it.
  EXPECT_EQ(controls_.log, expected) << "each photo's line in the order the walk reached it";
}

TEST_F(MainFormTest, PreviewListsWhatARunWouldDoAndChangesNothing) {
  tree_.WritePhoto("sub/" + PhotoName(1));
  tree_.WritePhoto(PhotoName(2));
  CreateOnTree();
  Start();  // both dated now
  tree_.WritePhoto(PhotoName(3));
  const std::string before = ReadFile(tree_.Path() / PhotoName(3));
  // Removes the record of the run above, so that any entry found afterwards can only be the
  // preview's.
  std::remove(tool_log_.c_str());
  bool locked = true;
  controls_.on_pending_events = [&] { locked = locked && InputsEnabled(false); };
  form_.ControlClicked(ControlId::btnNahlad);

  EXPECT_TRUE(ToolRuns().empty()) << "no tool runs";
  EXPECT_EQ(ReadFile(tree_.Path() / PhotoName(3)), before) << "nothing written";
  EXPECT_TRUE(locked);
  EXPECT_TRUE(InputsEnabled(true));
  // Six lines: two directories, three photos and the summary. The two photos of the tree itself
  // come in the order the system lists them, so the new one is searched for and not expected at a
  // fixed place.
  ASSERT_EQ(controls_.log.size(), 6u);
  EXPECT_EQ(controls_.log[0], (tree_.Path() / "sub").string() + "/");
  EXPECT_EQ(controls_.log[1], "\t" + PhotoName(1) + "\t2010:03:27 14:05:01\talready dated");
  EXPECT_EQ(controls_.log[2], tree_.Path().string() + "/");
  EXPECT_EQ(controls_.log.back(), "Preview: 1 photo to stamp, 2 already dated, in 2 directories (nothing written).");
  EXPECT_NE(std::find(controls_.log.begin(), controls_.log.end(), "\t" + PhotoName(3) + "\t2010:03:27 14:05:03"),
            controls_.log.end())
      << "a photo to stamp, with its stamp";
  EXPECT_EQ(controls_.status.back(), "To stamp: 1, already dated: 2");
  EXPECT_EQ(controls_.progress.back(), "3/3");

  controls_.checked = ControlId::rbSk;
  form_.ControlClicked(ControlId::rbSk);
  form_.ControlClicked(ControlId::btnNahlad);
  EXPECT_EQ(controls_.log.back(), u8"N\u00E1h\u013Ead: 1 fotografia na zap\u00EDsanie, 2 u\u017E s d\u00E1tumom, v 2 "
                                  u8"prie\u010Dinkoch (nezap\u00EDsalo sa ni\u010D).");
}

// --- undo ---

/// The moment that an undo's question names, between the two texts around
/// it; empty where the question is not so.
std::string QuestionTime(const std::string& call, const std::string& before, const std::string& after) {
  // The sample moment serves for its length alone, which is 16. Checking the total length first
  // keeps the later compare within the text; what is cut out is not checked for digits, as the
  // caller compares it with the real minute.
  const std::size_t time_size = std::string("2010-03-27 14:05").size();
  if (call.size() != before.size() + time_size + after.size() || call.rfind(before, 0) != 0 ||
      call.compare(before.size() + time_size, after.size(), after) != 0) {
    return {};
  }
  return call.substr(before.size(), time_size);
}

TEST_F(MainFormTest, UndoAsksNamingTheRunsTimeDirectoryAndPhotosInTheWindowsLanguageAndNoChangesNothing) {
  tree_.WritePhoto(PhotoName(1));
  tree_.WritePhoto(PhotoName(2));
  CreateOnTree();
  EXPECT_FALSE(controls_.Enabled(ControlId::btnVratit)) << "nothing to undo yet";
  // The minute is taken before and after the run, because the run may cross into the next one:
  // begun at 14:05:59, it may be over at 14:06. Either is accepted as the time in the question.
  const std::string minute_before = LocalMinute(std::time(nullptr));
  Start();
  const std::string minute_after = LocalMinute(std::time(nullptr));
  EXPECT_TRUE(controls_.Enabled(ControlId::btnVratit));
  const std::vector<std::string> log = controls_.log;
  const std::size_t runs = ToolRuns().size();

  // From here on each question is answered with No.
  controls_.answer_yes = false;
  const std::string tree = tree_.Path().string();
  const struct {
    ControlId language;
    std::string before;
    std::string after;
  } cases[] = {
      {ControlId::rbEn, "question Undo the last run, of ",
       " in " + tree + "? It wrote 2 photos; each gets back the dates it had before, unless it has changed since."},
      {ControlId::rbSk, u8"question Vr\u00E1ti\u0165 posledn\u00FD beh, z ",
       u8" v prie\u010Dinku " + tree +
           u8"? Zap\u00EDsal 2 fotografie; ka\u017Ed\u00E1 dostane sp\u00E4\u0165 d\u00E1tumy, ktor\u00E9 mala "
           u8"predt\u00FDm, ak sa odvtedy nezmenila."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ui::RowOf(c.language).name);
    controls_.checked = c.language;
    form_.ControlClicked(c.language);
    // Cleared after the language click, whose caption calls would otherwise be counted together
    // with the question.
    controls_.calls.clear();
    form_.ControlClicked(ControlId::btnVratit);
    ASSERT_EQ(controls_.calls.size(), 1u) << "the question, and nothing after a No";
    const std::string minute = QuestionTime(controls_.calls[0], c.before, c.after);
    EXPECT_TRUE(minute == minute_before || minute == minute_after) << controls_.calls[0];
    // The log of the run is still there, so an undo may empty it only after a Yes.
    EXPECT_EQ(controls_.log, log);
    EXPECT_EQ(ToolRuns().size(), runs);
    EXPECT_TRUE(controls_.Enabled(ControlId::btnVratit));
  }
}

TEST_F(MainFormTest, YesUndoesTheLastRunThenTheRunBeforeItAndNeverOneTwice) {
  tree_.WritePhoto("older/" + PhotoName(1));
  tree_.WritePhoto("newer/" + PhotoName(2));
  tree_.WritePhoto("newer/" + PhotoName(3));
  CreateOnTree();
  // Two runs over sibling directories leave two journals, of 1 and of 2 photos, so the directory
  // and the number in each question tell which run is meant.
  controls_.directory = (tree_.Path() / "older").string();
  Start();
  controls_.directory = (tree_.Path() / "newer").string();
  Start();
  ASSERT_EQ(ToolRuns().size(), 3u);

  controls_.calls.clear();
  bool locked = true;
  controls_.on_pending_events = [&] { locked = locked && InputsEnabled(false); };
  form_.ControlClicked(ControlId::btnVratit);
  ASSERT_FALSE(controls_.calls.empty());
  EXPECT_THAT(controls_.calls[0], ::testing::HasSubstr(" in " + (tree_.Path() / "newer").string() +
                                                       "? It wrote 2 photos;"));
  // The journal's records newest first: the order in which the photos'
  // copies took their places, backwards, which several tools at once need
  // not take in the walk's order.
  ASSERT_EQ(controls_.log.size(), 4u);
  EXPECT_EQ(controls_.log[0], (tree_.Path() / "newer").string() + "/");
  // The order of these two is left open, as it depends on which tool finished first.
  EXPECT_THAT((std::vector<std::string>{controls_.log[1], controls_.log[2]}),
              ::testing::UnorderedElementsAre("\t" + PhotoName(2), "\t" + PhotoName(3)));
  EXPECT_EQ(controls_.log[3], "Undone: 2 photos put back as they were, 0 already so, 0 changed since and "
                              "left as they are, 0 failed, in 1 directory.");
  // The runs used 3 tools, and this undo one more for each of its 2 photos, which makes 5; the
  // undo of the older run brings it to 6.
  EXPECT_EQ(ToolRuns().size(), 5u);
  EXPECT_TRUE(locked) << "the inputs, Undo among them, are locked while it runs";
  EXPECT_GT(controls_.pending_events, 0);
  EXPECT_EQ(controls_.calls.back(), "enable btnVratit") << "the run before it is offered next";

  controls_.calls.clear();
  form_.ControlClicked(ControlId::btnVratit);
  ASSERT_FALSE(controls_.calls.empty());
  EXPECT_THAT(controls_.calls[0], ::testing::HasSubstr(" in " + (tree_.Path() / "older").string() +
                                                       "? It wrote 1 photo;"));
  EXPECT_EQ(controls_.log.back(),
            "Undone: 1 photo put back as it was, 0 already so, 0 changed since and left as they are, 0 failed, in "
            "1 directory.");
  EXPECT_EQ(controls_.calls.back(), "disable btnVratit") << "nothing left to undo";

  // Each run once: the photos are as they were, and a second undo finds nothing.
  controls_.calls.clear();
  form_.ControlClicked(ControlId::btnVratit);
  // The form looks for a journal again at the click and does not rely on the button's state. As it
  // finds none, it asks nothing, clears no log and only disables the button.
  EXPECT_EQ(controls_.calls, std::vector<std::string>{"disable btnVratit"});
  EXPECT_EQ(ToolRuns().size(), 6u);
  // The directory is still "newer". Its two photos are stamped afresh, which shows that the undo
  // took the dates out again.
  Start();
  EXPECT_EQ(controls_.log.back(), "Finished: 2 photos stamped, 0 already dated, 0 failed, in 1 directory.")
      << "the undone photos have no dates again";
}

TEST_F(MainFormTest, APreviewAndARunThatWritesNothingKeepNoJournal) {
  tree_.WritePhoto(PhotoName(1));
  CreateOnTree();
  form_.ControlClicked(ControlId::btnNahlad);
  EXPECT_FALSE(fs::exists(journals_)) << "a preview writes nothing";
  Start();
  Start();  // already dated: writes nothing
  std::size_t journals = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(journals_)) {
    // The comparison adds 1 for each .csv file and 0 for anything else in the folder.
    journals += entry.path().extension() == ".csv";
  }
  EXPECT_EQ(journals, 1u) << "the first run's alone";
  // The second run wrote nothing and must not hide the first one's journal from the undo.
  EXPECT_TRUE(controls_.Enabled(ControlId::btnVratit)) << "the run that wrote offered still";
}

TEST_F(MainFormTest, ARunWhoseJournalCannotBeKeptSaysSoAndStampsAsBefore) {
  tree_.WritePhoto(PhotoName(1));
  fs::create_directories(journals_.parent_path());
  // A plain file stands where the folder of the journals should be, so no journal can be made. The
  // folder above it has to exist for this file to be created.
  std::ofstream(journals_) << "in the way";
  CreateOnTree();
  Start();
  // Four lines: the notice, the directory, the photo and the summary. The missing journal does not
  // keep the photos from being stamped.
  ASSERT_EQ(controls_.log.size(), 4u);
  EXPECT_EQ(controls_.log[0], "This run keeps no journal, so it cannot be undone: " + journals_.string() +
                                  " is not a directory.");
  EXPECT_EQ(controls_.log.back(), "Finished: 1 photo stamped, 0 already dated, 0 failed, in 1 directory.");
  EXPECT_FALSE(controls_.Enabled(ControlId::btnVratit));
}

TEST_F(MainFormTest, ASlovakWindowGivesThePlatformsAndTheJournalsOwnReasonsInSlovak) {
  // The name has the form of a photo's name, so the walk takes it for one. A plain open for
  // reading would wait for a writer that does not come, so the kind of the file has to be found
  // out before it is read.
  const std::string fifo = "'10-03-27 14.05.09 x.jpg";
  ASSERT_EQ(mkfifo((tree_.Path() / fifo).c_str(), 0644), 0);
  fs::create_directories(journals_.parent_path());
  std::ofstream(journals_) << "in the way";
  WriteSettings("[Hlavne]\nJazyk=1\n");
  CreateOnTree();
  Start();
  ASSERT_GE(controls_.log.size(), 3u);
  EXPECT_EQ(controls_.log[0], u8"Tento beh si nevedie z\u00E1znam, preto sa ned\u00E1 vr\u00E1ti\u0165: " +
                                  journals_.string() + u8" nie je prie\u010Dinok.");
  EXPECT_THAT(controls_.log, ::testing::Contains(::testing::HasSubstr(
                                 "\t" + fifo + u8"\t - d\u00E1tum nezap\u00EDsan\u00FD, lebo je to FIFO, nie be\u017En\u00FD s\u00FAbor")))
      << ::testing::PrintToString(controls_.log);
}

// --- closing ---

TEST_F(MainFormTest, ClosingDuringARunAsksAndYesStopsAfterTheRunningPhotoSavesAndCloses) {
  // Two photos more than can be under way at once, so that some are left when the answer comes.
  const int photos = static_cast<int>(Processors()) + 2;
  for (int second = 1; second <= photos; ++second) tree_.WritePhoto(PhotoName(second));
  CreateOnTree();
  std::vector<bool> answers;
  std::string settings_at_close;
  std::size_t runs_at_close = 0;
  controls_.on_pending_events = [&] {
    // An empty list of answers means that no close was tried yet, and a tool in the log means that
    // the run is past its counting. The block is entered once, during the writing.
    if (answers.empty() && !ToolRuns().empty()) {
      // The answer is Yes, but the call returns false: the form is in the middle of Start, and the
      // window must outlive it. The form notes the wish and asks for the close itself when the run
      // has ended.
      answers.push_back(form_.CloseRequested());
      settings_at_close = ReadFile(settings_);
      runs_at_close = ToolRuns().size();
      answers.push_back(form_.CloseRequested());  // a second close during the run asks nothing
    }
  };
  Start();

  EXPECT_EQ(answers, (std::vector<bool>{false, false})) << "the window stays until the run has stopped";
  const std::string question =
      "question A run is under way. Stop it after the photos being written now, and close the window?";
  EXPECT_EQ(std::count(controls_.calls.begin(), controls_.calls.end(), question), 1);
  EXPECT_EQ(controls_.question_buttons, (std::pair<std::string, std::string>("Yes", "No")));
  EXPECT_EQ(settings_at_close, "[Hlavne]\nJazyk=0\nPriecinok=" + tree_.Path().string() + "\n")
      << "the directory is saved at once";
  EXPECT_LE(ToolRuns().size(), Processors()) << "only the photos under way at the answer";
  // Confirms that the close came while photos were left; otherwise the limit above would prove
  // nothing.
  EXPECT_LT(runs_at_close, static_cast<std::size_t>(photos));
  for (const testing::FakeToolRun& run : ToolRuns()) EXPECT_TRUE(run.finished);
  EXPECT_THAT(controls_.log.back(), ::testing::StartsWith("Stopped: "));
  EXPECT_TRUE(controls_.error_boxes.empty());
  ASSERT_FALSE(controls_.calls.empty());
  EXPECT_EQ(controls_.calls.back(), "close window") << "asked for once the inputs were unlocked";
  EXPECT_EQ(std::count(controls_.calls.begin(), controls_.calls.end(), "close window"), 1);

  // The close that the form asked for comes back as an ordinary request. Now it is granted without
  // a question.
  EXPECT_TRUE(form_.CloseRequested()) << "the window's own close request then closes it";
  EXPECT_EQ(ReadFile(settings_), settings_at_close) << "nothing saved a second time";
}

TEST_F(MainFormTest, ClosingDuringARunAnsweredNoLetsTheRunGoOnAndAsksAgainNextTime) {
  for (int second = 1; second <= 3; ++second) tree_.WritePhoto(PhotoName(second));
  WriteSettings("[Hlavne]\nJazyk=1\n");
  CreateOnTree();
  controls_.answer_yes = false;
  int asked = 0;
  controls_.on_pending_events = [&] {
    // Tries to close twice, at different passes of the events, and gets a No each time.
    if (asked < 2 && !ToolRuns().empty()) {
      ++asked;
      EXPECT_FALSE(form_.CloseRequested());
    }
  };
  Start();
  const std::string question = u8"question Zapisovanie e\u0161te prebieha. Zastavi\u0165 ho po fotografi\u00E1ch, "
                               u8"ktor\u00E9 sa pr\u00E1ve zapisuj\u00FA, a zatvori\u0165 okno?";
  // Two questions for two tries: a No is not remembered, whereas after a Yes further closes during
  // the run are silent.
  EXPECT_EQ(std::count(controls_.calls.begin(), controls_.calls.end(), question), 2) << "in the window's language";
  EXPECT_EQ(controls_.question_buttons, (std::pair<std::string, std::string>(u8"\u00C1no", "Nie")));
  EXPECT_EQ(ToolRuns().size(), 3u) << "the run went on to its end";
  EXPECT_THAT(controls_.log.back(), ::testing::StartsWith("Hotovo: "));
  EXPECT_EQ(std::count(controls_.calls.begin(), controls_.calls.end(), "close window"), 0);
  EXPECT_EQ(ReadFile(settings_), "[Hlavne]\nJazyk=1\n") << "nothing saved";

  EXPECT_TRUE(form_.CloseRequested()) << "idle, the window closes without a question";
  EXPECT_EQ(std::count(controls_.calls.begin(), controls_.calls.end(), question), 2);
  // The No above saved nothing, so the directory is written only now, by the close that goes
  // through.
  EXPECT_EQ(ReadFile(settings_), "[Hlavne]\nJazyk=1\nPriecinok=" + tree_.Path().string() + "\n");
}

TEST_F(MainFormTest, ClosingWhileIdleClosesAtOnce) {
  CreateOnTree();
  EXPECT_TRUE(form_.CloseRequested());
  // The form grants the request directly, so it must not also ask the controls to close the
  // window.
  EXPECT_TRUE(controls_.calls.empty()) << "no close asked for later";
  EXPECT_EQ(ReadFile(settings_), "[Hlavne]\nJazyk=0\nPriecinok=" + tree_.Path().string() + "\n");
}

TEST_F(MainFormTest, AnErrorInARunIsShownLeavesTheInputsLockedAndAPendingCloseHappens) {
  tree_.WritePhoto(PhotoName(1));
  CreateOnTree();
  controls_.fail_log_lines = true;
  controls_.on_pending_events = [&] {
    // The first pass comes before any line is logged, so the Yes to the close is already noted
    // when the log fails.
    if (controls_.pending_events == 1) {
      EXPECT_FALSE(form_.CloseRequested());
    }
  };
  Start();
  EXPECT_EQ(controls_.error_boxes, std::vector<std::string>{"The log is gone."});
  // The error leaves the run before its last step, so the inputs stay as the run had set them.
  EXPECT_TRUE(InputsEnabled(false)) << "the run ended before unlocking them";
  EXPECT_TRUE(controls_.Enabled(ControlId::btnZastav));
  // The noted close must be carried out on the way out of a failed run too, or the user's Yes
  // would be lost and the window would stay with its inputs locked.
  EXPECT_EQ(std::count(controls_.calls.begin(), controls_.calls.end(), "close window"), 1);
}

}  // namespace
}  // namespace mirelta
