#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace mirelta {

/// One thread that does the work handed to it, piece after piece in the
/// order handed over, for as long as it lives: a run hands it dozens of
/// flushes and removals, and a thread made for each would cost its own
/// thread a start every time. Made with the first piece of work; where no
/// thread can be made, the work is done at once by the one handing it over.
class BackgroundThread {
 public:
  BackgroundThread() = default;
  BackgroundThread(const BackgroundThread&) = delete;
  BackgroundThread& operator=(const BackgroundThread&) = delete;
  /// Does all that was handed over, then ends the thread.
  ~BackgroundThread() {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    handed_.notify_one();
    thread_.join();
  }

  /// Hands `work` over; its result, or what it throws, comes in the future.
  template <typename Work>
  std::future<std::invoke_result_t<Work>> Run(Work work) {
    using Result = std::invoke_result_t<Work>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    std::future<Result> result = task->get_future();
    if (!Started()) {
      (*task)();
      return result;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      work_.emplace_back([task] { (*task)(); });
    }
    handed_.notify_one();
    return result;
  }

 private:
  /// Whether the thread runs, made now where it is not yet.
  bool Started() {
    if (thread_.joinable()) return true;
    if (unavailable_) return false;
    try {
      thread_ = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
      unavailable_ = true;
    }
    return thread_.joinable();
  }

  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      handed_.wait(lock, [this] { return ending_ || !work_.empty(); });
      if (work_.empty()) return;
      std::function<void()> next = std::move(work_.front());
      work_.pop_front();
      lock.unlock();
      next();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable handed_;
  std::deque<std::function<void()>> work_;
  bool ending_ = false;
  bool unavailable_ = false;
  std::thread thread_;
};

}  // namespace mirelta
