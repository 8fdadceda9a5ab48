#include "ui/qt/application.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QIcon>
#include <QtGlobal>
#include <mutex>
#include <optional>
#include <vector>

#include "ui/core/control_table.h"
#include "ui/qt/error_box.h"

namespace mirelta::ui::qt {

namespace {

/// The platform tried after all others while the application object is
/// made: it needs no display, so that a display that does not answer ends
/// in a platform we can tell apart instead of in Qt's abort.
constexpr char kFallbackPlatform[] = "minimal";

/// Whether a QT_QPA_PLATFORM list ("wayland;xcb", "xcb:option") names only
/// platforms that open their windows on a display.
bool NamesOnlyDisplayPlatforms(const QByteArray& platforms) {
  for (const QByteArray& entry : platforms.split(';')) {
    const QByteArray name = entry.split(':').constFirst().trimmed();
    if (!name.isEmpty() && name != "xcb" && !name.startsWith("wayland")) return false;
  }
  return true;
}

/// The platforms that Qt tries where QT_QPA_PLATFORM is unset: Wayland
/// first in a Wayland session, then X11.
QByteArray DefaultPlatforms() {
  const bool wayland =
      qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == QByteArrayLiteral("wayland");
  return wayland ? QByteArrayLiteral("wayland;xcb") : QByteArrayLiteral("xcb");
}

/// Qt's messages while the application object is made, held back until it
/// is known whether the program goes on.
class HeldMessages {
 public:
  HeldMessages() {
    instance_ = this;
    previous_ = qInstallMessageHandler(&HeldMessages::Hold);
  }
  HeldMessages(const HeldMessages&) = delete;
  HeldMessages& operator=(const HeldMessages&) = delete;
  ~HeldMessages() {
    qInstallMessageHandler(previous_);
    instance_ = nullptr;
  }

  /// Shows the held messages as they would have been shown at once.
  void Release() {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const Message& message : messages_) Show(message);
    messages_.clear();
  }

 private:
  /// A message with copies of its context's texts, which may belong to a
  /// platform plugin that is gone by the time it is shown.
  struct Message {
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
  };

  static void Hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    HeldMessages& self = *instance_;
    const std::lock_guard<std::mutex> lock(self.mutex_);
    self.messages_.push_back({type, QByteArray(context.file), context.line, QByteArray(context.function),
                              QByteArray(context.category), text});
    if (type == QtFatalMsg) {
      // Qt ends the program once this returns: what led to it must be seen.
      for (const Message& message : self.messages_) self.Show(message);
      self.messages_.clear();
    }
  }

  void Show(const Message& message) const {
    const QMessageLogContext context(message.file.isNull() ? nullptr : message.file.constData(), message.line,
                                     message.function.isNull() ? nullptr : message.function.constData(),
                                     message.category.isNull() ? nullptr : message.category.constData());
    previous_(message.type, context, message.text);
  }

  static HeldMessages* instance_;
  QtMessageHandler previous_ = nullptr;
  std::mutex mutex_;
  std::vector<Message> messages_;
};

HeldMessages* HeldMessages::instance_ = nullptr;

/// Sets an environment variable for the life of the guard, then puts back
/// what was there.
class TemporaryVariable {
 public:
  TemporaryVariable(const char* name, const QByteArray& value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
    qputenv(name, value);
  }
  TemporaryVariable(const TemporaryVariable&) = delete;
  TemporaryVariable& operator=(const TemporaryVariable&) = delete;
  ~TemporaryVariable() {
    if (old_) {
      qputenv(name_, *old_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<QByteArray> old_;
};

/// Where the window cannot be shown: the variables that name a display.
std::string NoDisplay(const QByteArray& platforms) {
  std::string displays;
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (qEnvironmentVariableIsEmpty(variable)) continue;
    if (!displays.empty()) displays += " or ";
    displays += std::string(variable) + "=" + qgetenv(variable).toStdString();
  }
  std::string reason = displays.empty() ? "neither DISPLAY nor WAYLAND_DISPLAY is set"
                                        : "no window system answers at " + displays;
  if (!platforms.isEmpty()) reason += " for QT_QPA_PLATFORM=" + platforms.toStdString();
  return "there is no display to open the window on (" + reason + "); in a terminal, use mirelta-cli";
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("mirelta"));
  setApplicationDisplayName(QString::fromUtf8(kApplicationTitle));
  setDesktopFileName(QStringLiteral("mirelta"));
  setWindowIcon(QIcon::fromTheme(QStringLiteral("mirelta"), QIcon(QStringLiteral(":/mirelta.svg"))));
}

std::unique_ptr<Application> Application::OnDisplay(int& argc, char** argv, std::string& problem) {
  const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
  if (!NamesOnlyDisplayPlatforms(asked)) return std::make_unique<Application>(argc, argv);
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    problem = NoDisplay(asked);
    return nullptr;
  }
  // A display is named; whether it answers, only the platform can tell.
  std::unique_ptr<Application> application;
  HeldMessages messages;
  {
    const TemporaryVariable platforms(
        "QT_QPA_PLATFORM", (asked.isEmpty() ? DefaultPlatforms() : asked) + ';' + kFallbackPlatform);
    application = std::make_unique<Application>(argc, argv);
  }
  if (platformName() == QLatin1String(kFallbackPlatform)) {
    application.reset();
    problem = NoDisplay(asked);
    return nullptr;
  }
  messages.Release();
  return application;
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
