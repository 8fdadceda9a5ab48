/*
 * Checks that lines whose text becomes known out of order still reach the host in the order their
 * places were taken. Reserve takes a place and returns a ticket, Fill gives that place its text,
 * and Append adds a line already known; an open place holds back whatever comes after it. Full
 * reports when too much waits behind such a place.
 */
#include "engine/log/ordered_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/recording_host.h"

namespace mirelta {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RecordingHost;

TEST(OrderedLogTest, LinesReachTheHostInTheirOrderAsSoonAsAllBeforeThemAreKnown) {
  RecordingHost host;
  OrderedLog log(host);
  log.Append("header a");
  const OrderedLog::Ticket first = log.Reserve();
  const OrderedLog::Ticket second = log.Reserve();
  log.Append("header b");
  const OrderedLog::Ticket third = log.Reserve();
  EXPECT_THAT(host.lines, ElementsAre("header a"));

  log.Fill(third, "photo 3");
  log.Fill(second, "photo 2");
  EXPECT_THAT(host.lines, ElementsAre("header a")) << "photo 1 is not known yet";
  EXPECT_TRUE(log.Waiting());

  // Filling the first place releases the whole run at once, with "header b" still between the
  // photos it was appended between.
  log.Fill(first, "photo 1");
  EXPECT_THAT(host.lines, ElementsAre("header a", "photo 1", "photo 2", "header b", "photo 3"));
  EXPECT_FALSE(log.Waiting());

  log.Append("header c");
  EXPECT_EQ(host.lines.back(), "header c") << "with nothing open, a line goes through at once";
}

TEST(OrderedLogTest, AFillOfAnUnknownOrUsedTicketChangesNothing) {
  RecordingHost host;
  OrderedLog log(host);
  const OrderedLog::Ticket ticket = log.Reserve();
  log.Fill(ticket + 5, "stray");
  EXPECT_THAT(host.lines, IsEmpty());
  log.Fill(ticket, "photo");
  // The ticket was used up when "photo" went out, so the second text is dropped.
  log.Fill(ticket, "again");
  EXPECT_THAT(host.lines, ElementsAre("photo"));
}

TEST(OrderedLogTest, IsFullWhenTooManyLinesOrTooManyBytesWaitBehindAnOpenPlace) {
  RecordingHost host;
  OrderedLog by_lines(host);
  const OrderedLog::Ticket open = by_lines.Reserve();
  // The open place counts as a waiting line itself, so the loop starts at 1 and one line fewer
  // than the limit fills the log.
  for (std::size_t i = 1; i < OrderedLog::kMostWaitingLines; ++i) {
    EXPECT_FALSE(by_lines.Full()) << i;
    by_lines.Append("line");
  }
  EXPECT_TRUE(by_lines.Full());
  by_lines.Fill(open, "photo");
  EXPECT_FALSE(by_lines.Full());
  EXPECT_EQ(host.lines.size(), OrderedLog::kMostWaitingLines);

  OrderedLog by_bytes(host);
  const OrderedLog::Ticket first = by_bytes.Reserve();
  const OrderedLog::Ticket second = by_bytes.Reserve();
  by_bytes.Append(std::string(OrderedLog::kMostWaitingBytes / 2, 'a'));
  EXPECT_FALSE(by_bytes.Full());
  // Three places wait before and after this call, so it is the bytes, two halves of the limit,
  // that make the log full.
  by_bytes.Fill(second, std::string(OrderedLog::kMostWaitingBytes / 2, 'b'));
  EXPECT_TRUE(by_bytes.Full()) << "the known lines count, filled places included";
  by_bytes.Fill(first, "photo");
  EXPECT_FALSE(by_bytes.Full());
}

}  // namespace
}  // namespace mirelta
