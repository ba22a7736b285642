#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/clock.h"

namespace qinghe::testing {

/// A monotonic clock for tests whose waits take no time: each sleep or wait
/// moves it on at once by what was asked. Actions set with at() run when the
/// clock reaches their time, in the thread that waits, so that a test can
/// change the world (release a lock, rewrite a file) at a chosen moment of
/// another's wait. For one thread at a time.
class FakeClock final : public platform::MonotonicClock {
 public:
  std::int64_t milliseconds() override { return now_; }
  void sleep(int milliseconds) override { advance(milliseconds); }
  void waitForChange(platform::FolderWatch&, int milliseconds) override { advance(milliseconds); }

  /// Runs `action` once the clock has reached `when`.
  void at(std::int64_t when, std::function<void()> action) { actions_.emplace(when, std::move(action)); }

  /// Every sleep and wait asked of the clock, in milliseconds, in order.
  const std::vector<int>& waits() const { return waits_; }

 private:
  void advance(int milliseconds) {
    const int step = milliseconds < 1 ? 1 : milliseconds;
    waits_.push_back(step);
    now_ += step;
    while (!actions_.empty() && actions_.begin()->first <= now_) {
      const std::function<void()> action = std::move(actions_.begin()->second);
      actions_.erase(actions_.begin());
      action();
    }
  }

  // Starts far from zero, as the OS's clock does, so that no code can take 0
  // for "never".
  std::int64_t now_ = 1000000;
  std::multimap<std::int64_t, std::function<void()>> actions_;
  std::vector<int> waits_;
};

}  // namespace qinghe::testing
