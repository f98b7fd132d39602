#include "sys/write_lease.hpp"

namespace adauga {

// Windows has no lease that tells of another open: every byte is read again where it counts.
void WriteLease::take(const File&) {}

bool WriteLease::seen_broken() const {
  return true;
}

bool WriteLease::held() const {
  return false;
}

void WriteLease::release() {}

}  // namespace adauga
