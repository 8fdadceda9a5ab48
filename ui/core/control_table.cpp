#include "ui/core/control_table.h"

namespace mirelta::ui {

const std::array<ControlRow, kControlCount>& ControlTable() {
  using K = ControlKind;
  using C = ControlId;
  using F = ControlFont;
  using G = ControlGrowth;
  // The directory list and the log each take half the extra height.
  constexpr G kWide{0, 2, 0, 0};
  static const std::array<ControlRow, kControlCount> table = {{
      {C::lblPopis, "lblPopis", K::kLabel, {8, 40, 553, 33}, "Popis", kWordWrap, kWide},
      {C::lblPriecinok, "lblPriecinok", K::kLabel, {8, 104, 185, 89}, "Priečinok", kWordWrap},
      {C::lblVarovanie, "lblVarovanie", K::kLabel, {8, 80, 553, 17}, "Varovanie", kWordWrap | kBold, kWide},
      {C::lblPriebeh, "lblPriebeh", K::kLabel, {8, 358, 137, 17}, "Priebeh", kWordWrap, G{0, 0, 1, 0}},
      {C::lblJazyk, "lblJazyk", K::kLabel, {8, 16, 175, 13}, "1. Select a language / Vyberte jazyk:", kAutoSize},
      {C::lblVyber, "lblVyber", K::kLabel, {200, 288, 361, 13}, "", kNoOptions, G{0, 2, 1, 0},
       F::kMicrosoftSansSerif},
      {C::lblO, "lblO", K::kLabel, {8, 512, 204, 13}, "Powered by EXIV2 - https://exiv2.org", kAutoSize,
       G{0, 0, 2, 0}, F::kMicrosoftSansSerif},
      {C::btnStart, "btnStart", K::kPushButton, {8, 292, 137, 25}, "Štart", kNoOptions, G{0, 0, 1, 0}},
      {C::dcbDisk, "dcbDisk", K::kDriveBox, {200, 104, 361, 19}, "", kNoOptions, kWide, F::kMsSansSerif, kOwnName},
      {C::dlbPriecinok, "dlbPriecinok", K::kDirectoryList, {200, 128, 361, 153}, "", kNoOptions, G{0, 2, 0, 1},
       F::kMsSansSerif, NamedBy(C::lblPriecinok)},
      {C::memPriebeh, "memPriebeh", K::kLog, {8, 376, 553, 89}, "", kWordWrap, G{0, 2, 1, 1}, F::kMsSansSerif,
       NamedBy(C::lblPriebeh)},
      {C::rbEn, "rbEn", K::kRadioButton, {192, 16, 65, 17}, "English", kChecked},
      {C::rbSk, "rbSk", K::kRadioButton, {264, 16, 89, 17}, "Slovenčina", kNoOptions},
      {C::btnZastav, "btnZastav", K::kPushButton, {464, 352, 97, 20}, "Zastaviť", kNoOptions, G{2, 0, 1, 0}},
      // Step 3's check box, under the folder's description.
      {C::chkNazvy, "chkNazvy", K::kCheckBox, {8, 216, 185, 41}, "Aj názvy z telefónov, komunikátorov a snímok obrazovky",
       kWordWrap},
      // Under the log: how far the run is, and its figures.
      {C::pbPriebeh, "pbPriebeh", K::kProgressBar, {8, 470, 553, 16}, "", kNoOptions, G{0, 2, 2, 0}, F::kMsSansSerif,
       kOwnName},
      {C::lblStav, "lblStav", K::kLabel, {8, 492, 553, 13}, "", kNoOptions, G{0, 2, 2, 0}, F::kMsSansSerif, kOwnName},
      // Step 4: the dry run, above Start.
      {C::btnNahlad, "btnNahlad", K::kPushButton, {8, 264, 137, 25}, "Náhľad", kNoOptions, G{0, 0, 1, 0}},
      // Step 4: undoing the last run, under Start.
      {C::btnVratit, "btnVratit", K::kPushButton, {8, 320, 137, 25}, "Vrátiť posledný beh", kNoOptions,
       G{0, 0, 1, 0}},
  }};
  return table;
}

const char* FaceName(ControlFont font) {
  return font == ControlFont::kMicrosoftSansSerif ? "Microsoft Sans Serif" : "MS Sans Serif";
}

const ControlRow& RowOf(ControlId control) { return ControlTable()[static_cast<std::size_t>(control)]; }

ControlPlace PlaceIn(const ControlRow& row, int width, int height) {
  const int extra_width = width > kClientWidth ? width - kClientWidth : 0;
  const int extra_height = height > kClientHeight ? height - kClientHeight : 0;
  // Halves of odd extras: the one that moves by half and the one that grows
  // by half meet without a gap, as both round down the same.
  const auto share = [](int extra, int halves) { return halves == 2 ? extra : halves == 1 ? extra / 2 : 0; };
  const ControlGrowth& g = row.growth;
  return {row.place.left + share(extra_width, g.move_x), row.place.top + share(extra_height, g.move_y),
          row.place.width + share(extra_width, g.grow_x), row.place.height + share(extra_height, g.grow_y)};
}

int DialogUnitsToPixels(int dialog_units, int sample_width) {
  const int average_width = (sample_width / 26 + 1) / 2;
  return (dialog_units * average_width + 2) / 4;
}

}  // namespace mirelta::ui
