// mirelta: the window program. Writes the date taken into photos named by
// Quobrin, walking the directory that the user picks.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ui/core/window_arguments.h"
#include "ui/qt/application.h"
#include "ui/qt/error_box.h"
#include "ui/qt/main_window.h"

namespace {

constexpr int kExitNoDisplay = 1;

}  // namespace

int main(int argc, char** argv) {
  using mirelta::ui::WindowArguments;
  const WindowArguments arguments = mirelta::ui::ReadWindowArguments(std::vector<std::string>(argv + 1, argv + argc));
  switch (arguments.request) {
    case WindowArguments::Request::kHelp: {
      const std::string help = mirelta::ui::WindowHelpText();
      std::fwrite(help.data(), 1, help.size(), stdout);
      return 0;
    }
    case WindowArguments::Request::kVersion:
      std::printf("%s\n", mirelta::ui::WindowVersionText().c_str());
      return 0;
    case WindowArguments::Request::kUsageError:
      std::fprintf(stderr, "mirelta: %s\n", arguments.error.c_str());
      return mirelta::ui::kWindowUsageStatus;
    case WindowArguments::Request::kOpenWindow:
      break;
  }
  // Qt reads none of the arguments: they are the program's own, and a
  // directory named like one of Qt's options must not become one.
  int qt_argc = 1;
  std::string problem;
  const std::unique_ptr<mirelta::ui::qt::Application> application =
      mirelta::ui::qt::Application::OnDisplay(qt_argc, argv, problem);
  if (!application) {
    std::fprintf(stderr, "mirelta: %s\n", problem.c_str());
    return kExitNoDisplay;
  }
  try {
    mirelta::ui::qt::MainWindow window(arguments.directory);
    window.show();
    application->exec();
  } catch (...) {
    mirelta::ui::qt::ShowCurrentException();
  }
  return 0;
}
