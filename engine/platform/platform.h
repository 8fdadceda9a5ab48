#pragma once

#include <memory>

#include "engine/platform/directories.h"
#include "engine/platform/files.h"
#include "engine/platform/programs.h"
#include "engine/platform/time_zones.h"

namespace mirelta {

struct LogMessages;

/// The operating-system services the engine needs, behind one interface so
/// that each platform supplies its own and the walk and the tool runner stay
/// free of system calls.
///
/// Each kind of service has an interface of its own (directories.h, files.h,
/// programs.h, time_zones.h), and a platform is all of them, each a virtual
/// base: a system's platform is put together from one class per service,
/// and a test's platform can stand in for any single operation.
class Platform : public virtual Directories,
                 public virtual Files,
                 public virtual Programs,
                 public virtual TimeZones {};

/// The platform this build runs on, giving its own reasons (a file that is
/// no regular file, one swapped meanwhile) in the texts of `messages`, which
/// must outlive it; the system's own reasons stay as the system gives them.
std::unique_ptr<Platform> CreateSystemPlatform(const LogMessages& messages);
/// The same, with the reasons in English.
std::unique_ptr<Platform> CreateSystemPlatform();

}  // namespace mirelta
