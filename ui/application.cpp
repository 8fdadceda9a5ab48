/*
 * Gives the application its names and icon, and shows an exception that escapes an event handler
 * in an error box, after which the event loop carries on.
 */
#include "ui/application.h"

#include <QIcon>

#include "ui/error_box.h"

namespace mirelta::ui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("mirelta"));
  setApplicationDisplayName(QStringLiteral("Mirelta"));
  setDesktopFileName(QStringLiteral("mirelta"));
  // The desktop theme's icon comes first; the built-in SVG is the fallback.
  setWindowIcon(QIcon::fromTheme(QStringLiteral("mirelta"), QIcon(QStringLiteral(":/mirelta.svg"))));
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowCurrentException();
    return false;
  }
}

}  // namespace mirelta::ui
