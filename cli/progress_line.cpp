#include "progress_line.h"

#include <cstdio>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/log/log_text.h"

namespace mirelta::cli {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr char32_t kEllipsis = U'\u2026';
constexpr const char* kEllipsisUtf8 = "\xE2\x80\xA6";

/// A piece of the line that is cut as a whole: a character with the marks
/// that combine with it, or a byte that is not UTF-8, in its escaped form.
struct Cluster {
  std::string shown;
  std::size_t columns = 0;
};

/// The columns of a character; one whose width the locale cannot tell counts
/// as a wide one, so that the line is never wider than the terminal.
std::size_t ColumnsOf(char32_t character) {
  const int columns = CharacterColumns(character);
  return columns < 0 ? 2 : static_cast<std::size_t>(columns);
}

/// `text` in the pieces that the terminal shows, in their order.
std::vector<Cluster> Clusters(std::string_view text) {
  std::vector<Cluster> clusters;
  for (std::size_t at = 0; at < text.size();) {
    char32_t character = 0;
    const std::size_t length = DecodeUtf8(text.substr(at), character);
    if (length == 0) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<unsigned char>(text[at]));
      clusters.push_back({escaped, 4});
      ++at;
      continue;
    }
    const std::size_t columns = ColumnsOf(character);
    if (columns == 0 && !clusters.empty()) {
      clusters.back().shown.append(text.substr(at, length));
    } else {
      clusters.push_back({std::string(text.substr(at, length)), columns});
    }
    at += length;
  }
  return clusters;
}

std::size_t Columns(const std::vector<Cluster>& clusters) {
  std::size_t columns = 0;
  for (const Cluster& cluster : clusters) columns += cluster.columns;
  return columns;
}

/// The longest end of `clusters` that fits in `columns`.
std::string LastColumns(const std::vector<Cluster>& clusters, std::size_t columns) {
  auto start = clusters.end();
  for (std::size_t taken = 0; start != clusters.begin() && taken + std::prev(start)->columns <= columns;) {
    --start;
    taken += start->columns;
  }
  std::string text;
  for (; start != clusters.end(); ++start) text += start->shown;
  return text;
}

void Write(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

ProgressLine::ProgressLine(std::function<ProgressFigures()> figures, int width)
    : figures_(std::move(figures)), width_(width) {}

std::string ProgressLine::Text(const ProgressFigures& figures, double seconds, int width) {
  const std::uint64_t photos = figures.stamped + figures.already_dated + figures.failed;
  char dated_text[48] = "";
  if (figures.already_dated > 0) {
    std::snprintf(dated_text, sizeof dated_text, "%llu already dated, ",
                  static_cast<unsigned long long>(figures.already_dated));
  }
  char figures_text[200];
  std::snprintf(figures_text, sizeof figures_text, "%llu stamped, %s%llu failed, %.1f photos/s, in ",
                static_cast<unsigned long long>(figures.stamped), dated_text,
                static_cast<unsigned long long>(figures.failed),
                seconds > 0 ? static_cast<double>(photos) / seconds : 0.0);
  const std::string counts = figures_text;
  const std::vector<Cluster> counts_shown = Clusters(counts);
  // The last column stays free: a line that fills it makes some terminals wrap.
  const std::size_t room = width > 1 ? static_cast<std::size_t>(width - 1) : 0;
  if (Columns(counts_shown) >= room) return LastColumns(counts_shown, room);
  const std::size_t left = room - Columns(counts_shown);
  const std::vector<Cluster> directory = Clusters(figures.directory);
  if (Columns(directory) <= left) return counts + LastColumns(directory, left);
  const std::size_t ellipsis = ColumnsOf(kEllipsis);
  if (left <= ellipsis) return counts;
  return counts + kEllipsisUtf8 + LastColumns(directory, left - ellipsis);
}

void ProgressLine::Tick() {
  const Clock::time_point now = Clock::now();
  if (now - last_drawn_ < kRedrawInterval) return;
  last_drawn_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  Write("\r" + Text(figures_(), seconds, width_) + "\033[K");
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  Write("\r\033[K");
  shown_ = false;
}

}  // namespace mirelta::cli
