#include <time.h>

#include <cerrno>

#include "sys/clock.hpp"

namespace adauga {

namespace {

constexpr std::int64_t second = 1'000'000'000;

}  // namespace

std::int64_t system_time() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * second + now.tv_nsec;
}

void wait_for(std::int64_t span) {
  if (span <= 0) return;
  timespec left{static_cast<time_t>(span / second), static_cast<long>(span % second)};
  // A signal ends the sleep early and says what was left of it.
  while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
  }
}

}  // namespace adauga
