#include "ordered_log.h"

#include <utility>

#include "host.h"

namespace mirelta {

void OrderedLog::Append(std::string line) {
  if (waiting_.empty()) {
    host_.AppendLogLine(line);
    ++first_ticket_;
  } else {
    waiting_.emplace_back(std::move(line));
  }
}

OrderedLog::Ticket OrderedLog::Reserve() {
  waiting_.emplace_back();
  return first_ticket_ + waiting_.size() - 1;
}

void OrderedLog::Fill(Ticket ticket, std::string line) {
  if (ticket < first_ticket_ || ticket - first_ticket_ >= waiting_.size()) return;
  waiting_[ticket - first_ticket_] = std::move(line);
  HandOverKnownLines();
}

void OrderedLog::HandOverKnownLines() {
  while (!waiting_.empty() && waiting_.front()) {
    host_.AppendLogLine(*waiting_.front());
    waiting_.pop_front();
    ++first_ticket_;
  }
}

}  // namespace mirelta
