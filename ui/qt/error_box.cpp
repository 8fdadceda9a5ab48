/*
 * Shows errors in a modal box whose exec() runs its own event loop, so other events are still
 * handled while the caller waits.
 */
#include "ui/qt/error_box.h"

#include <QGuiApplication>
#include <QMessageBox>

#include "ui/core/error_box_text.h"

namespace mirelta::ui::qt {

void ShowErrorBox(const QString& text) {
  QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok);
  box.exec();
}

void ShowCurrentException() { ShowErrorBox(QString::fromStdString(CurrentExceptionText())); }

}  // namespace mirelta::ui::qt
