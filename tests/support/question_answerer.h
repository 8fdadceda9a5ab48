#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QTimer>

namespace mirelta::testing {

/// Answers every question box that the window opens, while it lives, with
/// `button`, counts them and keeps the last one's text and its buttons'
/// texts.
class QuestionAnswerer {
 public:
  explicit QuestionAnswerer(QMessageBox::StandardButton button) {
    QObject::connect(&timer_, &QTimer::timeout, [this, button] {
      auto* const box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || box->objectName() != QStringLiteral("question") || box == answered_) return;
      answered_ = box;
      ++asked;
      text = box->text();
      yes_text = box->button(QMessageBox::Yes)->text();
      no_text = box->button(QMessageBox::No)->text();
      box->button(button)->click();
    });
    timer_.start(10);
  }

  int asked = 0;
  QString text;
  QString yes_text;
  QString no_text;

 private:
  QTimer timer_;
  QMessageBox* answered_ = nullptr;
};

}  // namespace mirelta::testing
