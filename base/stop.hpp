#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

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
  // On POSIX the pipe that ends a wait is made by the first wait: most runs read and write only
  // regular files, which never wait, and making a pipe and closing it again costs a small run
  // as much as a dozen of its other system calls.
  Stop();
  // For copies whose reads never wait, as those from a regular file: then there is no wait to
  // end, and on Windows no event to make for one.
  struct NoWaits {};
  explicit Stop(NoWaits) {}
  ~Stop();
  Stop(const Stop&) = delete;
  Stop& operator=(const Stop&) = delete;

  // Async-signal-safe: no allocation, no lock.
  void request() noexcept;
  bool requested() const noexcept { return requested_.load(); }
  // What a wait watches besides its file: the read end of a pipe that a request writes to on
  // POSIX, an event that it sets on Windows; -1 where none could be made. A wait takes it before
  // it looks at `requested`, so that a request made meanwhile is either seen there or wakes it.
  std::intptr_t wait_handle() const;
  // Windows: a console read ends only at Enter, so a request cancels the one that this names.
  // The read sets it around its call, and -1 after it.
  void console_read(std::intptr_t console) const noexcept { console_read_.store(console); }
  // What the waits that watch this stop call now and then; none where it is null.
  void tick_while_waiting(WaitTicker* ticker) { ticker_.store(ticker); }
  WaitTicker* ticker() const { return ticker_.load(); }

 private:
  std::atomic<bool> requested_{false};
  mutable std::once_flag made_;
  mutable std::atomic<std::intptr_t> wait_{-1};
  mutable std::atomic<std::intptr_t> wake_{-1};
  mutable std::atomic<std::intptr_t> console_read_{-1};
  std::atomic<WaitTicker*> ticker_{nullptr};
};

}  // namespace adauga
