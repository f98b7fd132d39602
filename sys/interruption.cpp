/*
 * Keeps the first interruption for release() to end the program by, and passes requests on to the
 * watched Stop.
 */
#include "sys/interruption.hpp"

#include <atomic>

namespace adauga {

namespace {

std::atomic<long> caught{0};
std::atomic<Stop*> watched{nullptr};

}  // namespace

void note_interruption(long what) noexcept {
  long none = 0;
  caught.compare_exchange_strong(none, what);
  if (Stop* stop = watched.load()) stop->request();
}

InterruptionGuard::InterruptionGuard(Stop& stop) {
  watched.store(&stop);
  catch_interruptions();
  active_ = true;
}

bool InterruptionGuard::interrupted() const {
  return caught.load() != 0;
}

void InterruptionGuard::release() {
  if (!active_) return;
  active_ = false;
  release_interruptions();
  watched.store(nullptr);
  // Read after the handler is removed, so that an interruption that came during the release still
  // ends the program.
  if (const long what = caught.load(); what != 0) end_as_interrupted(what);
}

}  // namespace adauga
