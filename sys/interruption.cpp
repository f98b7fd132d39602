#include "sys/interruption.hpp"

#include <atomic>

namespace adauga {

namespace {

std::atomic<long> caught{0};
std::atomic<Stop*> watched{nullptr};
std::atomic<Stop*> also_watched[2] = {nullptr, nullptr};

}  // namespace

void note_interruption(long what) noexcept {
  long none = 0;
  caught.compare_exchange_strong(none, what);
  if (Stop* stop = watched.load()) stop->request();
  for (auto& also : also_watched) {
    if (Stop* stop = also.load()) stop->request();
  }
}

InterruptionGuard::InterruptionGuard(Stop& stop) {
  watched.store(&stop);
  catch_interruptions();
  active_ = true;
}

bool InterruptionGuard::interrupted() const {
  return caught.load() != 0;
}

bool InterruptionGuard::also_stop(Stop* also) {
  for (auto& slot : also_watched) {
    Stop* none = nullptr;
    if (!slot.compare_exchange_strong(none, also)) continue;
    // One that came before is not lost on it.
    if (interrupted()) also->request();
    return true;
  }
  return false;
}

void InterruptionGuard::forget_stop(Stop* also) {
  for (auto& slot : also_watched) {
    Stop* watched_one = also;
    slot.compare_exchange_strong(watched_one, nullptr);
  }
}

void InterruptionGuard::release() {
  if (!active_) return;
  active_ = false;
  release_interruptions();
  watched.store(nullptr);
  for (auto& also : also_watched) also.store(nullptr);
  if (const long what = caught.load(); what != 0) end_as_interrupted(what);
}

}  // namespace adauga
