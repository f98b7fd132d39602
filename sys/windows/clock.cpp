#include <windows.h>

#include "sys/clock.hpp"

namespace adauga {

std::int64_t system_time() {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return static_cast<std::int64_t>((std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime);
}

void wait_for(std::int64_t span) {
  if (span <= 0) return;
  // In whole milliseconds, rounded up, so that the wait is never shorter than asked.
  constexpr std::int64_t millisecond = 10'000;
  Sleep(static_cast<DWORD>((span + millisecond - 1) / millisecond));
}

}  // namespace adauga
