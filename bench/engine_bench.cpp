// In-process costs of the engine: the name tests, a walk without a tool, and
// the check of a stamped photo.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/log/host.h"
#include "engine/names/photo_name.h"
#include "engine/platform/platform.h"
#include "engine/walk/folder_walk.h"
#include "engine/write/photo_check.h"

namespace {

// The first name has the apostrophe form with a capital extension, the third has that form with
// letters for the year, and the other two lack the apostrophe, so the loop meets both fitting and
// unfitting names.
const char* const kNames[] = {"'10-03-27 14.05.09 Beach, day 2.JPG", "IMG_20100327_140509.jpg",
                              "'ab-03-27 14.05.09.jpg", "notes.txt"};

void BM_MatchAndParse(benchmark::State& state) {
  for (auto _ : state) {
    for (const char* name : kNames) {
      if (mirelta::MatchesPhotoNamePattern(name)) benchmark::DoNotOptimize(mirelta::ParsePhotoName(name));
    }
  }
  // An item is one name, so the 4 is the length of kNames and has to change with it.
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_MatchAndParse);

// Never asks the walk to stop and prints nothing, which keeps terminal output out of the timing;
// DoNotOptimize keeps the finished line from being optimized away.
class QuietHost : public mirelta::WalkHost {
 public:
  void ProcessPendingMessages() override {}
  void AppendLogLine(const std::string& line) override { benchmark::DoNotOptimize(line.data()); }
  bool StopRequested() const override { return false; }
};

// Logs the name and leaves the photo alone, so the walk is timed with its log but without exiv2.
class NullHandler : public mirelta::PhotoHandler {
 public:
  void HandlePhoto(const std::string& name, const mirelta::NameDate&, mirelta::WalkContext& context) override {
    context.log.Append(name);
  }
};

/// A tree of `directories` leaf folders with ten files each, one of them a photo.
std::filesystem::path MakeTree(int directories) {
  const auto root = std::filesystem::temp_directory_path() /
                    ("mirelta-bench-" + std::to_string(directories));
  // A tree left by an earlier run is used as it stands, so a change to the layout below takes
  // effect only after the old folder is deleted.
  if (std::filesystem::exists(root)) return root;
  for (int d = 0; d < directories; ++d) {
    // Leaves are grouped by the hundred: d = 250 becomes 2/50.
    const auto dir = root / std::to_string(d / 100) / std::to_string(d % 100);
    std::filesystem::create_directories(dir);
    for (int f = 0; f < 9; ++f) std::ofstream(dir / ("IMG_" + std::to_string(f) + ".jpg"));
    std::ofstream(dir / "'10-03-27 14.05.09.jpg");
  }
  return root;
}

void BM_WalkTree(benchmark::State& state) {
  const auto root = MakeTree(static_cast<int>(state.range(0)));
  const std::unique_ptr<mirelta::Platform> platform = mirelta::CreateSystemPlatform();
  QuietHost host;
  NullHandler handler;
  for (auto _ : state) {
    // A new context for each pass keeps counts from carrying over.
    mirelta::WalkContext context{*platform, host, handler};
    mirelta::ProcessFolder(root.string(), context);
    benchmark::DoNotOptimize(context.directories_with_photos);
  }
  // Ten files per leaf: 100 leaves make 1000 items a pass.
  state.SetItemsProcessed(state.iterations() * state.range(0) * 10);
}
BENCHMARK(BM_WalkTree)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The camera fixture, its image data grown by `padding` bytes of scan data
/// (the check compares them, libexiv2 skips them), before and after the
/// real exiv2 stamped it.
struct StampedPair {
  std::string before;
  std::string after;
};

const char kStamp[] = "2010:03:27 14:05:09";

StampedPair MakeStampedPair(std::size_t padding) {
  std::string photo = ReadBytes(std::filesystem::path(MIRELTA_FIXTURES_DIR) / "camera_metadata.jpg");
  // The fixture must end in the two-byte marker; 0x5A is not 0xFF, so the padding starts no marker
  // of its own.
  photo.insert(photo.size() - 2, padding, '\x5A');  // before the end-of-image marker
  const auto file = std::filesystem::temp_directory_path() / ("mirelta-bench-check-" + std::to_string(padding) + ".jpg");
  // The unnamed stream closes at the end of this statement, so the bytes are on file before exiv2
  // opens it.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << photo;
  const std::string command = std::string("exiv2 -k '-Mset Exif.Photo.DateTimeOriginal ") + kStamp +
                              "' '-Mset Exif.Photo.DateTimeDigitized " + kStamp + "' '" + file.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("exiv2 failed: " + command);
  StampedPair pair{photo, ReadBytes(file)};
  std::filesystem::remove(file);
  // A result here means a fault, so the benchmark times only a pair that passes.
  if (mirelta::CheckStampedPhoto(pair.before, pair.after, kStamp)) throw std::runtime_error("the check fails");
  return pair;
}

void BM_CheckStampedPhoto(benchmark::State& state) {
  const StampedPair pair = MakeStampedPair(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(mirelta::CheckStampedPhoto(pair.before, pair.after, kStamp));
  // Counts the photo before stamping only, though the check is given both.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pair.before.size()));
}
BENCHMARK(BM_CheckStampedPhoto)->Arg(0)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
