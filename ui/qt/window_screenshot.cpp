// Draws the main window as it looks at start-up into a PNG file.
// Usage: mirelta-window-screenshot OUTPUT.png (run it on any Qt platform,
// offscreen included; the window lists the working directory).

#include <QPixmap>
#include <cstdio>

#include "ui/qt/application.h"
#include "ui/qt/main_window.h"

int main(int argc, char** argv) {
  mirelta::ui::qt::Application application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  mirelta::ui::qt::MainWindow window;
  window.show();
  QApplication::processEvents();
  if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
