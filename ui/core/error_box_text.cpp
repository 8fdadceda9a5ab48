/*
 * Turns messages and the exception being handled into error box text, rethrowing the latter to
 * find out its type.
 */
#include "ui/core/error_box_text.h"

#include <exception>

namespace mirelta::ui {

std::string ErrorBoxText(const std::string& message) {
  // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and get no
  // full stop.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + '.';
  return message;
}

std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& error) {
    return ErrorBoxText(error.what());
  } catch (...) {
    return std::string();
  }
}

}  // namespace mirelta::ui
