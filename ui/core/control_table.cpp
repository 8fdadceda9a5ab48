#include "ui/core/control_table.h"

namespace mirelta::ui {

const std::array<ControlRow, kControlCount>& ControlTable() {
  using K = ControlKind;
  using C = ControlId;
  using F = ControlFont;
  static const std::array<ControlRow, kControlCount> table = {{
      {C::lblPopis, "lblPopis", K::kLabel, {8, 40, 553, 33}, "Popis", kWordWrap},
      {C::lblPriecinok, "lblPriecinok", K::kLabel, {8, 104, 185, 89}, "Priečinok", kWordWrap},
      {C::lblVarovanie, "lblVarovanie", K::kLabel, {8, 80, 553, 17}, "Varovanie", kWordWrap | kBold},
      {C::lblPriebeh, "lblPriebeh", K::kLabel, {8, 310, 137, 17}, "Priebeh", kWordWrap},
      {C::lblJazyk, "lblJazyk", K::kLabel, {8, 16, 175, 13}, "1. Select a language / Vyberte jazyk:", kAutoSize},
      {C::lblVyber, "lblVyber", K::kLabel, {200, 288, 361, 13}, "", kNoOptions, F::kMicrosoftSansSerif},
      {C::lblO, "lblO", K::kLabel, {8, 464, 204, 13}, "Powered by EXIV2 - https://exiv2.org", kAutoSize,
       F::kMicrosoftSansSerif},
      {C::btnStart, "btnStart", K::kPushButton, {8, 272, 137, 25}, "Štart", kNoOptions},
      {C::dcbDisk, "dcbDisk", K::kDriveBox, {200, 104, 361, 19}, "", kNoOptions},
      {C::dlbPriecinok, "dlbPriecinok", K::kDirectoryList, {200, 128, 361, 153}, "", kNoOptions},
      {C::memPriebeh, "memPriebeh", K::kLog, {8, 328, 553, 89}, "", kWordWrap},
      {C::rbEn, "rbEn", K::kRadioButton, {192, 16, 65, 17}, "English", kChecked},
      {C::rbSk, "rbSk", K::kRadioButton, {264, 16, 89, 17}, "Slovenčina", kNoOptions},
      {C::btnZastav, "btnZastav", K::kPushButton, {464, 304, 97, 20}, "Zastaviť", kNoOptions},
      // Under the log: how far the run is, and its figures.
      {C::pbPriebeh, "pbPriebeh", K::kProgressBar, {8, 422, 553, 16}, "", kNoOptions},
      {C::lblStav, "lblStav", K::kLabel, {8, 444, 553, 13}, "", kNoOptions},
  }};
  return table;
}

const char* FaceName(ControlFont font) {
  return font == ControlFont::kMicrosoftSansSerif ? "Microsoft Sans Serif" : "MS Sans Serif";
}

const ControlRow& RowOf(ControlId control) { return ControlTable()[static_cast<std::size_t>(control)]; }

int DialogUnitsToPixels(int dialog_units, int sample_width) {
  const int average_width = (sample_width / 26 + 1) / 2;
  return (dialog_units * average_width + 2) / 4;
}

}  // namespace mirelta::ui
