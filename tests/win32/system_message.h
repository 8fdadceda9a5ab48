#pragma once

#include <windows.h>

#include <string>

namespace mirelta::testing {

/// The system's own words for an error, as one line without its full stop:
/// as the programs show a system's reason.
inline std::string SystemMessage(DWORD error) {
  char text[512];
  std::string message(text, FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                           error, 0, text, sizeof text, nullptr));
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

}  // namespace mirelta::testing
