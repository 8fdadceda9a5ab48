// mirelta: the window program. Writes the date taken into photos named by
// Quobrin, walking the directory that the user picks.

#include <cstdio>
#include <cstring>

#include "ui/qt/application.h"
#include "ui/qt/error_box.h"
#include "ui/qt/main_window.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("mirelta %s\n", MIRELTA_VERSION);
    return 0;
  }
  mirelta::ui::qt::Application application(argc, argv);
  try {
    mirelta::ui::qt::MainWindow window;
    window.show();
    application.exec();
  } catch (...) {
    mirelta::ui::qt::ShowCurrentException();
  }
  return 0;
}
