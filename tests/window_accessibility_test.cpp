// The window as a screen reader meets it: bin/mirelta on a virtual X server,
// with a D-Bus session and the accessibility bus of its own, read through
// AT-SPI's own D-Bus interfaces. Each control is found by its role and name,
// Preview is pressed through the bus, and the names follow the language
// that a radio button chosen through the bus switches to.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QThread>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/photo_names.h"
#include "support/scoped_environment.h"
#include "support/scoped_temp_dir.h"

namespace mirelta {
namespace {

using testing::ChildProcess;
using testing::ScopedEnvironment;
using testing::ScopedTempDir;

/// How long anything that the test waits for may take on a loaded machine.
constexpr std::chrono::seconds kPatience{120};

/// Reads what a program writes into the pipe `read_end` up to `stop`
/// (included), or until the pipe is closed; "" when the limit passes first.
std::string ReadPipeUntil(int read_end, char stop) {
  std::string text;
  const QDeadlineTimer deadline(kPatience);
  while (!deadline.hasExpired()) {
    pollfd ready{read_end, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(std::min<qint64>(deadline.remainingTime(), 1000))) <= 0) continue;
    char c = 0;
    if (read(read_end, &c, 1) != 1) break;
    text.push_back(c);
    if (c == stop) break;
  }
  return text;
}

/// A program told to write a line into a pipe when it is ready: the flag
/// `option` is followed by the pipe's descriptor.
struct ReadyProgram {
  std::unique_ptr<ChildProcess> process;
  std::string line;
};

ReadyProgram StartAndWaitForLine(std::vector<std::string> arguments, const std::string& option) {
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
  fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  // An option that ends in a blank takes the descriptor as an argument of
  // its own.
  if (option.back() == ' ') {
    arguments.push_back(option.substr(0, option.size() - 1));
    arguments.push_back(std::to_string(ends[1]));
  } else {
    arguments.push_back(option + std::to_string(ends[1]));
  }
  ReadyProgram program;
  program.process = std::make_unique<ChildProcess>(arguments);
  close(ends[1]);
  program.line = ReadPipeUntil(ends[0], '\n');
  close(ends[0]);
  while (!program.line.empty() && program.line.back() == '\n') program.line.pop_back();
  return program;
}

/// One object of the accessibility tree.
struct Node {
  QString service;
  QString path;
  QString role;
  QString name;
  QString description;
};

/// A reader of the accessibility bus.
class AtSpi {
 public:
  explicit AtSpi(const QDBusConnection& bus) : bus_(bus) {}

  QVariant Property(const QString& service, const QString& path, const QString& name) const {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << QStringLiteral("org.a11y.atspi.Accessible") << name;
    const QDBusMessage reply = bus_.call(call, QDBus::Block, kTimeout);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
  }

  QDBusMessage Call(const QString& service, const QString& path, const QString& interface, const QString& method,
                    const QVariantList& arguments = {}) const {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    return bus_.call(call, QDBus::Block, kTimeout);
  }

  /// The children of an object, as (service, path) pairs.
  std::vector<std::pair<QString, QString>> Children(const QString& service, const QString& path) const {
    std::vector<std::pair<QString, QString>> children;
    const QDBusMessage reply = Call(service, path, QStringLiteral("org.a11y.atspi.Accessible"),
                                    QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return children;
    const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
      QString child_service;
      QDBusObjectPath child_path;
      list.beginStructure();
      list >> child_service >> child_path;
      list.endStructure();
      children.emplace_back(child_service, child_path.path());
    }
    list.endArray();
    return children;
  }

  Node Read(const QString& service, const QString& path) const {
    Node node{service, path, {}, {}, {}};
    const QDBusMessage role =
        Call(service, path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRoleName"));
    if (role.type() == QDBusMessage::ReplyMessage && !role.arguments().isEmpty()) {
      node.role = role.arguments().first().toString();
    }
    node.name = Property(service, path, QStringLiteral("Name")).toString();
    node.description = Property(service, path, QStringLiteral("Description")).toString();
    return node;
  }

  /// Every object below `root`, depth first.
  void Walk(const QString& service, const QString& path, std::vector<Node>& nodes, int depth = 0) const {
    if (depth > 12) return;
    for (const auto& [child_service, child_path] : Children(service, path)) {
      nodes.push_back(Read(child_service, child_path));
      Walk(child_service, child_path, nodes, depth + 1);
    }
  }

  /// The text of an object with the Text interface.
  QString Text(const Node& node) const {
    const QDBusMessage reply = Call(node.service, node.path, QStringLiteral("org.a11y.atspi.Text"),
                                    QStringLiteral("GetText"), {0, -1});
    return reply.arguments().isEmpty() ? QString() : reply.arguments().first().toString();
  }

  /// Does the action of `node` that is named `action` ("Press", "Toggle").
  bool DoAction(const Node& node, const QString& action) const {
    const QDBusMessage count = Call(node.service, node.path, QStringLiteral("org.a11y.atspi.Action"),
                                    QStringLiteral("GetActions"));
    if (count.type() != QDBusMessage::ReplyMessage || count.arguments().isEmpty()) return false;
    const QDBusArgument list = count.arguments().first().value<QDBusArgument>();
    int index = 0;
    int found = -1;
    list.beginArray();
    while (!list.atEnd()) {
      QString name;
      QString description;
      QString key;
      list.beginStructure();
      list >> name >> description >> key;
      list.endStructure();
      if (name == action && found < 0) found = index;
      ++index;
    }
    list.endArray();
    if (found < 0) return false;
    const QDBusMessage reply =
        Call(node.service, node.path, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {found});
    return reply.type() == QDBusMessage::ReplyMessage;
  }

 private:
  static constexpr int kTimeout = 120000;
  QDBusConnection bus_;
};

/// Waits until `condition` holds, asking again after each short pause, up
/// to kPatience; returns whether it held.
bool WaitFor(const std::function<bool()>& condition) {
  const QDeadlineTimer deadline(kPatience);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(20);
  }
  return true;
}

std::string Dump(const std::vector<Node>& nodes) {
  std::string text;
  for (const Node& node : nodes) {
    text += "  " + node.role.toStdString() + " | " + node.name.toStdString() + " | " + node.description.toStdString() +
            "\n";
  }
  return text;
}

const Node* Find(const std::vector<Node>& nodes, const QString& role, const QString& name) {
  for (const Node& node : nodes) {
    if (node.role == role && node.name == name) return &node;
  }
  return nullptr;
}

class WindowAccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_.WritePhoto("Beach/" + testing::PhotoName(1));
    xvfb_ = StartAndWaitForLine({"/usr/bin/Xvfb", "-nolisten", "tcp", "-screen", "0", "1024x768x24"}, "-displayfd ");
    ASSERT_FALSE(xvfb_.line.empty()) << "Xvfb did not start";
    // What the session starts, the accessibility bus among it, runs on this
    // display and keeps its sockets in the test's runtime folder.
    display_ = std::make_unique<ScopedEnvironment>("DISPLAY", ":" + xvfb_.line);
    session_ = StartAndWaitForLine({"/usr/bin/dbus-daemon", "--session", "--nofork"}, "--print-address=");
    ASSERT_FALSE(session_.line.empty()) << "the D-Bus session did not start";
  }

  /// Opens the window on the tree's folder, on the virtual display and the
  /// test's D-Bus session, with everything it reads in the test's folders.
  void OpenWindow() {
    const ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", session_.line);
    const ScopedEnvironment platform("QT_QPA_PLATFORM", "xcb");
    const ScopedEnvironment always_on("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    window_ = std::make_unique<ChildProcess>(std::vector<std::string>{MIRELTA_WINDOW, (home_.Path() / "Beach").string()});
  }

  ScopedTempDir home_;
  ScopedTempDir runtime_;
  ScopedEnvironment home_variable_{"HOME", home_.Path().string()};
  ScopedEnvironment config_variable_{"XDG_CONFIG_HOME", (home_.Path() / "config").string()};
  ScopedEnvironment runtime_variable_{"XDG_RUNTIME_DIR", runtime_.Path().string()};
  ScopedEnvironment no_a11y_address_{"AT_SPI_BUS_ADDRESS", nullptr};
  ReadyProgram xvfb_;
  std::unique_ptr<ScopedEnvironment> display_;
  ReadyProgram session_;
  std::unique_ptr<ChildProcess> window_;
};

TEST_F(WindowAccessibilityTest, EveryControlIsFoundByRoleAndNameAndPreviewIsPressedThroughTheBus) {
  OpenWindow();
  const QDBusConnection session = QDBusConnection::connectToBus(QString::fromStdString(session_.line), "session");
  ASSERT_TRUE(session.isConnected());
  QDBusMessage address_call = QDBusMessage::createMethodCall(
      QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
      QStringLiteral("GetAddress"));
  const QDBusReply<QString> address = session.call(address_call, QDBus::Block, 120000);
  ASSERT_TRUE(address.isValid()) << address.error().message().toStdString();
  const QDBusConnection a11y = QDBusConnection::connectToBus(address.value(), "a11y");
  ASSERT_TRUE(a11y.isConnected());
  const AtSpi atspi(a11y);

  // The window's application, once it has registered and shows its frame.
  const QString registry = QStringLiteral("org.a11y.atspi.Registry");
  const QString root = QStringLiteral("/org/a11y/atspi/accessible/root");
  std::vector<Node> nodes;
  const auto read_window = [&] {
    nodes.clear();
    for (const auto& [service, path] : atspi.Children(registry, root)) {
      if (atspi.Property(service, path, QStringLiteral("Name")).toString() == QLatin1String("mirelta")) {
        atspi.Walk(service, path, nodes);
      }
    }
    return Find(nodes, QStringLiteral("push button"), QStringLiteral("Preview")) != nullptr;
  };
  ASSERT_TRUE(WaitFor(read_window)) << "the window's tree:\n" << Dump(nodes);
  // The window itself, a plain widget, is a filler named by its title.
  EXPECT_NE(Find(nodes, QStringLiteral("filler"), QStringLiteral("Mirelta")), nullptr) << Dump(nodes);

  const QString beach = QString::fromStdString((home_.Path() / "Beach").string());
  const struct {
    const char* role;
    QString english;
    QString slovak;
  } controls[] = {
      {"push button", "4. Start writing", QString::fromUtf8("4. Za\xc4\x8d" "a\xc5\xa5 zapisovanie")},
      {"push button", "Preview", QString::fromUtf8("N\xc3\xa1h\xc4\xbe" "ad")},
      {"push button", "Stop", QString::fromUtf8("Zastavi\xc5\xa5")},
      {"radio button", "English", "English"},
      {"radio button", QString::fromUtf8("Sloven\xc4\x8dina"), QString::fromUtf8("Sloven\xc4\x8dina")},
      {"check box", "Also names from phones, messengers and screenshots",
       QString::fromUtf8("Aj n\xc3\xa1zvy z telef\xc3\xb3nov, komunik\xc3\xa1torov a sn\xc3\xadmok obrazovky")},
      {"list", "3. Select a directory where the photos are located. Files in subdirectories will be overwritten, too.",
       QString::fromUtf8("3. Vyberte prie\xc4\x8dinok, kde sa nach\xc3\xa1" "dzaj\xc3\xba fotografie. "
                         "Prep\xc3\xadsan\xc3\xa9 bud\xc3\xba aj s\xc3\xba" "bory v podprie\xc4\x8dinkoch.")},
      {"text", "5. Progress:", "5. Priebeh:"},
      {"progress bar", "Photos done", QString::fromUtf8("Spracovan\xc3\xa9 fotografie")},
      {"label", "Run status", "Stav behu"},
      {"label", "2. Back up all important data.",
       QString::fromUtf8("2. Z\xc3\xa1lohujte v\xc5\xa1" "etky d\xc3\xb4le\xc5\xbe" "it\xc3\xa9 d\xc3\xa1ta.")},
      {"label", "1. Select a language / Vyberte jazyk:", "1. Select a language / Vyberte jazyk:"},
      {"label", beach, beach},
  };
  for (const auto& c : controls) {
    EXPECT_NE(Find(nodes, QLatin1String(c.role), c.english), nullptr)
        << c.role << " " << c.english.toStdString() << "\n" << Dump(nodes);
  }
  // The drive box: Qt on Linux names a combo box by its item, the place
  // shown, here the home folder that holds the window's folder; its
  // description begins with its own name.
  const Node* const drive_box = Find(nodes, QStringLiteral("combo box"), home_.Path().string().c_str());
  ASSERT_NE(drive_box, nullptr) << Dump(nodes);
  EXPECT_TRUE(drive_box->description.startsWith(QStringLiteral("Drive or place. "))) << Dump(nodes);

  // Preview, pressed through the bus, writes its summary into the log.
  const Node preview = *Find(nodes, QStringLiteral("push button"), QStringLiteral("Preview"));
  const Node log = *Find(nodes, QStringLiteral("text"), QStringLiteral("5. Progress:"));
  ASSERT_TRUE(atspi.DoAction(preview, QStringLiteral("Press")));
  QString text;
  EXPECT_TRUE(WaitFor([&] {
    text = atspi.Text(log);
    return text.contains(QStringLiteral("Preview: 1 photo to stamp, 0 already dated, in 1 directory"));
  })) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromStdString(testing::PhotoName(1)))) << text.toStdString();

  // Slovak, chosen through the bus: the names follow.
  const Node slovak = *Find(nodes, QStringLiteral("radio button"), QString::fromUtf8("Sloven\xc4\x8dina"));
  ASSERT_TRUE(atspi.DoAction(slovak, QStringLiteral("Toggle")) || atspi.DoAction(slovak, QStringLiteral("Press")));
  EXPECT_TRUE(WaitFor([&] {
    read_window();
    return Find(nodes, QStringLiteral("push button"), QString::fromUtf8("N\xc3\xa1h\xc4\xbe" "ad")) != nullptr &&
           Find(nodes, QStringLiteral("label"), QStringLiteral("Stav behu")) != nullptr;
  })) << Dump(nodes);
  for (const auto& c : controls) {
    EXPECT_NE(Find(nodes, QLatin1String(c.role), c.slovak), nullptr)
        << c.role << " " << c.slovak.toStdString() << "\n" << Dump(nodes);
  }
}

}  // namespace
}  // namespace mirelta

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // QtDBus works inside an application object.
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
