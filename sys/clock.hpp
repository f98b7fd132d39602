#pragma once

#include <cstdint>

namespace adauga {

// The system's own clock, the one that stamps a file's times, read and waited on in the units of
// FileInfo's times: nanoseconds since 1970 on POSIX, 100 ns since 1601 on Windows.

std::int64_t system_time();

// Waits for `span` of those units, through any signal that comes meanwhile. It measures the span
// on a clock of its own, so that the system's clock set back or forth meanwhile neither lengthens
// nor shortens it: the caller reads system_time() again to know where the clock stands.
void wait_for(std::int64_t span);

}  // namespace adauga
