#include "progress_line.h"

#include <cstdio>
#include <utility>

namespace mirelta::cli {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr const char* kEllipsis = "\xE2\x80\xA6";

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

/// Columns that a UTF-8 text takes, counting one per character.
std::size_t Columns(const std::string& text) {
  std::size_t columns = 0;
  for (const char c : text) columns += IsContinuationByte(c) ? 0 : 1;
  return columns;
}

/// The end of `text` that fits in `columns`, whole characters only.
std::string LastColumns(const std::string& text, std::size_t columns) {
  std::size_t start = text.size();
  for (std::size_t taken = 0; start > 0 && taken < columns; ++taken) {
    do {
      --start;
    } while (start > 0 && IsContinuationByte(text[start]));
  }
  return text.substr(start);
}

void Write(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

ProgressLine::ProgressLine(std::function<ProgressFigures()> figures, int width)
    : figures_(std::move(figures)), width_(width) {}

std::string ProgressLine::Text(const ProgressFigures& figures, double seconds, int width) {
  const std::uint64_t photos = figures.stamped + figures.failed;
  char counts[160];
  std::snprintf(counts, sizeof counts, "%llu stamped, %llu failed, %.1f photos/s, in ",
                static_cast<unsigned long long>(figures.stamped),
                static_cast<unsigned long long>(figures.failed),
                seconds > 0 ? static_cast<double>(photos) / seconds : 0.0);
  std::string text = counts;
  // The last column stays free: a line that fills it makes some terminals wrap.
  const std::size_t room = width > 1 ? static_cast<std::size_t>(width - 1) : 0;
  if (Columns(text) >= room) return LastColumns(text, room);
  const std::size_t left = room - Columns(text);
  if (Columns(figures.directory) <= left) return text + figures.directory;
  if (left <= 1) return text;
  return text + kEllipsis + LastColumns(figures.directory, left - 1);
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
