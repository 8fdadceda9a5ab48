#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QTimer>

namespace mirelta::testing {

/// What an error box showed before the test dismissed it.
struct BoxSeen {
  int boxes = 0;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QList<QAbstractButton*>::size_type button_count = 0;
  QMessageBox::StandardButtons buttons;
};

/// Watches for a modal error box and dismisses it with its OK button.
class BoxDismisser {
 public:
  BoxDismisser() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* const box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      ++seen_.boxes;
      seen_.title = box->windowTitle();
      seen_.text = box->text();
      seen_.icon = box->icon();
      seen_.button_count = box->buttons().size();
      seen_.buttons = box->standardButtons();
      box->button(QMessageBox::Ok)->click();
    });
    timer_.start(0);
  }

  const BoxSeen& Seen() const { return seen_; }

 private:
  QTimer timer_;
  BoxSeen seen_;
};

}  // namespace mirelta::testing
