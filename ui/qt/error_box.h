#pragma once

#include <QString>

namespace mirelta::ui::qt {

/// Shows the standard error box: `text` as it stands, the application title
/// as caption, an OK button and the error icon. Returns once the user has
/// dismissed it.
void ShowErrorBox(const QString& text);

/// Shows the exception being handled in the error box, with the text that
/// CurrentExceptionText gives it. Call only inside a catch block.
void ShowCurrentException();

/// Wraps a handler of the window's own controls so that an exception it
/// throws ends in the error box and never unwinds through Qt's signal
/// dispatch.
template <typename Handler>
auto ShowingExceptions(Handler handler) {
  return [handler]() {
    try {
      handler();
    } catch (...) {
      ShowCurrentException();
    }
  };
}

}  // namespace mirelta::ui::qt
