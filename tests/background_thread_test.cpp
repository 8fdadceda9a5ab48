// The thread that does a run's flushes and removals: work is done off the
// caller's thread, one piece after the other in the order handed over, all
// of it before the thread ends, and what a piece throws reaches its future.

#include "engine/write/background_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace mirelta {
namespace {

TEST(BackgroundThreadTest, DoesAllWorkInOrderOffTheCallersThreadBeforeItEnds) {
  std::vector<int> done;
  std::vector<std::thread::id> threads;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::future<int> first;
  {
    BackgroundThread background;
    // The first piece holds the thread, so that the rest queue behind it.
    first = background.Run([&] {
      released.wait();
      done.push_back(0);
      threads.push_back(std::this_thread::get_id());
      return 7;
    });
    for (int i = 1; i <= 20; ++i) {
      background.Run([&, i] {
        done.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
    }
    release.set_value();
  }
  // The thread has ended, with every piece done.
  ASSERT_EQ(done.size(), 21u);
  for (int i = 0; i <= 20; ++i) EXPECT_EQ(done[static_cast<std::size_t>(i)], i);
  EXPECT_EQ(first.get(), 7);
  for (const std::thread::id& thread : threads) {
    EXPECT_EQ(thread, threads.front());
    EXPECT_NE(thread, std::this_thread::get_id());
  }
}

TEST(BackgroundThreadTest, WhatWorkThrowsReachesItsFutureAndTheThreadGoesOn) {
  BackgroundThread background;
  std::future<int> failed = background.Run([]() -> int { throw std::runtime_error("no room"); });
  std::future<int> next = background.Run([] { return 3; });
  EXPECT_THROW(failed.get(), std::runtime_error);
  EXPECT_EQ(next.get(), 3);
}

}  // namespace
}  // namespace mirelta
