/*
 * Delivers log lines to the host in ticket order, holding back those queued behind a reserved
 * place until Fill supplies its line.
 */
#include "ordered_log.h"

#include <utility>

#include "host.h"

namespace mirelta {

void OrderedLog::Append(std::string line) {
  if (waiting_.empty()) {
    host_.AppendLogLine(line);
    // A line handed over directly uses up a ticket too, so first_ticket_ stays the number of the
    // next place kept.
    ++first_ticket_;
  } else {
    waiting_bytes_ += line.size();
    waiting_.emplace_back(std::move(line));
  }
}

OrderedLog::Ticket OrderedLog::Reserve() {
  waiting_.emplace_back();
  return first_ticket_ + waiting_.size() - 1;
}

void OrderedLog::Fill(Ticket ticket, std::string line) {
  // The first test also keeps the unsigned subtraction from wrapping for a ticket already handed
  // over.
  if (ticket < first_ticket_ || ticket - first_ticket_ >= waiting_.size()) return;
  std::optional<std::string>& place = waiting_[ticket - first_ticket_];
  if (place) waiting_bytes_ -= place->size();
  waiting_bytes_ += line.size();
  place = std::move(line);
  HandOverKnownLines();
}

void OrderedLog::HandOverKnownLines() {
  while (!waiting_.empty() && waiting_.front()) {
    host_.AppendLogLine(*waiting_.front());
    waiting_bytes_ -= waiting_.front()->size();
    waiting_.pop_front();
    ++first_ticket_;
  }
}

}  // namespace mirelta
