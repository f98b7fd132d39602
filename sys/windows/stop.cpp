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
}

}  // namespace adauga
