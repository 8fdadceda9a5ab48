// The main() of the window tests: one application object for all tests, on
// Qt's offscreen platform unless another is asked for, with the per-user
// configuration and data (the runs' journals) in folders of their own that
// go with the run.

#include <gtest/gtest.h>

#include <QtGlobal>
#include <cstdlib>

#include "support/scoped_temp_dir.h"
#include "ui/qt/application.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const mirelta::testing::ScopedTempDir configuration;
  setenv("XDG_CONFIG_HOME", configuration.Path().c_str(), 1);
  const mirelta::testing::ScopedTempDir data;
  setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  mirelta::ui::qt::Application application(argc, argv);
  return RUN_ALL_TESTS();
}
