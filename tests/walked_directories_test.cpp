#include "engine/walk/walked_directories.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "engine/log/host.h"
#include "engine/platform/platform.h"
#include "engine/walk/folder_walk.h"
#include "support/scoped_temp_dir.h"

// The live heap bytes of this program and their peak since the last reset:
// every allocation of the standard library's operator new comes by here.
namespace {
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void* Allocate(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  const std::size_t now = live_bytes += malloc_usable_size(block);
  for (std::size_t peak = peak_bytes; now > peak && !peak_bytes.compare_exchange_weak(peak, now);) {
  }
  return block;
}

void Free(void* block) noexcept {
  if (block == nullptr) return;
  live_bytes -= malloc_usable_size(block);
  std::free(block);
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }

namespace mirelta {
namespace {

namespace fs = std::filesystem;
using testing::ScopedTempDir;

FileIdentity Id(std::uint64_t n) { return {1, 0, n}; }

TEST(WalkedDirectoriesTest, ADirectoryReachedAgainGetsThePathItWasFirstReachedBy) {
  WalkedDirectories walked;
  EXPECT_EQ(walked.Enter(Id(1), "/photos/"), std::nullopt);
  EXPECT_EQ(walked.Enter(Id(2), "/photos/2010/"), std::nullopt);
  EXPECT_EQ(walked.Enter(Id(3), "/photos/2010/beach/"), std::nullopt);
  walked.Leave();
  // A directory whose identity is unknown is not kept, but the paths below
  // it are whole.
  walked.EnterUnknown("/photos/2010/odd/");
  EXPECT_EQ(walked.Enter(Id(4), "/photos/2010/odd/deep/"), std::nullopt);
  walked.Leave();
  walked.Leave();
  // A path that does not go on from its parent's is kept as it is.
  EXPECT_EQ(walked.Enter(Id(5), "/elsewhere/"), std::nullopt);
  walked.Leave();
  walked.Leave();

  const struct {
    std::uint64_t id;
    const char* again_by;
    const char* first_path;
  } cases[] = {
      {1, "/photos/link-to-root/", "/photos/"},
      {2, "/photos/link/", "/photos/2010/"},
      {3, "/photos/b/", "/photos/2010/beach/"},
      {4, "/photos/d/", "/photos/2010/odd/deep/"},
      {5, "/photos/e/", "/elsewhere/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(walked.Enter(Id(c.id), c.again_by), std::optional<std::string>(c.first_path)) << c.again_by;
  }
  // A directory seen again counts as not entered: the walk goes on in the
  // one it is in.
  EXPECT_EQ(walked.Enter(Id(6), "/photos/new/"), std::nullopt);
  walked.Leave();
  EXPECT_EQ(walked.Enter(Id(6), "/photos/again/"), std::optional<std::string>("/photos/new/"));
}

/// Hands every photo's line to the log at once, and the log's lines to
/// nobody: what the walk holds is the walk's own.
class LineOnly : public PhotoHandler {
 public:
  void HandlePhoto(const std::string& name, const NameDate&, WalkContext& context) override {
    context.log.Append("\t" + name);
  }
};

class NoHost : public WalkHost {
 public:
  void ProcessPendingMessages() override {}
  void AppendLogLine(const std::string&) override {}
  bool StopRequested() const override { return false; }
};

/// The most heap bytes that a walk over `leaves` directories side by side,
/// each with one photo at the end of a path of about 3 KB, holds at once
/// beyond what was held before it.
std::size_t PeakOfWalk(int leaves) {
  const ScopedTempDir tree;
  fs::path base = tree.Path();
  for (int level = 0; level < 11; ++level) base /= "long-" + std::to_string(level) + std::string(240, 'd');
  for (int leaf = 0; leaf < leaves; ++leaf) {
    tree.WriteFile((base / ("leaf-" + std::to_string(leaf) + std::string(200, 'l')) / "'10-03-27 14.05.09 Beach.jpg")
                       .lexically_relative(tree.Path())
                       .string());
  }
  const std::unique_ptr<Platform> platform = CreateSystemPlatform();
  NoHost host;
  LineOnly photos;
  const fs::path here = fs::current_path();
  std::size_t peak = 0;
  {
    WalkContext context{*platform, host, photos};
    const std::size_t before = live_bytes;
    peak_bytes = before;
    ProcessFolder(tree.Path().string(), context);
    peak = peak_bytes - before;
  }
  fs::current_path(here);
  return peak;
}

TEST(WalkedDirectoriesTest, AWalkHoldsNoWholePathForEachDirectoryItHasWalked) {
  // Four times the directories may cost their names, not their paths of
  // 3 KB each, which would be 270 KB more.
  const std::size_t few = PeakOfWalk(30);
  const std::size_t many = PeakOfWalk(120);
  EXPECT_LT(many, few + 90 * 1024) << few << " bytes for 30 directories, " << many << " for 120";
}

}  // namespace
}  // namespace mirelta
