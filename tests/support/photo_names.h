#pragma once

#include <cstdio>
#include <string>

namespace mirelta::testing {

/// A valid photo name, one for each second of a minute.
inline std::string PhotoName(int second) {
  char name[64];
  std::snprintf(name, sizeof name, "'10-03-27 14.05.%02d Beach.jpg", second);
  return name;
}

}  // namespace mirelta::testing
