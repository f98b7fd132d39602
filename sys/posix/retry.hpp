#pragma once

#include <cerrno>

namespace adauga {

// Makes `call` again for as long as a signal interrupts it; its result, negative on a failure
// that errno tells.
template <typename Call>
auto retried(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

}  // namespace adauga
