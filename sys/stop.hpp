#pragma once

#include <atomic>
#include <cstdint>

namespace adauga {

// What a wait does now and then while nothing comes, such as redrawing a progress line. Called on
// the waiting thread.
class WaitTicker {
 public:
  // How often, at least, a wait that watches a stop calls `waiting`.
  static constexpr int interval_ms = 200;
  virtual void waiting() noexcept = 0;

 protected:
  ~WaitTicker() = default;
};

// Lets one thread, or a signal handler, end another's wait for input: after a failed write, or
// when the user interrupts the run. Once requested it stays requested.
class Stop {
 public:
  Stop();
  // For copies whose reads never wait, as those from a regular file: then there is no wait to
  // end, and no pipe or event to make for one.
  struct NoWaits {};
  explicit Stop(NoWaits) {}
  ~Stop();
  Stop(const Stop&) = delete;
  Stop& operator=(const Stop&) = delete;

  // Async-signal-safe: no allocation, no lock.
  void request() noexcept;
  bool requested() const noexcept { return requested_.load(std::memory_order_acquire); }
  // What a wait watches besides its file: the read end of a pipe that a request writes to on
  // POSIX, an event that it sets on Windows.
  std::intptr_t wait_handle() const { return wait_; }
  // Windows: a console read ends only at Enter, so a request cancels the one that this names.
  // The read sets it around its call, and -1 after it.
  void console_read(std::intptr_t console) const noexcept { console_read_.store(console); }
  // What the waits that watch this stop call now and then; none where it is null.
  void tick_while_waiting(WaitTicker* ticker) { ticker_.store(ticker); }
  WaitTicker* ticker() const { return ticker_.load(); }

 private:
  std::atomic<bool> requested_{false};
  std::intptr_t wait_ = -1;
  std::intptr_t wake_ = -1;
  mutable std::atomic<std::intptr_t> console_read_{-1};
  std::atomic<WaitTicker*> ticker_{nullptr};
};

}  // namespace adauga
