#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace mirelta::cli {

/// What the progress line shows besides the rate.
struct ProgressFigures {
  std::uint64_t stamped = 0;
  std::uint64_t already_dated = 0;  ///< shown only once there is one
  std::uint64_t failed = 0;
  std::string directory;  ///< the directory being walked
};

/// One status line on standard error for a long run whose log goes to a file
/// or a pipe: the photos stamped, already dated and failed so far, the rate and the
/// directory being walked, redrawn in place at most ten times a second and
/// never wider than the terminal.
class ProgressLine {
 public:
  /// `figures` is asked for the figures at each redraw; `width` is the
  /// terminal's width in columns.
  ProgressLine(std::function<ProgressFigures()> figures, int width);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  /// Redraws the line, unless it was drawn less than a tenth of a second ago.
  void Tick();

  /// Takes the line off the terminal, so that other text can take its place;
  /// the next tick draws it again.
  void Clear();

  /// The line's text for the given figures after `seconds`, narrower than
  /// `width` columns as the terminal shows it in the user's locale: the
  /// start of a long directory gives way to an ellipsis, cut between whole
  /// characters. A byte that is not UTF-8 is shown escaped (`\351`).
  static std::string Text(const ProgressFigures& figures, double seconds, int width);

 private:
  using Clock = std::chrono::steady_clock;

  std::function<ProgressFigures()> figures_;
  int width_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_drawn_{};
  bool shown_ = false;
};

/// The columns that `character` takes on the terminal in the locale of
/// LC_CTYPE, or -1 where the system cannot tell (a character the locale does
/// not know, or a control character).
int CharacterColumns(char32_t character);

}  // namespace mirelta::cli
