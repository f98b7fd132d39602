#include "sys/interruption.hpp"

#include <atomic>

namespace adauga {

namespace {

std::atomic<long> caught{0};
std::atomic<Stop*> watched{nullptr};
std::atomic<Stop*> also_watched{nullptr};

}  // namespace

void note_interruption(long what) noexcept {
  long none = 0;
  caught.compare_exchange_strong(none, what);
  if (Stop* stop = watched.load()) stop->request();
  if (Stop* stop = also_watched.load()) stop->request();
}

InterruptionGuard::InterruptionGuard(Stop& stop) {
  watched.store(&stop);
  catch_interruptions();
  active_ = true;
}

bool InterruptionGuard::interrupted() const {
  return caught.load() != 0;
}

void InterruptionGuard::also_stop(Stop* also) {
  also_watched.store(also);
  // One that came before is not lost on it.
  if (also != nullptr && interrupted()) also->request();
}

void InterruptionGuard::release() {
  if (!active_) return;
  active_ = false;
  release_interruptions();
  watched.store(nullptr);
  also_watched.store(nullptr);
  if (const long what = caught.load(); what != 0) end_as_interrupted(what);
}

}  // namespace adauga
