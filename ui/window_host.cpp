/*
 * Runs pending Qt events and writes log lines on behalf of a walk.
 */
#include "ui/window_host.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QScrollBar>

namespace mirelta::ui {

// Both are held by reference: they must outlive this host, and StopRequested sees later changes to
// the flag.
WindowHost::WindowHost(QPlainTextEdit& log, const bool& stop_requested)
    : log_(log), stop_requested_(stop_requested) {}

void WindowHost::ProcessPendingMessages() { QCoreApplication::processEvents(); }

void WindowHost::AppendLogLine(const std::string& line) {
  log_.appendPlainText(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
  QScrollBar* const bar = log_.verticalScrollBar();
  bar->setValue(bar->maximum());
}

}  // namespace mirelta::ui
