// mirelta: the window program. Writes the date taken into photos named by
// Quobrin, walking the directory that the user picks.

#include <cstdio>
#include <cstring>

#include "ui/application.h"
#include "ui/error_box.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("mirelta %s\n", MIRELTA_VERSION);
    return 0;
  }
  mirelta::ui::Application application(argc, argv);
  try {
    mirelta::ui::TfrmHlavny window;
    window.show();
    application.exec();
  } catch (...) {
    mirelta::ui::ShowCurrentException();
  }
  return 0;
}
