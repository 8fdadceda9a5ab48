#pragma once

#include <QString>

namespace mirelta::ui {

/// The message as the error box shows it: a full stop is added when the last
/// character sorts after '.', so "Unable to write" reads as a sentence while
/// "Done." and "(see above)" stay as they are.
QString ErrorBoxText(const QString& message);

/// Shows the standard error box: the message with ErrorBoxText's full stop,
/// the application title as caption, an OK button and the error icon.
/// Returns once the user has dismissed it.
void ShowErrorBox(const QString& message);

/// Shows the exception being handled in the error box; an exception that is
/// not a std::exception shows an empty box. Call only inside a catch block.
void ShowCurrentException();

/// Wraps a handler so that an exception it throws ends in the error box and
/// never unwinds through Qt's signal dispatch.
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

}  // namespace mirelta::ui
