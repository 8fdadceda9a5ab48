#pragma once

#include <cstdint>
#include <string>

#include "engine/names/date_tags.h"
#include "engine/names/name_schemes.h"
#include "engine/walk/folder_walk.h"

namespace mirelta {

/// The dry run's handler: names each photo with the date stamp (and offset)
/// that a run would write, marks those already dated, names each file whose
/// name gives a date that no run writes (date only, or not a JPEG); changes
/// nothing.
class StampLister : public PhotoHandler {
 public:
  StampLister(bool rewrite, OffsetRule offset);

  void HandlePhoto(const std::string& name, const NameDate& date, WalkContext& context) override;
  void PassOver(const std::string& name, const NameDate& date, WalkContext& context) override;

  /// How many photos a run would stamp, and how many are dated already.
  std::uint64_t Found() const { return found_; }
  std::uint64_t AlreadyDatedCount() const { return already_dated_; }

 private:
  bool rewrite_;
  OffsetRule offset_;
  std::uint64_t found_ = 0;
  std::uint64_t already_dated_ = 0;
};

}  // namespace mirelta
