// The text of the standard error box: the full-stop rule and the text of
// the exception being handled.

#include "ui/core/error_box_text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace mirelta::ui {
namespace {

// Only the last byte decides: '?' (0x3F) sorts after the full stop (0x2E) and gets one, while '!'
// (0x21), ')' (0x29) and '-' (0x2D) sort before it and get none. The umlaut ends in 0xA4, which
// has to count as a large value and not as a negative char.
TEST(ErrorBoxText, AddsAFullStopAfterACharacterThatSortsAfterIt) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"Unable to write to /home/a/settings.ini", "Unable to write to /home/a/settings.ini."},
      {"Disk full", "Disk full."},
      {"Error 42", "Error 42."},
      {"Why?", "Why?."},
      {"Nicht schreibbar: Datei \xC3\xA4", "Nicht schreibbar: Datei \xC3\xA4."},
      {"Done.", "Done."},
      {"Stopped!", "Stopped!"},
      {"(see above)", "(see above)"},
      {"a-", "a-"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

TEST(ErrorBoxText, OfTheExceptionBeingHandled) {
  // CurrentExceptionText takes no argument, so it has to be called inside the handler, while the
  // exception is still current.
  const auto text_of = [](auto thrown) {
    try {
      throw thrown;
    } catch (...) {
      return CurrentExceptionText();
    }
  };
  EXPECT_EQ(text_of(std::runtime_error("Unable to write to /x/settings.ini")), "Unable to write to /x/settings.ini.");
  EXPECT_EQ(text_of(std::invalid_argument("bad name (see above)")), "bad name (see above)");
  EXPECT_EQ(text_of(42), "") << "an exception that is not a std::exception shows an empty box";
}

}  // namespace
}  // namespace mirelta::ui
