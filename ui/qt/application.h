#pragma once

#include <QApplication>

namespace mirelta::ui::qt {

/// The application object of the window program. Its title is the
/// application title; an exception thrown by any event handler is shown in
/// the error box where Qt dispatches the event, and the program goes on.
class Application : public QApplication {
 public:
  Application(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace mirelta::ui::qt
