// Draws the main window into a PNG file: as it looks at start-up, or with
// --after-run once a run of its directory has ended.
// Usage: mirelta-window-screenshot [--after-run] OUTPUT.png (run it on any
// Qt platform, offscreen included; the window opens on the saved directory).

#include <QPixmap>
#include <QPushButton>
#include <cstdio>
#include <cstring>

#include "ui/qt/application.h"
#include "ui/qt/main_window.h"

int main(int argc, char** argv) {
  mirelta::ui::qt::Application application(argc, argv);
  const bool after_run = argc == 3 && std::strcmp(argv[1], "--after-run") == 0;
  if (argc != 2 && !after_run) {
    std::fprintf(stderr, "usage: %s [--after-run] OUTPUT.png\n", argv[0]);
    return 2;
  }
  const char* const output = argv[argc - 1];
  mirelta::ui::qt::MainWindow window;
  window.show();
  QApplication::processEvents();
  // The run happens inside the click, as the user's would.
  if (after_run) window.findChild<QPushButton*>(QStringLiteral("btnStart"))->click();
  QApplication::processEvents();
  if (!window.grab().save(QString::fromLocal8Bit(output), "PNG")) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], output);
    return 1;
  }
  return 0;
}
