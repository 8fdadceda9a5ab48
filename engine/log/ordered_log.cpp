/*
 * Keeps log lines in order by queueing them behind the first place whose line is unknown. Filling
 * or cancelling a place settles it, then the settled front of the queue goes to the host.
 */
#include "engine/log/ordered_log.h"

#include <utility>

#include "engine/log/host.h"

namespace mirelta {

void OrderedLog::Append(std::string line) {
  if (waiting_.empty()) {
    host_.AppendLogLine(line);
    // A line handed over directly uses up a ticket too, so tickets keep counting places.
    ++first_ticket_;
  } else {
    waiting_bytes_ += line.size();
    waiting_.push_back({true, std::move(line)});
  }
}

OrderedLog::Ticket OrderedLog::Reserve() {
  waiting_.emplace_back();
  return first_ticket_ + waiting_.size() - 1;
}

void OrderedLog::Fill(Ticket ticket, std::string line) { Settle(ticket, std::move(line)); }

void OrderedLog::Cancel(Ticket ticket) { Settle(ticket, std::nullopt); }

void OrderedLog::Settle(Ticket ticket, std::optional<std::string> line) {
  // A ticket already handed over, or never given out, is ignored.
  if (ticket < first_ticket_ || ticket - first_ticket_ >= waiting_.size()) return;
  Place& place = waiting_[ticket - first_ticket_];
  // The byte count is adjusted before the move below empties `line`.
  if (place.line) waiting_bytes_ -= place.line->size();
  if (line) waiting_bytes_ += line->size();
  place = {true, std::move(line)};
  HandOverKnownLines();
}

void OrderedLog::HandOverKnownLines() {
  while (!waiting_.empty() && waiting_.front().known) {
    if (const std::optional<std::string>& line = waiting_.front().line) {
      host_.AppendLogLine(*line);
      waiting_bytes_ -= line->size();
    }
    waiting_.pop_front();
    ++first_ticket_;
  }
}

}  // namespace mirelta
