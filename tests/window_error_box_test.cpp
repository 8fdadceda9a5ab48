// Exceptions thrown by event handlers end in the standard error box, and the
// program goes on.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <stdexcept>

#include "support/box_dismisser.h"
#include "support/qt_printing.h"
#include "ui/qt/error_box.h"

namespace {

using mirelta::testing::BoxDismisser;
using mirelta::testing::BoxSeen;

/// An object whose handler of user events throws what it is told to.
class ThrowingObject : public QObject {
 public:
  // An empty function lets the event be handled without a throw; the test assigns nullptr to get
  // that state for its second event.
  std::function<void()> thrower;
  int handled = 0;

  bool event(QEvent* event) override {
    if (event->type() != QEvent::User) return QObject::event(event);
    // Counted before the throw, so a handling that ends in an exception counts too: one throwing
    // event and one quiet one make 2.
    ++handled;
    if (thrower) thrower();
    return true;
  }
};

struct ThrowCase {
  const char* name;
  std::function<void()> thrower;
  QString shown;
};

TEST(ErrorBox, ExceptionFromAnEventHandlerIsShownAndTheProgramGoesOn) {
  const ThrowCase cases[] = {
      {"library error", [] { throw std::runtime_error("Unable to write to /x/settings.ini"); },
       QStringLiteral("Unable to write to /x/settings.ini.")},
      {"other exception", [] { throw 42; }, QString()},
  };
  for (const ThrowCase& c : cases) {
    SCOPED_TRACE(c.name);
    ThrowingObject object;
    object.thrower = c.thrower;
    // Must exist before the event is sent: sendEvent runs the handler before it returns, and what
    // was seen is read straight after it.
    const BoxDismisser dismisser;
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&object, &event);

    const BoxSeen& seen = dismisser.Seen();
    EXPECT_EQ(seen.boxes, 1);
    EXPECT_EQ(seen.title, QStringLiteral("Mirelta"));
    EXPECT_EQ(seen.text, c.shown);
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);
    EXPECT_EQ(seen.button_count, 1);

    // The program goes on: the same object handles its next event.
    object.thrower = nullptr;
    // sendEvent does not take ownership, so the event on the stack can be sent a second time.
    QCoreApplication::sendEvent(&object, &event);
    EXPECT_EQ(object.handled, 2);
  }
}

TEST(ErrorBox, ExceptionFromAClickHandlerIsShownAndTheButtonWorksOn) {
  QPushButton button;
  int clicks = 0;
  QObject::connect(&button, &QPushButton::clicked, mirelta::ui::qt::ShowingExceptions([&] {
                     // The count rises before the comparison, so click 1 throws and click 2 passes
                     // with clicks at 2.
                     if (++clicks == 1) throw std::runtime_error("Cannot start");
                   }));
  {
    // The inner block ends this dismisser before the next one is made, so the second click is
    // counted from 0 boxes.
    const BoxDismisser dismisser;
    button.click();
    EXPECT_EQ(dismisser.Seen().boxes, 1);
    EXPECT_EQ(dismisser.Seen().text, QStringLiteral("Cannot start."));
  }
  const BoxDismisser dismisser;
  button.click();
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(dismisser.Seen().boxes, 0);
}

}  // namespace
