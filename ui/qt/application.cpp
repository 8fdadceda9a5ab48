#include "ui/qt/application.h"

#include <QIcon>

#include "ui/core/control_table.h"
#include "ui/qt/error_box.h"

namespace mirelta::ui::qt {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("mirelta"));
  setApplicationDisplayName(QString::fromUtf8(kApplicationTitle));
  setDesktopFileName(QStringLiteral("mirelta"));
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

}  // namespace mirelta::ui::qt
