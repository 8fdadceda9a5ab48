#pragma once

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

  /// Whether a line is still waiting for an earlier one.
  bool Waiting() const { return !waiting_.empty(); }

 private:
  void HandOverKnownLines();

  WalkHost& host_;
  std::deque<std::optional<std::string>> waiting_;
  Ticket first_ticket_ = 0;  ///< the ticket of waiting_.front()
};

}  // namespace mirelta
