#pragma once

#include <string>

namespace mirelta::ui {

/// The message as the error box shows it: a full stop is added when the last
/// character sorts after '.', so "Unable to write" reads as a sentence while
/// "Done." and "(see above)" stay as they are. UTF-8: any letter beyond
/// ASCII sorts after '.'.
std::string ErrorBoxText(const std::string& message);

/// The error box's text for the exception being handled: a std::exception's
/// message through ErrorBoxText; empty for any other exception. Call only
/// inside a catch block.
std::string CurrentExceptionText();

}  // namespace mirelta::ui
