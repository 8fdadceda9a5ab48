#pragma once

#include <cstdint>
#include <string>

namespace mirelta {

class Platform;
class WalkHost;

/// What a walk does with each valid photo of the current directory.
class PhotoHandler {
 public:
  virtual ~PhotoHandler() = default;

  /// Handles the photo `name` with its date stamp and returns its line for
  /// the progress log.
  virtual std::string HandlePhoto(const std::string& name, const std::string& stamp) = 0;
};

/// The handler of a real run: has the metadata tool stamp each photo.
class ToolStamper : public PhotoHandler {
 public:
  ToolStamper(Platform& platform, std::string tool);

  std::string HandlePhoto(const std::string& name, const std::string& stamp) override;

  /// How many tool runs ended with 0, and how many did not.
  std::uint64_t Stamped() const { return stamped_; }
  std::uint64_t Failed() const { return failed_; }

 private:
  Platform& platform_;
  std::string tool_;
  std::uint64_t stamped_ = 0;
  std::uint64_t failed_ = 0;
};

/// Everything a walk works with besides its start directory.
struct WalkContext {
  Platform& platform;
  WalkHost& host;
  PhotoHandler& photos;
  /// Directories whose folder header line has been written.
  std::uint64_t directories_with_photos = 0;
};

/// Walks the tree below `directory` depth-first, subdirectories before the
/// directory's own photos, and hands every valid photo to the context's
/// handler, logging a folder header line before each directory's first one.
/// Hidden subdirectories are not walked. Between photos it lets the host
/// process its events, and it ends early once the host asks it to stop.
/// Afterwards the current directory is the parent of `directory`, or
/// unchanged when `directory` could not be entered.
void ProcessFolder(const std::string& directory, WalkContext& context);

}  // namespace mirelta
