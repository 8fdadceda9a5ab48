// mirelta.exe's window, driven from inside the test program on a real
// display: its controls, a run with the fake tool, the error box, and the
// settings file beside the executable (this test program's own folder).

#include <windows.h>

#include <commctrl.h>
#include <oleacc.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "engine/platform/platform.h"
#include "engine/write/tool_stamper.h"
#include "support/fake_tool_log.h"
#include "support/held_tool_runs.h"
#include "support/photo_names.h"
#include "support/scoped_environment.h"
#include "support/scoped_temp_dir.h"
#include "ui/core/control_table.h"
#include "ui/core/language_texts.h"
#include "ui/core/window_arguments.h"
#include "ui/win32/command_line.h"
#include "ui/win32/main_window.h"
#include "ui/win32/message_loop.h"
#include "ui/win32/wide_text.h"

namespace mirelta::ui::win32 {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::HeldToolRuns;
using testing::PhotoName;
using testing::ReadFakeToolLog;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;

// Drives a real MainWindow with Win32 messages and compares what its controls, the fake tool's log
// and settings.ini then hold. The window reads its settings while it is constructed, so a test
// writes the file first, then builds and shows the window, and only then clicks or presses keys. A
// click on Start returns when the run is over; what has to happen during a run, or while a message
// box is up, therefore comes from a Ticker, set up before the click. HeldToolRuns keeps the tools
// waiting until such a step releases them, so these tests need no guessed delays.
fs::path SettingsBesideProgram() {
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  return fs::path(program).parent_path() / L"settings.ini";
}

// Binary mode keeps each "\r\n" as it stands in the file, so tests compare exact bytes. A file
// that cannot be opened reads as empty.
std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before a window or a tool looks at it.
void WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Text(HWND window) {
  // GetWindowTextW counts the terminating null in the buffer's size but not in its result: for
  // "Start" the buffer has 6 characters, 5 are reported, and the resize drops the null.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return Narrowed(text);
}

/// A control's place in its window's client area.
RECT PlaceOf(HWND control) {
  RECT place{};
  GetWindowRect(control, &place);
  // A RECT lies in memory as two POINTs, so the count of 2 converts both corners from screen to
  // client coordinates.
  MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
  return place;
}

/// Each test starts from a settings file of its own beside the program, and
/// leaves none behind.
class Win32WindowTest : public ::testing::Test {
 protected:
  // remove_all rather than remove, because one test puts a folder at this path; it does nothing
  // where the path is absent.
  void SetUp() override { fs::remove_all(settings_); }
  void TearDown() override {
    // The tests share one thread and so one message queue: a WM_QUIT left by a closed window would
    // otherwise end the dispatching of a later test.
    DispatchAll();
    fs::remove_all(settings_);
  }

  /// Presses and releases `key` on `control`, which takes the focus first,
  /// as the keyboard does, and lets the window handle it.
  static void Press(MainWindow& window, HWND control, WPARAM key) {
    // Key messages belong to the window with the focus, and several tests compare where the focus
    // went from here.
    SetFocus(control);
    // Posted, not sent: a sent message goes straight to the control's procedure and misses the
    // message loop, where the dialog keys are handled.
    PostMessageW(control, WM_KEYDOWN, key, 0);
    // Windows sets bits 30 and 31 in each WM_KEYUP: the key was down before, and it is now being
    // released.
    PostMessageW(control, WM_KEYUP, key, 0xC0000000);
    DispatchPendingMessages(window.Handle());
  }

  /// Dispatches every waiting message, the request to end included.
  static void DispatchAll() {
    // PeekMessageW, unlike GetMessageW, returns true for WM_QUIT as well, so the loop takes it off
    // the queue and goes on until nothing waits.
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }

  // SendMessageW returns only when the button's click has been handled, so after clicking Start a
  // test can read the finished log at once.
  static void Click(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }

  const fs::path settings_ = SettingsBesideProgram();
  /// The runs' journals go with the test.
  const ScopedTempDir local_data_;
  // Declared after `local_data_`, whose path it needs. Members are destroyed in reverse order, so
  // the variable is put back before its directory goes.
  const ScopedEnvironment local_data_variable_{"LOCALAPPDATA", local_data_.Path().u8string()};
};

/// Runs `step` from a thread timer every `milliseconds`, while the guard
/// lives; timers fire wherever the thread dispatches messages, also inside
/// a run or a message box.
class Ticker {
 public:
  Ticker(UINT milliseconds, std::function<void()> step) {
    step_ = std::move(step);
    // Without a window SetTimer ignores the id it is given and returns a new one, which KillTimer
    // needs later.
    id_ = SetTimer(nullptr, 0, milliseconds, &Ticker::OnTick);
  }
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;
  ~Ticker() {
    KillTimer(nullptr, id_);
    // KillTimer leaves a WM_TIMER that is already queued. With the step cleared, OnTick does
    // nothing for such a late message instead of calling a lambda whose captured variables are
    // gone.
    step_ = nullptr;
  }

 private:
  static void CALLBACK OnTick(HWND, UINT, UINT_PTR, DWORD) {
    // A step that opens a message box, or otherwise dispatches messages, can be entered again by
    // the next tick before it returns. The steps below therefore note what they have done before
    // they act.
    if (step_) step_();
  }
  // Static because a timer callback receives no pointer of the caller's. Only one Ticker may live
  // at a time: a second would replace the step of the first, and clear it on leaving.
  static inline std::function<void()> step_;
  UINT_PTR id_;
};

/// How many tools a run of the window has at once.
int Processors() { return static_cast<int>(mirelta::DefaultJobs(*mirelta::CreateSystemPlatform())); }

/// A tree of `photos` photos, for which the fake tool works `sleep_ms`
/// each and keeps its log; the settings file names the tree.
class PhotoTree {
 public:
  PhotoTree(const fs::path& settings, int photos, const char* sleep_ms)
      : log_("MIRELTA_FAKE_LOG", (tree_.Path() / "fake.log").u8string()), sleep_("MIRELTA_FAKE_SLEEP_MS", sleep_ms) {
    // The name decides the stamp: the tests expect 2010:03:27 14:05:00 for PhotoName(0) and
    // 14:05:05 for PhotoName(5).
    for (int second = 0; second < photos; ++second) tree_.WritePhoto(PhotoName(second));
    // Written here, so a PhotoTree has to exist before the MainWindow that is to open on it.
    WriteBytes(settings, SettingsText());
  }

  /// The settings file that names the tree.
  std::string SettingsText() const { return "[Hlavne]\r\nPriecinok=" + tree_.Path().u8string() + "\r\n"; }
  // Reads the log afresh at each call, so a Ticker's step can poll it to learn that the first tool
  // has started.
  std::vector<testing::FakeToolRun> Runs() const { return ReadFakeToolLog(tree_.Path() / "fake.log"); }
  const fs::path& Path() const { return tree_.Path(); }

 private:
  // First of the members, since the log's path lies in it; it is also destroyed last, after both
  // variables have been put back.
  ScopedTempDir tree_;
  ScopedEnvironment log_;
  ScopedEnvironment sleep_;
};

TEST_F(Win32WindowTest, ControlsStandAtTheirPlacesInTabOrder) {
  MainWindow window;
  window.Show(SW_SHOWNORMAL);
  // The table's places are compared unscaled below, which holds only where a length of 96 stays
  // 96.
  ASSERT_EQ(window.Scaled(96), 96) << "the layout is checked at 96 dpi";

  RECT client{};
  GetClientRect(window.Handle(), &client);
  EXPECT_EQ(client.right, kClientWidth);
  EXPECT_EQ(client.bottom, kClientHeight);
  const LONG_PTR style = GetWindowLongPtrW(window.Handle(), GWL_STYLE);
  // Compared with the whole mask: a test for nonzero would pass with just one of the four styles
  // set.
  EXPECT_EQ(style & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME),
            WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME)
      << "the user can make the window larger";
  EXPECT_EQ(Text(window.Handle()), kApplicationTitle);

  for (const ControlRow& row : ControlTable()) {
    SCOPED_TRACE(row.name);
    const RECT place = PlaceOf(window.ControlHandle(row.id));
    EXPECT_EQ(place.left, row.place.left);
    EXPECT_EQ(place.top, row.place.top);
    // A label that sizes itself takes its width from its text and font, so only its position and
    // some width can be required.
    if (row.Has(kAutoSize)) {
      EXPECT_GT(place.right - place.left, 0);
    } else if (row.kind == ControlKind::kDriveBox) {
      // Closed, a drop-down list is as high as the system makes it for the font.
      EXPECT_EQ(place.right - place.left, row.place.width);
      EXPECT_NEAR(place.bottom - place.top, row.place.height, 3);
    } else {
      EXPECT_EQ(place.right - place.left, row.place.width);
      EXPECT_EQ(place.bottom - place.top, row.place.height);
    }
  }
  // These four keep the table's caption in either language; the other texts come from
  // LanguageTexts.
  for (const ControlId fixed : {ControlId::lblJazyk, ControlId::rbEn, ControlId::rbSk, ControlId::lblO}) {
    EXPECT_EQ(Text(window.ControlHandle(fixed)), RowOf(fixed).caption);
  }

  // Tab visits the tab order, of the radio group only the checked button.
  EXPECT_EQ(GetFocus(), window.ControlHandle(kFocusAtStart));
  std::vector<HWND> visited;
  // Undo is a stop where it is enabled (where a run can be undone).
  EnableWindow(window.ControlHandle(ControlId::btnVratit), TRUE);
  HWND control = window.ControlHandle(kFocusAtStart);
  // Nine different stops are expected in ten steps. The tenth is the drive box again, which shows
  // that Tab wraps round to the start.
  for (std::size_t i = 0; i < kTabOrder.size(); ++i) {
    visited.push_back(control);
    control = GetNextDlgTabItem(window.Handle(), control, FALSE);
  }
  const auto handle = [&](ControlId id) { return window.ControlHandle(id); };
  EXPECT_THAT(visited, ElementsAre(handle(ControlId::dcbDisk), handle(ControlId::dlbPriecinok),
                                   handle(ControlId::chkNazvy), handle(ControlId::btnNahlad),
                                   handle(ControlId::btnStart), handle(ControlId::btnVratit),
                                   handle(ControlId::memPriebeh), handle(ControlId::rbEn),
                                   handle(ControlId::btnZastav), handle(ControlId::dcbDisk)));

  // The check box of names wraps its text and starts unchecked.
  const LONG_PTR box = GetWindowLongPtrW(handle(ControlId::chkNazvy), GWL_STYLE);
  // A button's type is a number in the low bits of the style, not a set of flags, so it is masked
  // out and compared whole; BS_MULTILINE is a flag of its own.
  EXPECT_EQ(box & BS_TYPEMASK, BS_AUTOCHECKBOX);
  EXPECT_NE(box & BS_MULTILINE, 0);
  EXPECT_EQ(SendMessageW(handle(ControlId::chkNazvy), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(Text(handle(ControlId::chkNazvy)), EnglishTexts().chkNazvy);
}

TEST_F(Win32WindowTest, TheKeyboardMovesBetweenControlsEntersDirectoriesAndSwitchesLanguage) {
  const ScopedTempDir tree;
  fs::create_directories(tree.Path() / "inner");
  WriteBytes(settings_, "[Hlavne]\r\nPriecinok=" + tree.Path().u8string() + "\r\n");
  MainWindow window;
  window.Show(SW_SHOWNORMAL);

  // Tab leaves the log, which takes every other key, for the radio group.
  Press(window, window.ControlHandle(ControlId::memPriebeh), VK_TAB);
  EXPECT_EQ(GetFocus(), window.ControlHandle(ControlId::rbEn));

  // Enter in the directory list enters the selected row: the last one,
  // the subdirectory.
  HWND list = window.ControlHandle(ControlId::dlbPriecinok);
  // The list holds the path down to the open directory first and its subdirectories after that, so
  // with "inner" as the only subdirectory the index rows - 1 is its row.
  const LRESULT rows = SendMessageW(list, LB_GETCOUNT, 0, 0);
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(rows - 1), 0);
  Press(window, list, VK_RETURN);
  EXPECT_EQ(window.Directories().Directory(), (tree.Path() / "inner").wstring());

  // An arrow key moves through the radio group and checks the button.
  Press(window, window.ControlHandle(ControlId::rbEn), VK_RIGHT);
  EXPECT_EQ(GetFocus(), window.ControlHandle(ControlId::rbSk));
  EXPECT_EQ(SendMessageW(window.ControlHandle(ControlId::rbSk), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(Text(window.ControlHandle(ControlId::btnStart)), SlovakTexts().btnStart);
  // The switch is saved at once, not at closing: the window is still open here. Jazyk is 1 for
  // Slovak and 0 for English.
  EXPECT_THAT(ReadBytes(settings_), HasSubstr("Jazyk=1"));
}

/// The part of the client area that a control draws in: its window, and
/// for an auto-sized label the rectangle that its text takes in its own
/// font, wherever that reaches beyond the window.
RECT DrawnPlace(HWND control, const ControlRow& row) {
  RECT place = PlaceOf(control);
  if (!row.Has(kAutoSize)) return place;
  const std::wstring text = Widened(Text(control));
  HDC dc = GetDC(control);
  // A device context from GetDC starts with the system's default font. Without selecting the
  // control's own font, the measured width would be that of other letters.
  const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT measured{0, 0, 0, 0};
  // DT_CALCRECT measures without drawing, and DT_NOPREFIX counts an "&" as a character instead of
  // an underline mark. The rectangle starts at 0,0, so its right and bottom are the text's width
  // and height.
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  // The font belongs to the control, so it is taken out of the device context again before that is
  // released.
  SelectObject(dc, previous);
  ReleaseDC(control, dc);
  // The larger of the two counts: a label at 8 with a window 40 wide and a text 55 wide ends at
  // 63, not at 48.
  place.right = std::max(place.right, place.left + measured.right);
  place.bottom = std::max(place.bottom, place.top + measured.bottom);
  return place;
}

/// The face name of the font that a control draws its text in.
std::string FaceOf(HWND control) {
  HDC dc = GetDC(control);
  const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
  wchar_t face[LF_FACESIZE] = {};
  // Gives the face that the system really chose, which can differ from the requested one where
  // that font is not installed; the LOGFONTW of the font would only repeat the request.
  GetTextFaceW(dc, LF_FACESIZE, face);
  SelectObject(dc, previous);
  ReleaseDC(control, dc);
  return Narrowed(face);
}

/// The name that the system's accessibility gives a control, as a screen
/// reader asks for it; "<none>" where it gives no object.
std::string AccessibleName(HWND control) {
  IAccessible* accessible = nullptr;
  if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                        reinterpret_cast<void**>(&accessible)))) {
    return "<none>";
  }
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  // CHILDID_SELF asks for the name of the control itself, not of an element inside it such as a
  // list row.
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  const HRESULT result = accessible->get_accName(self, &name);
  std::string text = SUCCEEDED(result) && name != nullptr ? Narrowed(std::wstring(name, SysStringLen(name))) : "";
  // The caller owns the returned string; SysFreeString accepts null, so no check is needed.
  SysFreeString(name);
  accessible->Release();
  return text;
}

TEST_F(Win32WindowTest, EveryControlHasTheNameAScreenReaderSpeaksInEitherLanguage) {
  MainWindow window;
  window.Show(SW_SHOWNORMAL);
  // Slovak comes first because a window without settings opens in English, where a click on the
  // English button changes nothing. In this order both clicks really switch the texts.
  for (const ControlId language : {ControlId::rbSk, ControlId::rbEn}) {
    SCOPED_TRACE(RowOf(language).name);
    Click(window.ControlHandle(language));
    const LanguageTexts& texts = language == ControlId::rbSk ? SlovakTexts() : EnglishTexts();
    for (const ControlRow& row : ControlTable()) {
      SCOPED_TRACE(row.name);
      const HWND control = window.ControlHandle(row.id);
      // The table says where each control's name comes from, and each source has its own check. A
      // row added with a new source needs a case here, or it passes unchecked.
      switch (row.naming.source) {
        case NameSource::kCaption:
          // Labels, buttons, check boxes and radio buttons: their captions.
          EXPECT_EQ(AccessibleName(control), Text(control));
          // This label shows the chosen directory instead of a fixed caption, so it is not
          // required to hold text.
          if (row.id != ControlId::lblVyber) {
            EXPECT_NE(Text(control), "");
          }
          break;
        case NameSource::kLabel:
          // The label of its step stands just before it, where readers
          // look for the name of a list or an edit control.
          EXPECT_EQ(GetWindow(window.ControlHandle(row.naming.label), GW_HWNDNEXT), control);
          EXPECT_EQ(Text(window.ControlHandle(row.naming.label)), AccessibleTextOf(row.id, texts).name);
          break;
        case NameSource::kOwn:
          break;
      }
    }
    // The list and the progress bar also carry their names as window text,
    // where Wine's accessibility reads them; the log's text is the log, and
    // the drive box's its drive, so theirs are annotations only, which Wine
    // does not read back.
    for (const ControlId named : {ControlId::dlbPriecinok, ControlId::pbPriebeh}) {
      EXPECT_EQ(AccessibleName(window.ControlHandle(named)), AccessibleTextOf(named, texts).name) << RowOf(named).name;
    }
  }
}

TEST_F(Win32WindowTest, NoControlCoversAnotherInEitherLanguageAtEitherDpi) {
  for (const int dpi : {96, 144}) {
    // The resolution is passed in, so the layout at 144 dpi is checked on a display of 96 dpi too.
    MainWindow window(dpi);
    window.Show(SW_SHOWNORMAL);
    for (const ControlId language : {ControlId::rbEn, ControlId::rbSk}) {
      SCOPED_TRACE(std::to_string(dpi) + " dpi, " + RowOf(language).name);
      Click(window.ControlHandle(language));
      ASSERT_EQ(SendMessageW(window.ControlHandle(language), BM_GETCHECK, 0, 0), BST_CHECKED);
      for (const ControlRow& row : ControlTable()) {
        HWND control = window.ControlHandle(row.id);
        LOGFONTW font{};
        // Reads back the font as it was requested, to compare with the table; what the system
        // chose for it is printed at the end of the pass.
        GetObjectW(reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
        EXPECT_EQ(Narrowed(font.lfFaceName), FaceName(row.font)) << row.name;
        // A negative lfHeight means the height of the characters without the internal leading. At
        // 144 dpi it grows by half: a height of 12 would become -18.
        EXPECT_EQ(font.lfHeight, -MulDiv(kFontPixelHeight, dpi, 96)) << row.name;
        // The drawn place is compared with the windows of all the others. As each control takes
        // its turn as `row`, a text that overflows is caught on whichever side it does.
        const RECT mine = DrawnPlace(control, row);
        for (const ControlRow& other : ControlTable()) {
          if (other.id == row.id) continue;
          const RECT theirs = PlaceOf(window.ControlHandle(other.id));
          RECT common{};
          // IntersectRect treats the right and bottom edges as outside, so controls that only
          // touch do not count as covering each other.
          EXPECT_FALSE(IntersectRect(&common, &mine, &theirs))
              << row.name << " (" << mine.left << "," << mine.top << "-" << mine.right << "," << mine.bottom
              << ") covers " << other.name << " (" << theirs.left << "," << theirs.top << "-" << theirs.right
              << "," << theirs.bottom << ")";
        }
      }
    }
    std::printf("at %d dpi the window's fonts are %s and %s\n", dpi,
                FaceOf(window.ControlHandle(ControlId::lblJazyk)).c_str(),
                FaceOf(window.ControlHandle(ControlId::lblO)).c_str());
  }
}

TEST_F(Win32WindowTest, ArrowKeysOnAButtonNeverReachALabelAndTheDefaultFrameFollowsTheFocus) {
  MainWindow window;
  window.Show(SW_SHOWNORMAL);
  const auto is_label = [&](HWND focus) {
    for (const ControlRow& row : ControlTable()) {
      if (row.kind == ControlKind::kLabel && window.ControlHandle(row.id) == focus) return true;
    }
    return false;
  };
  for (const ControlId button : {ControlId::btnZastav, ControlId::btnStart}) {
    // In a dialog the arrow keys move the focus within the control's group. Each of these buttons
    // has to be a group of its own, or an arrow would hand the focus to a neighbour.
    for (const WPARAM key : {VK_DOWN, VK_RIGHT, VK_UP, VK_LEFT}) {
      Press(window, window.ControlHandle(button), key);
      EXPECT_FALSE(is_label(GetFocus())) << RowOf(button).name << ", key " << key;
      EXPECT_EQ(GetFocus(), window.ControlHandle(button)) << RowOf(button).name << ", key " << key;
    }
  }

  const auto button_type = [&](ControlId button) {
    return GetWindowLongPtrW(window.ControlHandle(button), GWL_STYLE) & BS_TYPEMASK;
  };
  // Tab from the radio group reaches Stop, which shows the default frame;
  // Tab on leaves it, and the frame goes with the focus.
  Press(window, window.ControlHandle(ControlId::rbEn), VK_TAB);
  ASSERT_EQ(GetFocus(), window.ControlHandle(ControlId::btnZastav));
  EXPECT_EQ(button_type(ControlId::btnZastav), BS_DEFPUSHBUTTON);
  Press(window, window.ControlHandle(ControlId::btnZastav), VK_TAB);
  ASSERT_EQ(GetFocus(), window.ControlHandle(ControlId::dcbDisk));
  EXPECT_EQ(button_type(ControlId::btnZastav), BS_PUSHBUTTON);
  // Start does not take the frame over either: with the focus on the drive box, neither button
  // looks like the default.
  EXPECT_EQ(button_type(ControlId::btnStart), BS_PUSHBUTTON);

  // A click elsewhere moves the focus without the dialog keys: the frame
  // goes all the same.
  SetFocus(window.ControlHandle(ControlId::btnZastav));
  EXPECT_EQ(button_type(ControlId::btnZastav), BS_DEFPUSHBUTTON);
  SetFocus(window.ControlHandle(ControlId::dlbPriecinok));
  EXPECT_EQ(button_type(ControlId::btnZastav), BS_PUSHBUTTON);
}

TEST_F(Win32WindowTest, ALargerWindowGrowsTheListAndTheLogAndItsSizeIsKept) {
  WriteBytes(settings_, "[Hlavne]\r\nSirka=766\r\nVyska=602\r\n");
  {
    MainWindow window;
    window.Show(SW_SHOWNORMAL);
    ASSERT_EQ(window.Scaled(96), 96) << "the layout is checked at 96 dpi";
    RECT client{};
    GetClientRect(window.Handle(), &client);
    EXPECT_EQ(client.right, 766) << "the saved size";
    EXPECT_EQ(client.bottom, 602);
    // The saved client area is 200 wider and 72 higher than the first size of 566 by 530. The
    // extra height is halved: the log starts at 412 instead of 376, pushed down by the list's 36,
    // and is 125 high instead of 89, its own 36.
    const struct {
      ControlId id;
      RECT place;
    } cases[] = {
        {ControlId::dlbPriecinok, {200, 128, 200 + 561, 128 + 189}},
        {ControlId::memPriebeh, {8, 412, 8 + 753, 412 + 125}},
        {ControlId::btnZastav, {664, 388, 664 + 97, 388 + 20}},
        {ControlId::pbPriebeh, {8, 542, 8 + 753, 542 + 16}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(RowOf(c.id).name);
      const RECT place = PlaceOf(window.ControlHandle(c.id));
      EXPECT_EQ(place.left, c.place.left);
      EXPECT_EQ(place.top, c.place.top);
      EXPECT_EQ(place.right, c.place.right);
      EXPECT_EQ(place.bottom, c.place.bottom);
    }

    // No smaller than the first size.
    SetWindowPos(window.Handle(), nullptr, 0, 0, 200, 200, SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(window.Handle(), &client);
    EXPECT_EQ(client.right, kClientWidth);
    EXPECT_EQ(client.bottom, kClientHeight);
    EXPECT_EQ(PlaceOf(window.ControlHandle(ControlId::memPriebeh)).bottom, 376 + 89);
    // Closing is what saves the size, so it comes after the shrinking: the file must then hold the
    // smaller size, not the 766 by 602 it began with.
    SendMessageW(window.Handle(), WM_CLOSE, 0, 0);
  }
  EXPECT_THAT(ReadBytes(settings_), HasSubstr("Sirka=566\r\nVyska=530\r\n")) << "the size at closing";
}

TEST_F(Win32WindowTest, LogTabStopsAreThoseOfTheEditControl) {
  MainWindow window;
  HWND log = window.ControlHandle(ControlId::memPriebeh);
  SetWindowTextW(log, L"\tx");
  // Character 0 is the tab and character 1 the "x". The distance between their left edges is one
  // tab stop, free of the control's left margin.
  const LRESULT tab = SendMessageW(log, EM_POSFROMCHAR, 0, 0);
  const LRESULT after = SendMessageW(log, EM_POSFROMCHAR, 1, 0);
  HDC dc = GetDC(log);
  const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(log, WM_GETFONT, 0, 0)));
  SIZE sample{};
  // The tab stop is set in dialog units, which depend on the font's average character width, so
  // the sample is measured in the log's own font. The size less 1 leaves out the terminating null.
  GetTextExtentPoint32A(dc, kAverageWidthSample, static_cast<int>(sizeof kAverageWidthSample - 1), &sample);
  SelectObject(dc, previous);
  ReleaseDC(log, dc);
  // EM_POSFROMCHAR packs x into the low word as a signed 16-bit number; the cast to short keeps a
  // position left of the client area negative.
  EXPECT_EQ(static_cast<short>(LOWORD(after)) - static_cast<short>(LOWORD(tab)),
            DialogUnitsToPixels(kLogTabStopDialogUnits, sample.cx));
}

/// Moves the tool beside the program out of the way while it lives.
class ToolAway {
 public:
  // The throwing form of rename: where there is no tool to move, the test fails here and not later
  // with a misleading log.
  ToolAway() { fs::rename(tool_, away_); }
  ToolAway(const ToolAway&) = delete;
  ToolAway& operator=(const ToolAway&) = delete;
  ~ToolAway() {
    // A destructor must not throw, so the way back takes an error code.
    std::error_code error;
    fs::rename(away_, tool_, error);
  }
  const fs::path& Tool() const { return tool_; }

 private:
  fs::path tool_ = SettingsBesideProgram().parent_path() / "exiv2.exe";
  fs::path away_ = SettingsBesideProgram().parent_path() / "exiv2.exe.away";
};

TEST_F(Win32WindowTest, WithoutTheToolTheLogSaysOnceWhereItLookedAndEachPhotoFails) {
  const PhotoTree tree(settings_, 2, "0");
  const ToolAway away;
  MainWindow window;
  window.Show(SW_SHOWNORMAL);
  Click(window.ControlHandle(ControlId::btnStart));
  const std::string log = Text(window.ControlHandle(ControlId::memPriebeh));
  const std::string said = "exiv2.exe was not found: looked for " + away.Tool().u8string() + "\r\n";
  EXPECT_THAT(log, ::testing::StartsWith(said));
  // The search begins behind the first message, so a second "not found" for the second photo would
  // fail the test.
  EXPECT_EQ(log.find("not found", said.size()), std::string::npos) << log;
  EXPECT_THAT(log, HasSubstr("\t" + PhotoName(0) + "\t - Error #127\r\n"));
  EXPECT_THAT(log, ::testing::EndsWith("\t" + PhotoName(1) +
                                       "\t - Error #127\r\nFinished: 0 photos stamped, 0 already dated, 2 failed, "
                                       "in 1 directory."));
}

TEST_F(Win32WindowTest, ASlovakWindowSaysInSlovakThatTheToolIsMissing) {
  const PhotoTree tree(settings_, 2, "0");
  const ToolAway away;
  MainWindow window;
  window.Show(SW_SHOWNORMAL);
  Click(window.ControlHandle(ControlId::rbSk));
  Click(window.ControlHandle(ControlId::btnStart));
  const std::string log = Text(window.ControlHandle(ControlId::memPriebeh));
  // The accented letters are written as escapes, and u8 makes them the UTF-8 that Text() returns
  // whatever the encoding of this source.
  EXPECT_THAT(log, ::testing::StartsWith(u8"n\u00E1stroj exiv2.exe sa nena\u0161iel: h\u013Eadal sa ako " +
                                         away.Tool().u8string() + "\r\n"));
  EXPECT_THAT(log, ::testing::EndsWith("\t" + PhotoName(1) +
                                       u8"\t - Error #127\r\nHotovo: 0 fotografi\u00ED s nov\u00FDm d\u00E1tumom, "
                                       u8"0 u\u017E s d\u00E1tumom, 2 chyby, v 1 prie\u010Dinku."));
}

TEST_F(Win32WindowTest, RunLocksTheInputsAndStopsFromATimer) {
  // More photos than tools run at once, so that some are left.
  const int photos = 2 * Processors() + 2;
  // The photos take no time of their own; `held` alone decides how long the first tools run.
  const PhotoTree tree(settings_, photos, "0");
  const HeldToolRuns held;
  MainWindow window;
  window.Show(SW_SHOWNORMAL);
  const std::vector<ControlId> inputs = {ControlId::rbEn, ControlId::rbSk, ControlId::dcbDisk,
                                         ControlId::dlbPriecinok, ControlId::btnStart, ControlId::btnNahlad,
                                         ControlId::btnVratit};

  std::vector<bool> enabled_during_run;
  bool stop_enabled_during_run = false;
  {
    // The first tools wait at their start until the timer has seen the run
    // and clicked Stop.
    const Ticker stop(50, [&] {
      // Returns until a tool has logged its start, and again once the states are taken, so the
      // step does its work a single time however often the timer fires.
      if (!enabled_during_run.empty() || tree.Runs().empty()) return;
      for (const ControlId input : inputs) enabled_during_run.push_back(IsWindowEnabled(window.ControlHandle(input)));
      stop_enabled_during_run = IsWindowEnabled(window.ControlHandle(ControlId::btnZastav));
      // Stop is clicked before the tools are released. The other way round they could finish, and
      // further photos start, before the window knew of it.
      Click(window.ControlHandle(ControlId::btnZastav));
      held.Release();
    });
    // Returns only when the run has ended, so `enabled_during_run` can be read right after the
    // block.
    Click(window.ControlHandle(ControlId::btnStart));
  }

  EXPECT_THAT(enabled_during_run, ElementsAreArray(std::vector<bool>(inputs.size(), false)));
  EXPECT_TRUE(stop_enabled_during_run);
  for (const ControlId input : inputs) EXPECT_TRUE(IsWindowEnabled(window.ControlHandle(input)));
  const std::size_t runs = tree.Runs().size();
  // At least one, because the step waited for a tool to start. Those under way at the click still
  // finish, and the summary below counts them as stamped.
  EXPECT_GE(runs, 1U);
  EXPECT_LT(runs, static_cast<std::size_t>(photos)) << "Stop ends the walk at its next check";
  const std::string log = Text(window.ControlHandle(ControlId::memPriebeh));
  EXPECT_THAT(log, HasSubstr(PhotoName(0)));
  EXPECT_THAT(log, ::testing::EndsWith("; the photos not reached were left as they were."));
  EXPECT_THAT(log, HasSubstr("\r\nStopped: " + std::to_string(runs) + (runs == 1 ? " photo" : " photos") +
                             " stamped, 0 already dated, 0 failed, in 1 directory;"));
}

TEST_F(Win32WindowTest, ASingleClickChoosesTheFolderThatStartStamps) {
  const PhotoTree tree(settings_, 1, "0");
  const fs::path tree_path = tree.Path();
  fs::create_directories(tree_path / "Birthday");
  // The photo's content is a copy, and its new name alone gives the stamp expected below. The
  // photo in the parent folder stays, so a run on the open directory would be noticed.
  WriteBytes(tree_path / "Birthday" / PhotoName(5), ReadBytes(tree_path / PhotoName(0)));
  MainWindow window;
  window.Show(SW_SHOWNORMAL);

  HWND list = window.ControlHandle(ControlId::dlbPriecinok);
  const std::vector<std::wstring> rows = window.Directories().RowTexts();
  const auto birthday = std::find(rows.begin(), rows.end(), L"Birthday");
  ASSERT_NE(birthday, rows.end());
  RECT row{};
  // The rows come in the order of the list's items, so the index found among the texts is also the
  // item's. The rectangle is in the list's client coordinates, as mouse messages need them.
  SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(birthday - rows.begin()), reinterpret_cast<LPARAM>(&row));
  const LPARAM at = MAKELPARAM((row.left + row.right) / 2, (row.top + row.bottom) / 2);
  // Both messages are queued before either is dispatched, so the release is already waiting when
  // the list handles the press.
  PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(list, WM_LBUTTONUP, 0, at);
  DispatchPendingMessages(window.Handle());
  EXPECT_EQ(window.Directories().Directory(), tree_path.wstring()) << "a single click does not open it";
  EXPECT_EQ(Text(window.ControlHandle(ControlId::lblVyber)), (tree_path / "Birthday").u8string())
      << "the label follows the click at once";

  Click(window.ControlHandle(ControlId::btnStart));
  const std::vector<testing::FakeToolRun> runs = tree.Runs();
  ASSERT_EQ(runs.size(), 1U) << "only the chosen folder is stamped";
  EXPECT_EQ(runs[0].PhotoFolder(), (tree_path / "Birthday").u8string());
  EXPECT_EQ(runs[0].Stamp(), "2010:03:27 14:05:05") << "the stamp of " << PhotoName(5);
}

TEST_F(Win32WindowTest, PreviewListsThePhotosAndRunsNoTool) {
  const PhotoTree tree(settings_, 2, "0");
  MainWindow window;
  window.Show(SW_SHOWNORMAL);
  EXPECT_EQ(Text(window.ControlHandle(ControlId::btnNahlad)), "Preview");
  Click(window.ControlHandle(ControlId::btnNahlad));
  EXPECT_TRUE(tree.Runs().empty()) << "no tool runs";
  const std::string log = Text(window.ControlHandle(ControlId::memPriebeh));
  // A preview line carries the stamp that the photo would get, after a second tab.
  EXPECT_THAT(log, HasSubstr("\t" + PhotoName(0) + "\t2010:03:27 14:05:00\r\n"));
  EXPECT_THAT(log, ::testing::EndsWith("\r\nPreview: 2 photos to stamp, 0 already dated, in 1 directory (nothing "
                                       "written)."));
  Click(window.ControlHandle(ControlId::rbSk));
  EXPECT_EQ(Text(window.ControlHandle(ControlId::btnNahlad)), u8"N\u00E1h\u013Ead");
}

TEST_F(Win32WindowTest, ARunEndsWithItsSummaryInSlovak) {
  const PhotoTree tree(settings_, 2, "0");
  MainWindow window;
  window.Show(SW_SHOWNORMAL);
  Click(window.ControlHandle(ControlId::rbSk));
  Click(window.ControlHandle(ControlId::btnStart));
  // The noun follows its number: two photos give "fotografie", where none gives "fotografií", and
  // no failure gives "chýb", where two give "chyby".
  EXPECT_THAT(Text(window.ControlHandle(ControlId::memPriebeh)),
              ::testing::EndsWith(u8"\t" + PhotoName(1) +
                                  u8"\r\nHotovo: 2 fotografie s nov\u00FDm d\u00E1tumom, 0 u\u017E s d\u00E1tumom, "
                                  u8"0 ch\u00FDb, v 1 prie\u010Dinku."));
  HWND bar = window.ControlHandle(ControlId::pbPriebeh);
  // With FALSE as its first argument PBM_GETRANGE returns the upper limit of the range, not the
  // lower one.
  EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 2) << "the two photos, counted by their names";
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 2);
  EXPECT_EQ(Text(window.ControlHandle(ControlId::lblStav)),
            u8"Zap\u00EDsan\u00E9: 2, u\u017E s d\u00E1tumom: 0, chyby: 0");
}

/// The question box that the window shows, if one is up.
HWND QuestionBox(HWND window) {
  HWND popup = GetLastActivePopup(window);
  // GetLastActivePopup returns the window itself where it has no popup. The Yes button tells a
  // question from a box that has only OK.
  return popup != window && GetDlgItem(popup, IDYES) != nullptr ? popup : nullptr;
}

/// Runs until the thread's message queue is empty; whether WM_QUIT came.
bool DispatchUntilQuit() {
  MSG message{};
  bool quit = false;
  while (!quit && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // Stops at WM_QUIT and leaves later messages for TearDown; if the queue empties first, the
    // result is false.
    quit = message.message == WM_QUIT;
    DispatchMessageW(&message);
  }
  return quit;
}

TEST_F(Win32WindowTest, UndoLastRunAsksNamingTheRunAndPutsBackWhatItWrote) {
  const PhotoTree tree(settings_, 2, "0");
  MainWindow window;
  window.Show(SW_SHOWNORMAL);
  HWND undo = window.ControlHandle(ControlId::btnVratit);
  EXPECT_EQ(Text(undo), "Undo last run");
  EXPECT_FALSE(IsWindowEnabled(undo)) << "nothing to undo yet";
  Click(window.ControlHandle(ControlId::btnStart));
  ASSERT_EQ(tree.Runs().size(), 2U);
  EXPECT_TRUE(IsWindowEnabled(undo));
  // LOCALAPPDATA points to the test's own empty directory, so the journal counted here is that of
  // the run above. It is also why Undo began disabled.
  std::size_t journals = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(local_data_.Path() / "Mirelta" / "journals")) {
    journals += entry.path().extension() == ".csv";
  }
  EXPECT_EQ(journals, 1U) << "in LOCALAPPDATA\\Mirelta\\journals";

  int asked = 0;
  std::string question;
  {
    const Ticker answer(50, [&] {
      if (HWND box = QuestionBox(window.Handle())) {
        // The count shows that the question came once; the click below ends the box, so later
        // ticks find none.
        ++asked;
        // The box's text is its static control.
        question = Text(GetDlgItem(box, 0xFFFF));
        SendMessageW(GetDlgItem(box, IDYES), BM_CLICK, 0, 0);
      }
    });
    // The box keeps this click from returning until it is answered, so the timer has to be running
    // already.
    Click(undo);
  }
  EXPECT_EQ(asked, 1);
  EXPECT_THAT(question, HasSubstr(" in " + tree.Path().u8string() + "? It wrote 2 photos;"));
  EXPECT_THAT(Text(window.ControlHandle(ControlId::memPriebeh)),
              ::testing::EndsWith("\r\nUndone: 2 photos put back as they were, 0 already so, 0 changed since and "
                                  "left as they are, 0 failed, in 1 directory."));
  // Two runs for the stamping and two more for the undoing, one for each photo put back.
  EXPECT_EQ(tree.Runs().size(), 4U);
  EXPECT_FALSE(IsWindowEnabled(undo)) << "that run is undone, and there is none before it";
}

TEST_F(Win32WindowTest, CloseDuringARunAsksAndYesStopsAfterTheRunningPhotoSavesAndCloses) {
  // Two more photos than tools at once: with 8 processors there are 10, and at most 8 have begun
  // when the question is answered.
  const int photos = Processors() + 2;
  const PhotoTree tree(settings_, photos, "0");
  const HeldToolRuns held;
  auto window = std::make_unique<MainWindow>();
  window->Show(SW_SHOWNORMAL);
  // Kept apart because IsWindow is asked about it after the window has gone.
  HWND handle = window->Handle();

  bool close_posted = false;
  int asked = 0;
  {
    const Ticker close(100, [&] {
      if (!close_posted && !tree.Runs().empty()) {
        close_posted = true;
        // Overwrites the settings with another directory. If the tree's is back afterwards, the
        // window must have saved it on the answer.
        WriteBytes(settings_, "[Hlavne]\r\nPriecinok=C:\\\r\n");
        // Posted, so that this step returns before the question opens; a later tick finds the box
        // and answers it.
        PostMessageW(handle, WM_CLOSE, 0, 0);
      } else if (HWND box = QuestionBox(handle)) {
        ++asked;
        SendMessageW(GetDlgItem(box, IDYES), BM_CLICK, 0, 0);
        // Released only after the answer, so that the run cannot end while the question is open.
        held.Release();
      }
    });
    Click(window->ControlHandle(ControlId::btnStart));
  }

  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ReadBytes(settings_), tree.SettingsText()) << "saved on the answer, over what the test wrote before";
  const std::vector<testing::FakeToolRun> runs = tree.Runs();
  EXPECT_LT(runs.size(), static_cast<std::size_t>(photos)) << "the run stopped";
  EXPECT_LE(runs.size(), static_cast<std::size_t>(Processors())) << "only the photos under way at the answer";
  // Stopping starts no further tools but lets the running ones end; a killed one would have left
  // its entry unfinished.
  for (const testing::FakeToolRun& run : runs) EXPECT_TRUE(run.finished);
  EXPECT_THAT(Text(window->ControlHandle(ControlId::memPriebeh)), HasSubstr("\r\nStopped: "));

  // The window closes once the run has ended, and ends the program.
  EXPECT_TRUE(DispatchUntilQuit());
  EXPECT_FALSE(IsWindow(handle));
}

TEST_F(Win32WindowTest, CloseDuringARunAnsweredNoLetsTheRunGoOn) {
  const PhotoTree tree(settings_, 3, "0");
  const HeldToolRuns held;
  MainWindow window;
  window.Show(SW_SHOWNORMAL);
  HWND handle = window.Handle();

  bool close_posted = false;
  int asked = 0;
  {
    const Ticker close(100, [&] {
      if (!close_posted && !tree.Runs().empty()) {
        close_posted = true;
        // The same overwriting as in the test above, but here it has to stay: a save would bring
        // the tree's directory back.
        WriteBytes(settings_, "[Hlavne]\r\nPriecinok=C:\\\r\n");
        PostMessageW(handle, WM_CLOSE, 0, 0);
      } else if (HWND box = QuestionBox(handle)) {
        ++asked;
        SendMessageW(GetDlgItem(box, IDNO), BM_CLICK, 0, 0);
        held.Release();
      }
    });
    Click(window.ControlHandle(ControlId::btnStart));
  }

  EXPECT_EQ(asked, 1);
  EXPECT_EQ(tree.Runs().size(), 3U) << "the run went on to its end";
  EXPECT_EQ(ReadBytes(settings_), "[Hlavne]\r\nPriecinok=C:\\\r\n") << "nothing saved";
  // The queue runs empty without a WM_QUIT: the answer No has dropped the closing altogether, not
  // put it off to the end of the run.
  EXPECT_FALSE(DispatchUntilQuit());
  EXPECT_TRUE(IsWindow(handle) && IsWindowVisible(handle)) << "the window stays open";
}

/// The text, the caption, the buttons and the icon of the message box that
/// is open on this thread; the box is dismissed with OK.
struct ErrorBoxSeen {
  std::string caption;
  std::string text;
  bool ok = false;
  bool cancel = false;
  bool icon = false;
};

BOOL CALLBACK ReadBoxControl(HWND control, LPARAM seen_address) {
  // EnumChildWindows hands its last argument through unchanged: the address of the caller's
  // ErrorBoxSeen, which lives until the enumeration returns.
  auto& seen = *reinterpret_cast<ErrorBoxSeen*>(seen_address);
  wchar_t class_name[32] = {};
  GetClassNameW(control, class_name, 32);
  const int id = GetDlgCtrlID(control);
  if (lstrcmpiW(class_name, L"Button") == 0) {
    // Called once for each child, so a button found earlier is kept by the "or" and not lost at
    // the next one.
    seen.ok = seen.ok || id == IDOK;
    seen.cancel = seen.cancel || id == IDCANCEL;
  } else if (lstrcmpiW(class_name, L"Static") == 0) {
    // The icon and the message are both static controls. Only the icon's answers STM_GETICON with
    // a handle; of the others, one without text is passed over.
    if (SendMessageW(control, STM_GETICON, 0, 0) != 0) {
      seen.icon = true;
    } else if (!Text(control).empty()) {
      seen.text = Text(control);
    }
  }
  // TRUE asks for the next child; FALSE would end the enumeration early.
  return TRUE;
}

TEST_F(Win32WindowTest, AFailingSettingsWriteShowsTheErrorBoxAndTheWindowOpens) {
  fs::create_directory(settings_);  // a folder where the file should be
  std::vector<ErrorBoxSeen> boxes;
  std::unique_ptr<MainWindow> window;
  {
    const Ticker dismiss(100, [&] {
      // #32770 is the system's class for dialogs, message boxes included. The box is looked up by
      // class because no window handle is at hand while the constructor runs.
      HWND box = FindWindowW(L"#32770", nullptr);
      if (box == nullptr) return;
      ErrorBoxSeen seen;
      seen.caption = Text(box);
      EnumChildWindows(box, &ReadBoxControl, reinterpret_cast<LPARAM>(&seen));
      boxes.push_back(seen);
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    // The box opens inside the constructor, which returns only after the step has dismissed it.
    window = std::make_unique<MainWindow>();
  }
  ASSERT_EQ(boxes.size(), 1U);
  EXPECT_EQ(boxes[0].caption, kApplicationTitle);
  EXPECT_EQ(boxes[0].text, "Unable to write to " + settings_.u8string() + ": the file cannot be read.");
  EXPECT_TRUE(boxes[0].ok);
  EXPECT_FALSE(boxes[0].cancel);
  EXPECT_TRUE(boxes[0].icon);
  // The saved language is shown before its write fails.
  EXPECT_EQ(Text(window->ControlHandle(ControlId::btnStart)), EnglishTexts().btnStart);
  EXPECT_TRUE(IsWindow(window->Handle()));
}

TEST_F(Win32WindowTest, SettingsBesideTheProgramOpenAnAnsiDirectoryAndFollowTheLanguage) {
  const ScopedTempDir tree;
  // The same "é" in two spellings: C3 A9 is its UTF-8, used to create the directory, and E9 its
  // ANSI byte, written into the settings file.
  const fs::path cafe = tree.Path() / fs::u8path("Caf\xC3\xA9");
  for (const char* name : {"b", "A", "c"}) fs::create_directories(cafe / name);
  fs::create_directories(cafe / "secret");
  // Hidden directories are left out of the list, so "secret" is missing from the expected rows.
  SetFileAttributesW((cafe / "secret").c_str(), FILE_ATTRIBUTE_HIDDEN);
  // The older program wrote its directory in the ANSI code page ("é" is
  // byte E9 in Windows-1250 and Windows-1252 alike).
  const std::string ansi_cafe = tree.Path().u8string() + "\\Caf\xE9";
  WriteBytes(settings_, "; mine\r\n[Hlavne]\r\nJazyk=1\r\nPriecinok=" + ansi_cafe + "\r\n[Other]\r\nkey=value\r\n");

  auto window = std::make_unique<MainWindow>();
  window->Show(SW_SHOWNORMAL);
  EXPECT_EQ(window->Directories().Directory(), cafe.wstring());
  EXPECT_EQ(Text(window->ControlHandle(ControlId::lblVyber)), cafe.u8string());
  EXPECT_EQ(window->Drives().Drive(), cafe.root_path().wstring());
  // The list shows the drive's root, one row for each directory down to the open one, then its
  // subdirectories sorted without regard to case: "A", "b", "c", though "b" was created first.
  std::vector<std::wstring> rows = {cafe.root_path().wstring()};
  for (const fs::path& name : cafe.relative_path()) rows.push_back(name.wstring());
  for (const wchar_t* name : {L"A", L"b", L"c"}) rows.emplace_back(name);
  EXPECT_THAT(window->Directories().RowTexts(), ElementsAreArray(rows));
  EXPECT_EQ(Text(window->ControlHandle(ControlId::btnStart)), SlovakTexts().btnStart);
  EXPECT_EQ(Text(window->ControlHandle(ControlId::lblPriecinok)), SlovakTexts().lblPriecinok);

  const std::string kept_before = "; mine\r\n[Hlavne]\r\n";
  const std::string kept_after = "\r\n[Other]\r\nkey=value\r\n";
  Click(window->ControlHandle(ControlId::rbEn));
  // Only the value of Jazyk changes. The comment line, the other section and the directory's ANSI
  // bytes have to come through untouched.
  EXPECT_EQ(ReadBytes(settings_), kept_before + "Jazyk=0\r\nPriecinok=" + ansi_cafe + kept_after);
  EXPECT_EQ(Text(window->ControlHandle(ControlId::btnStart)), EnglishTexts().btnStart);

  // A click on the button that is checked already changes nothing.
  WriteBytes(settings_, kept_before + "Jazyk=7\r\nPriecinok=" + ansi_cafe + kept_after);
  Click(window->ControlHandle(ControlId::rbEn));
  EXPECT_THAT(ReadBytes(settings_), HasSubstr("Jazyk=7\r\n"));

  Click(window->ControlHandle(ControlId::rbSk));
  EXPECT_EQ(Text(window->ControlHandle(ControlId::btnZastav)), SlovakTexts().btnZastav);
  SendMessageW(window->Handle(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window->Handle()));
  // Written back in the ANSI code page, which spells "é", so that the
  // older program reads it too.
  EXPECT_EQ(ReadBytes(settings_), kept_before + "Jazyk=1\r\nPriecinok=" + ansi_cafe + kept_after);
}

TEST_F(Win32WindowTest, ADirectoryOnTheCommandLineOpensTheWindowOnItInsteadOfTheSavedOne) {
  const ScopedTempDir tree;
  const fs::path saved = tree.Path() / L"saved";
  // Letters of no ANSI code page: only UTF-16 carries them to the window.
  const fs::path given = tree.Path() / L"Pl\u00e1\u017e \u5199\u771f 2010";
  fs::create_directories(saved);
  fs::create_directories(given / L"inner");
  WriteBytes(settings_, "[Hlavne]\r\nPriecinok=" + saved.u8string() + "\r\n");

  // The function takes a whole command line, so the program's name comes first, in quotes because
  // of the space in its path.
  const std::wstring program = L"\"C:\\Program Files\\Mirelta\\mirelta.exe\" ";
  const WindowArguments arguments = WindowArgumentsOf((program + L"\"" + given.wstring() + L"\"").c_str());
  ASSERT_EQ(arguments.request, WindowArguments::Request::kOpenWindow) << arguments.error;
  EXPECT_EQ(arguments.directory, given.u8string());
  {
    MainWindow window(arguments.directory);
    window.Show(SW_SHOWNORMAL);
    EXPECT_EQ(window.Directories().Directory(), given.wstring());
    EXPECT_EQ(Text(window.ControlHandle(ControlId::lblVyber)), given.u8string());
    EXPECT_EQ(window.Drives().Drive(), given.root_path().wstring());
    SendMessageW(window.Handle(), WM_CLOSE, 0, 0);
  }
  // The directory given on the command line becomes the saved one at closing. It is written in
  // UTF-8, since no ANSI code page can spell it.
  EXPECT_EQ(ReadBytes(settings_), "[Hlavne]\r\nPriecinok=" + given.u8string() + "\r\nJazyk=0\r\n");

  // A relative directory is taken from the current one; the rest as mirelta's.
  const fs::path before = fs::current_path();
  // The current directory belongs to the whole process. It is put back right after the call, also
  // because Windows does not remove a directory that is some process's current one.
  fs::current_path(given);
  const WindowArguments relative = WindowArgumentsOf((program + L"inner").c_str());
  fs::current_path(before);
  EXPECT_EQ(relative.directory, (given / L"inner").u8string());
  EXPECT_EQ(WindowArgumentsOf((program + L"--help").c_str()).request, WindowArguments::Request::kHelp);
  EXPECT_EQ(WindowArgumentsOf((program + L"\"" + (given / L"gone").wstring() + L"\"").c_str()).error,
            "there is no directory '" + (given / L"gone").u8string() + "'") << "its backslashes as typed";
  EXPECT_EQ(WindowArgumentsOf((program + L"a b").c_str()).error,
            "one DIRECTORY only, but 'b' follows 'a' (see 'mirelta --help')");
}

TEST_F(Win32WindowTest, TheDirectoryLabelIsShortenedAtTheLeft) {
  const ScopedTempDir tree;
  fs::path deep = tree.Path();
  // Twelve names of 30 or 31 characters with their separators add 374 characters to the tree's own
  // path: more than the label can show, and more than the 260 of MAX_PATH.
  for (int level = 0; level < 12; ++level) deep /= "a rather long directory name " + std::to_string(level);
  fs::create_directories(deep);
  WriteBytes(settings_, "[Hlavne]\r\nPriecinok=" + deep.u8string() + "\r\n");
  MainWindow window;
  const std::string label = Text(window.ControlHandle(ControlId::lblVyber));
  // The bytes E2 80 A6 are the UTF-8 of "…". The label keeps the root and the end of the path, as
  // in "C:\…\a rather long directory name 11"; rfind from position 0 gives 0 only where the text
  // starts so.
  EXPECT_EQ(label.rfind(deep.root_path().u8string() + "\xE2\x80\xA6\\", 0), 0U) << label;
  EXPECT_THAT(label, ::testing::EndsWith("\\a rather long directory name 11"));
  // Only the label is shortened; the list keeps the full path.
  EXPECT_EQ(window.Directories().Directory(), deep.wstring());
}

}  // namespace
}  // namespace mirelta::ui::win32
