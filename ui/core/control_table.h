#pragma once

#include <array>
#include <cstddef>

namespace mirelta::ui {

/// The controls of the main window, in the order of its layout.
enum class ControlId {
  lblPopis,
  lblPriecinok,
  lblVarovanie,
  lblPriebeh,
  lblJazyk,
  lblVyber,
  lblO,
  btnStart,
  dcbDisk,
  dlbPriecinok,
  memPriebeh,
  rbEn,
  rbSk,
  btnZastav,
  chkNazvy,
  pbPriebeh,
  lblStav,
  btnNahlad,
  btnVratit,
};

inline constexpr std::size_t kControlCount = 19;

/// What a toolkit builds for a control.
enum class ControlKind {
  kLabel,          ///< static text from the top left
  kPushButton,     ///< a click runs the control's handler
  kRadioButton,    ///< becoming checked runs the control's handler
  kDriveBox,       ///< the drives; choosing one moves the directory list to it
  kDirectoryList,  ///< the path down to its directory, then the subdirectories;
                   ///< writes its directory into lblVyber, moves the drive box
  kLog,            ///< read-only multi-line text with a vertical scroll bar
  kCheckBox,       ///< checked and unchecked by a click, each change runs the control's handler
  kProgressBar,    ///< how much of a run is done; takes no focus
};

/// Settings of a control beyond its kind, as bits.
enum ControlOption : unsigned {
  kNoOptions = 0,
  kAutoSize = 1U << 0,  ///< a label whose size follows its text
  kWordWrap = 1U << 1,  ///< text wider than the control continues on the next row
  kBold = 1U << 2,      ///< the window's font, bold
  kChecked = 1U << 3,   ///< a radio button checked before the window opens
};

/// A place in the window's client area, in pixels at 96 pixels per inch.
struct ControlPlace {
  int left;
  int top;
  int width;
  int height;
};

/// How a control follows a window larger than its smallest size, in halves
/// of the extra width or height: 0 stays, 1 takes half of it, 2 all of it.
/// The directory list and the log share the extra height; what stands below
/// either moves down with it.
struct ControlGrowth {
  int move_x = 0;
  int grow_x = 0;
  int move_y = 0;
  int grow_y = 0;
};

/// The face of the font that a control shows its text in, at
/// kFontPixelHeight; both are the system's sans serif with the metrics the
/// layout was made for.
enum class ControlFont {
  kMsSansSerif,         ///< "MS Sans Serif"
  kMicrosoftSansSerif,  ///< "Microsoft Sans Serif"
};

/// The face name of a ControlFont, as the system's font mapper knows it.
const char* FaceName(ControlFont font);

/// Where the name comes from that a screen reader speaks for a control.
enum class NameSource {
  kCaption,  ///< its own caption: a label's, button's, check box's or radio button's text
  kLabel,    ///< the caption of the label of its step, ControlNaming::label
  kOwn,      ///< a name of its own in the window's language (AccessibleTextOf)
};

/// How a control is named for a screen reader.
struct ControlNaming {
  NameSource source = NameSource::kCaption;
  ControlId label = ControlId::lblPopis;  ///< for kLabel, the label whose caption names it
};

/// A control named by the caption of `label`.
constexpr ControlNaming NamedBy(ControlId label) { return {NameSource::kLabel, label}; }

/// A control with a name of its own.
inline constexpr ControlNaming kOwnName{NameSource::kOwn};

/// One row of the control table.
struct ControlRow {
  ControlId id;
  const char* name;     ///< the control's name, as code and tests refer to it
  ControlKind kind;
  ControlPlace place;   ///< for kAutoSize, where the text starts; the size follows the text
  const char* caption;  ///< UTF-8, shown until the form sets another; "" for none
  unsigned options;     ///< ControlOption bits
  ControlGrowth growth = {};
  ControlFont font = ControlFont::kMsSansSerif;
  ControlNaming naming = {};  ///< a control that shows no caption of its own has another name

  bool Has(ControlOption option) const { return (options & option) != 0; }
};

/// Every control of the window, in the order of its layout (the order of
/// ControlId), each at its place with its caption in the layout.
const std::array<ControlRow, kControlCount>& ControlTable();

/// The row of one control.
const ControlRow& RowOf(ControlId control);

/// The controls that take the keyboard focus, in the order the Tab key
/// visits them. Of the two radio buttons only the checked one is a stop;
/// labels and the progress bar take no focus.
inline constexpr std::array<ControlId, 10> kTabOrder = {
    ControlId::dcbDisk,   ControlId::dlbPriecinok, ControlId::chkNazvy, ControlId::btnNahlad,
    ControlId::btnStart,  ControlId::btnVratit,    ControlId::memPriebeh, ControlId::rbEn,
    ControlId::rbSk,      ControlId::btnZastav,
};

/// The control that has the keyboard focus when the window opens.
inline constexpr ControlId kFocusAtStart = ControlId::dcbDisk;

/// The window's caption, also the application title that error boxes show.
inline constexpr char kApplicationTitle[] = "Mirelta";

/// The client area at first, which is also its smallest size: the user can
/// make the window larger.
inline constexpr int kClientWidth = 566;
inline constexpr int kClientHeight = 530;

/// The largest client size that the settings may ask for.
inline constexpr int kLargestClientSize = 16384;

/// Where a control stands in a client area `width` x `height` pixels at 96
/// pixels per inch: its place in the table, moved and grown by its share of
/// what the area has beyond its smallest size. An area smaller than that is
/// taken as the smallest.
ControlPlace PlaceIn(const ControlRow& row, int width, int height);

/// Character height of the controls' fonts, in pixels (the cell height
/// without its internal leading); every control uses it.
inline constexpr int kFontPixelHeight = 11;

/// Height of each row of the directory list.
inline constexpr int kDirectoryListItemHeight = 16;

/// The log's tab stops: every 32 dialog units, as the system's edit control
/// sets them, about eight average characters of its font.
inline constexpr int kLogTabStopDialogUnits = 32;

/// The letters whose width the system's dialogs average to find a font's
/// average character width.
inline constexpr char kAverageWidthSample[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

/// Horizontal dialog units in pixels, for a font in which kAverageWidthSample
/// is `sample_width` pixels wide: a dialog unit is a quarter of the average
/// character width, rounded as the system rounds it.
int DialogUnitsToPixels(int dialog_units, int sample_width);

}  // namespace mirelta::ui
