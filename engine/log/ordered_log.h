#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace mirelta {

class WalkHost;

/// The progress log in the walk's order while some lines are known only
/// later (a photo whose tool still runs): such a line keeps its place, and
/// the lines after it wait for it. Every line goes to the host as soon as it
/// and every line before it are known.
class OrderedLog {
 public:
  /// Names a place kept for a line that is not known yet.
  using Ticket = std::uint64_t;

  explicit OrderedLog(WalkHost& host) : host_(host) {}

  /// Appends a line after all lines appended or kept before it.
  void Append(std::string line);

  /// Keeps the next place for a line that will be known later.
  Ticket Reserve();

  /// Gives the kept place its line, and hands the host every line that is
  /// known now, up to the first place still open.
  void Fill(Ticket ticket, std::string line);

  /// Gives up a kept place: it gets no line, and the lines after it go on.
  void Cancel(Ticket ticket);

  /// Whether a line is still waiting for an earlier one.
  bool Waiting() const { return !waiting_.empty(); }

  /// Whether as many lines wait as the log keeps: kMostWaitingLines places,
  /// or kMostWaitingBytes of known lines. The walk then waits for the line
  /// that holds them up, so that memory stays flat behind one slow photo.
  bool Full() const { return waiting_.size() >= kMostWaitingLines || waiting_bytes_ >= kMostWaitingBytes; }

  static constexpr std::size_t kMostWaitingLines = 256;
  static constexpr std::size_t kMostWaitingBytes = 1024 * 1024;

 private:
  /// A place in the log: open, given up, or holding its line.
  struct Place {
    bool known = false;
    std::optional<std::string> line;
  };

  void Settle(Ticket ticket, std::optional<std::string> line);
  void HandOverKnownLines();

  WalkHost& host_;
  std::deque<Place> waiting_;
  std::size_t waiting_bytes_ = 0;  ///< the size of the known lines in waiting_
  Ticket first_ticket_ = 0;  ///< the ticket of waiting_.front()
};

}  // namespace mirelta
