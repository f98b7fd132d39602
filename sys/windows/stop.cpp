#include <windows.h>

#include "base/stop.hpp"

namespace adauga {

Stop::Stop() {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event != nullptr) wait_.store(reinterpret_cast<std::intptr_t>(event));
}

Stop::~Stop() {
  if (const auto event = wait_.load(); event != -1) CloseHandle(reinterpret_cast<HANDLE>(event));
}

std::intptr_t Stop::wait_handle() const {
  return wait_.load();
}

void Stop::request() noexcept {
  requested_.store(true);
  if (const auto event = wait_.load(); event != -1) SetEvent(reinterpret_cast<HANDLE>(event));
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
