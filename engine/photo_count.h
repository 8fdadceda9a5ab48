#pragma once

#include <cstdint>
#include <string>

namespace mirelta {

class Platform;
class WalkHost;

/// Counts the photos that ProcessFolder would hand to its handler below
/// `directory`, by their names alone: no photo is opened or read. The walk
/// is the real one (the same directories, the same names, each directory
/// once), but its log lines are dropped. Between entries the host handles
/// its events; once it asks to stop, the count ends with what it has found
/// so far. Afterwards the current directory is as ProcessFolder leaves it.
std::uint64_t CountPhotos(const std::string& directory, Platform& platform, WalkHost& host);

}  // namespace mirelta
