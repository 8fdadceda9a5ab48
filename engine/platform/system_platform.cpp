// The platform of the system this build runs on: its services
// (directories_*.cpp, files_*.cpp, programs_*.cpp, time_zones_*.cpp) made
// one platform.

#include <memory>

#include "engine/log/log_messages.h"
#include "engine/platform/platform.h"
#include "engine/platform/system_directories.h"
#include "engine/platform/system_files.h"
#include "engine/platform/system_programs.h"
#include "engine/platform/system_time_zones.h"

namespace mirelta {
namespace {

/// Each operation is the one of its service: the interfaces are virtual bases
/// that the services share with Platform, so that each service's overrides
/// are the platform's own. The programs come after the files, so that they
/// end first: every program still running is waited for before the files
/// and folders that this run holds are let go.
class SystemPlatform final : public Platform,
                             private SystemDirectories,
                             private SystemFiles,
                             private SystemPrograms,
                             private SystemTimeZones {
 public:
  explicit SystemPlatform(const LogMessages& messages) : SystemDirectories(messages), SystemFiles(messages) {}
};

}  // namespace

std::unique_ptr<Platform> CreateSystemPlatform(const LogMessages& messages) {
  return std::make_unique<SystemPlatform>(messages);
}

std::unique_ptr<Platform> CreateSystemPlatform() { return CreateSystemPlatform(EnglishLogMessages()); }

}  // namespace mirelta
