// What every toolkit relies on in the control table: one row per control in
// the order of ControlId, each inside the window, and a tab order that
// visits each control that takes the focus once.

#include "ui/core/control_table.h"

#include <gtest/gtest.h>

#include <tuple>

#include <algorithm>
#include <set>
#include <string>

namespace mirelta::ui {
namespace {

TEST(ControlTable, OneRowPerControlInTheOrderOfTheirIds) {
  std::set<std::string> names;
  for (std::size_t i = 0; i < kControlCount; ++i) {
    const ControlRow& row = ControlTable()[i];
    EXPECT_EQ(static_cast<std::size_t>(row.id), i) << row.name;
    EXPECT_EQ(&RowOf(row.id), &row);
    EXPECT_TRUE(names.insert(row.name).second) << "named twice: " << row.name;
  }
}

TEST(ControlTable, EveryControlLiesInsideTheClientArea) {
  for (const ControlRow& row : ControlTable()) {
    SCOPED_TRACE(row.name);
    EXPECT_GE(row.place.left, 0);
    EXPECT_GE(row.place.top, 0);
    EXPECT_GT(row.place.width, 0);
    EXPECT_GT(row.place.height, 0);
    EXPECT_LE(row.place.left + row.place.width, kClientWidth);
    EXPECT_LE(row.place.top + row.place.height, kClientHeight);
  }
}

TEST(ControlTable, ALargerAreaMovesAndGrowsEachControlByItsShare) {
  for (const ControlRow& row : ControlTable()) {
    SCOPED_TRACE(row.name);
    const ControlPlace smallest = PlaceIn(row, kClientWidth, kClientHeight);
    EXPECT_EQ(std::tie(smallest.left, smallest.top, smallest.width, smallest.height),
              std::tie(row.place.left, row.place.top, row.place.width, row.place.height));
    const ControlPlace smaller = PlaceIn(row, 100, 100);
    EXPECT_EQ(std::tie(smaller.left, smaller.top, smaller.width, smaller.height),
              std::tie(row.place.left, row.place.top, row.place.width, row.place.height))
        << "never below the smallest";
    // Larger, every control stays inside the area, and keeps its distance
    // from the right or bottom edge where it follows it.
    const int width = kClientWidth + 301;
    const int height = kClientHeight + 151;
    const ControlPlace larger = PlaceIn(row, width, height);
    EXPECT_LE(larger.left + larger.width, width);
    EXPECT_LE(larger.top + larger.height, height);
    if (row.growth.move_y + row.growth.grow_y == 2) {
      EXPECT_NEAR(height - (larger.top + larger.height), kClientHeight - (row.place.top + row.place.height), 1);
    }
  }
  // The list and the log share the extra height, with what is between them
  // moving along.
  const ControlPlace list = PlaceIn(RowOf(ControlId::dlbPriecinok), kClientWidth, kClientHeight + 100);
  const ControlPlace label = PlaceIn(RowOf(ControlId::lblVyber), kClientWidth, kClientHeight + 100);
  const ControlPlace log = PlaceIn(RowOf(ControlId::memPriebeh), kClientWidth, kClientHeight + 100);
  const ControlPlace bar = PlaceIn(RowOf(ControlId::pbPriebeh), kClientWidth, kClientHeight + 100);
  EXPECT_EQ(list.height, 153 + 50);
  EXPECT_EQ(label.top, 288 + 50);
  EXPECT_EQ(log.top, 376 + 50);
  EXPECT_EQ(log.height, 89 + 50);
  EXPECT_EQ(bar.top, 470 + 100);
}

TEST(ControlTable, TheTabOrderVisitsEveryControlButTheLabelsAndTheBarOnce) {
  for (const ControlRow& row : ControlTable()) {
    const auto stops = std::count(kTabOrder.begin(), kTabOrder.end(), row.id);
    const bool takes_focus = row.kind != ControlKind::kLabel && row.kind != ControlKind::kProgressBar;
    EXPECT_EQ(stops, takes_focus ? 1 : 0) << row.name;
  }
  EXPECT_EQ(kTabOrder.front(), kFocusAtStart);
}

TEST(ControlTable, OneRadioButtonIsCheckedAtFirst) {
  int checked = 0;
  for (const ControlRow& row : ControlTable()) {
    if (row.Has(kChecked)) {
      ++checked;
      EXPECT_EQ(row.kind, ControlKind::kRadioButton) << row.name;
    }
  }
  EXPECT_EQ(checked, 1);
}

TEST(ControlTable, AControlThatShowsNoCaptionOfItsOwnIsNamedByItsStepsLabelOrByANameOfItsOwn) {
  for (const ControlRow& row : ControlTable()) {
    SCOPED_TRACE(row.name);
    const bool shows_caption = row.kind == ControlKind::kLabel || row.kind == ControlKind::kPushButton ||
                               row.kind == ControlKind::kRadioButton || row.kind == ControlKind::kCheckBox;
    if (!shows_caption) {
      EXPECT_NE(row.naming.source, NameSource::kCaption);
    }
    if (row.naming.source == NameSource::kLabel) {
      EXPECT_EQ(RowOf(row.naming.label).kind, ControlKind::kLabel);
      EXPECT_NE(row.naming.label, row.id);
    }
  }
  EXPECT_EQ(RowOf(ControlId::dlbPriecinok).naming.label, ControlId::lblPriecinok);
  EXPECT_EQ(RowOf(ControlId::memPriebeh).naming.label, ControlId::lblPriebeh);
}

TEST(DialogUnits, AQuarterOfTheAverageCharacterWidth) {
  const struct {
    int dialog_units;
    int sample_width;  ///< of the 52 letters
    int pixels;
  } cases[] = {
      {32, 312, 48},  // six pixels a letter: eight letters
      {32, 260, 40},  // five
      {32, 285, 40},  // 5.48 a letter counts as five
      {32, 286, 48},  // 5.5 as six
      {4, 260, 5},    // one letter: 5 pixels
      {1, 312, 2},    // 1.5 pixels round up
      {0, 312, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DialogUnitsToPixels(c.dialog_units, c.sample_width), c.pixels)
        << c.dialog_units << " units, letters " << c.sample_width << " wide";
  }
}

}  // namespace
}  // namespace mirelta::ui
