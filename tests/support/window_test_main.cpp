// The main() of the window tests: one application object for all tests, on
// Qt's offscreen platform unless another is asked for, with the per-user
// configuration in a folder of its own that goes with the run.

#include <gtest/gtest.h>

#include <QtGlobal>
#include <cstdlib>

#include "support/scoped_temp_dir.h"
#include "ui/qt/application.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const mirelta::testing::ScopedTempDir configuration;
  setenv("XDG_CONFIG_HOME", configuration.Path().c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  mirelta::ui::qt::Application application(argc, argv);
  return RUN_ALL_TESTS();
}
