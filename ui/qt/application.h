#pragma once

#include <QApplication>
#include <memory>
#include <string>

namespace mirelta::ui::qt {

/// The application object of the window program. Its title is the
/// application title; an exception thrown by any event handler is shown in
/// the error box where Qt dispatches the event, and the program goes on.
class Application : public QApplication {
 public:
  Application(int& argc, char** argv);

  /// The application object on a display, for the window program's main().
  /// Where Qt would open its windows on X11 or Wayland (QT_QPA_PLATFORM
  /// unset, or naming only those) but no display answers, null, and
  /// `problem` says so in one line: without a display Qt itself would end
  /// the program with an abort. Qt's messages of the start-up are shown
  /// only where the application object is made.
  static std::unique_ptr<Application> OnDisplay(int& argc, char** argv, std::string& problem);

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace mirelta::ui::qt
