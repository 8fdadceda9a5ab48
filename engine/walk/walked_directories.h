#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/platform/platform.h"

namespace mirelta {

/// Orders identities, so that a walk can keep those it has met.
struct FileIdentityOrder {
  bool operator()(const FileIdentity& a, const FileIdentity& b) const {
    return std::tie(a.volume, a.id_high, a.id_low) < std::tie(b.volume, b.id_high, b.id_low);
  }
};

/// The directories a walk has entered, by identity, each with the path it
/// was first reached by, as the log shows it: a directory reached again (by
/// a link) is not walked twice, and its line names that first path.
///
/// A directory keeps only the part of its path that the directory it was
/// entered from does not already give (its name and separator, as a rule),
/// so that what a run holds grows with the names of the directories it has
/// walked, not with the length of their paths: a tree of deep, long-named
/// directories would otherwise hold a whole path for each.
class WalkedDirectories {
 public:
  /// Takes note that the walk entered the directory `identity`, reached by
  /// `shown_path`, from the directory entered last and not yet left. Gives
  /// the path it was first reached by where it was walked before: it then
  /// counts as not entered (no Leave follows).
  std::optional<std::string> Enter(const FileIdentity& identity, const std::string& shown_path);

  /// Takes note that the walk entered a directory whose identity the system
  /// cannot tell: it is taken as new, and not kept.
  void EnterUnknown(const std::string& shown_path);

  /// Takes note that the walk left the directory entered last.
  void Leave();

  /// The bytes that the kept paths hold, their bookkeeping included.
  std::size_t HeldBytes() const;

 private:
  struct Directory {
    const Directory* parent;  ///< the kept directory its path goes on from, or null
    std::string rest;         ///< its path after the parent's
  };
  /// A directory on the way down to the current one.
  struct Entered {
    const Directory* kept;  ///< the nearest kept one at or above it
    std::string path;       ///< that one's path as it was reached
  };

  static std::string PathOf(const Directory& directory);

  std::map<FileIdentity, Directory, FileIdentityOrder> directories_;
  std::vector<Entered> entered_;
};

}  // namespace mirelta
