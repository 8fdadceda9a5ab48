#pragma once

#include <cstdint>
#include <string>

#include "engine/names/name_schemes.h"

namespace mirelta {

class Platform;
class WalkHost;

/// Counts the photos that ProcessFolder would hand to its handler below
/// `directory`, by their names alone: no photo is opened or read. The walk
/// is the real one (the same directories, the same names, each directory
/// once), but its log lines are dropped. Between entries the host handles
/// its events; once it asks to stop, the count ends with what it has found
/// so far. Afterwards the current directory is as ProcessFolder leaves it.
/// The names are read by `names`, as the run reads them; the files that a
/// run passes over (date-only names, other kinds than JPEG) are not counted.
std::uint64_t CountPhotos(const std::string& directory, Platform& platform, WalkHost& host,
                          const NameReader& names = {});

}  // namespace mirelta
