/*
 * Shows messages and caught exceptions in a modal error box; ShowCurrentException extracts the
 * text, and ShowErrorBox punctuates and displays it.
 */
#include "ui/error_box.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <exception>

namespace mirelta::ui {

QString ErrorBoxText(const QString& message) {
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
  return message;
}

void ShowErrorBox(const QString& message) {
  QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(),
                  ErrorBoxText(message), QMessageBox::Ok);
  box.exec();
}

void ShowCurrentException() {
  QString message;
  try {
    // Rethrows the exception being handled to learn its type; with none active, this would end the
    // program.
    throw;
  } catch (const std::exception& error) {
    message = QString::fromLocal8Bit(error.what());
  } catch (...) {
  }
  ShowErrorBox(message);
}

}  // namespace mirelta::ui
