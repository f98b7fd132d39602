#include <fcntl.h>
#include <unistd.h>

#include "base/stop.hpp"

namespace adauga {

Stop::Stop() = default;

Stop::~Stop() {
  if (const auto wait = wait_.load(); wait >= 0) ::close(static_cast<int>(wait));
  if (const auto wake = wake_.load(); wake >= 0) ::close(static_cast<int>(wake));
}

std::intptr_t Stop::wait_handle() const {
  // Without a pipe a wait cannot be ended early; it still ends with its input.
  std::call_once(made_, [this] {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
      wait_.store(ends[0]);
      wake_.store(ends[1]);
    }
  });
  return wait_.load();
}

void Stop::request() noexcept {
  requested_.store(true);
  if (const auto wake = wake_.load(); wake >= 0) {
    const char byte = 1;
    // A full pipe is already readable: nothing more is needed.
    [[maybe_unused]] const auto ignored = ::write(static_cast<int>(wake), &byte, 1);
  }
}

}  // namespace adauga
