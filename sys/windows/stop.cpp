#include <windows.h>

#include "sys/stop.hpp"

namespace adauga {

Stop::Stop() {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event != nullptr) wait_ = reinterpret_cast<std::intptr_t>(event);
}

Stop::~Stop() {
  if (wait_ != -1) CloseHandle(reinterpret_cast<HANDLE>(wait_));
}

void Stop::request() noexcept {
  requested_.store(true, std::memory_order_release);
  if (wait_ != -1) SetEvent(reinterpret_cast<HANDLE>(wait_));
  // A read that has not quite begun has nothing to cancel yet: try again until it has ended, or
  // for a second at most, or until the console says that it cannot cancel a read at all.
  for (int tries = 0; tries < 100; ++tries) {
    const std::intptr_t console = console_read_.load();
    if (console == -1 || CancelIoEx(reinterpret_cast<HANDLE>(console), nullptr) ||
        GetLastError() != ERROR_NOT_FOUND) {
      return;
    }
    Sleep(10);
  }
}

}  // namespace adauga
