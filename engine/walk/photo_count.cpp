#include "engine/walk/photo_count.h"

#include "engine/log/host.h"
#include "engine/walk/folder_walk.h"

namespace mirelta {
namespace {

/// Counts each photo it is handed, and does nothing to it.
class PhotoCounter : public PhotoHandler {
 public:
  void HandlePhoto(const std::string& /*name*/, const NameDate& /*date*/, WalkContext& /*context*/) override {
    ++count_;
  }
  std::uint64_t Count() const { return count_; }

 private:
  std::uint64_t count_ = 0;
};

/// The host's events and stop request, without its log.
class QuietHost : public WalkHost {
 public:
  explicit QuietHost(WalkHost& host) : host_(host) {}
  void ProcessPendingMessages() override { host_.ProcessPendingMessages(); }
  void AppendLogLine(const std::string& /*line*/) override {}
  bool StopRequested() const override { return host_.StopRequested(); }

 private:
  WalkHost& host_;
};

}  // namespace

std::uint64_t CountPhotos(const std::string& directory, Platform& platform, WalkHost& host, const NameReader& names) {
  PhotoCounter counter;
  QuietHost quiet(host);
  WalkContext context{platform, quiet, counter};
  context.names = names;
  ProcessFolder(directory, context);
  return counter.Count();
}

}  // namespace mirelta
