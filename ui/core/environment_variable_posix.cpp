#include "ui/core/environment_variable.h"

#include <cstdlib>

namespace mirelta {

std::string EnvironmentVariable(const char* name) {
  const char* const value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace mirelta
