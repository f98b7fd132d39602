#include <fcntl.h>
#include <unistd.h>

#include "sys/stop.hpp"

namespace adauga {

Stop::Stop() {
  int ends[2];
  // Without a pipe a wait cannot be ended early; it still ends with its input.
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    wait_ = ends[0];
    wake_ = ends[1];
  }
}

Stop::~Stop() {
  if (wait_ >= 0) ::close(static_cast<int>(wait_));
  if (wake_ >= 0) ::close(static_cast<int>(wake_));
}

void Stop::request() noexcept {
  requested_.store(true, std::memory_order_release);
  if (wake_ >= 0) {
    const char byte = 1;
    // A full pipe is already readable: nothing more is needed.
    [[maybe_unused]] const auto ignored = ::write(static_cast<int>(wake_), &byte, 1);
  }
}

}  // namespace adauga
