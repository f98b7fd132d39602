#include "copy/landing.hpp"

namespace adauga {

Transfer Landing::write(const char* data, std::size_t size, const Stop* stop) {
  const Transfer put = destination_.write(data, size, stop);
  if (put.bytes > 0) {
    landed_.fetch_add(put.bytes);
    wake();
  }
  return put;
}

void Landing::end() {
  ended_.store(true);
  wake();
}

// Both sides store first and then load what the other stored, all sequentially consistent: a
// follower that found nothing new is then seen waiting, and the writer takes the lock that the
// follower holds until it sleeps.
void Landing::wake() {
  if (!waiting_.load()) return;
  { const std::lock_guard<std::mutex> held(lock_); }
  moved_.notify_one();
}

std::uintmax_t Landing::wait_beyond(std::uintmax_t seen) {
  // The end is looked at before the count, so that a copy seen over has its count complete.
  bool over = ended_.load();
  std::uintmax_t landed = landed_.load();
  if (landed != seen || over) return landed;
  std::unique_lock<std::mutex> held(lock_);
  waiting_.store(true);
  for (;;) {
    over = ended_.load();
    landed = landed_.load();
    if (landed != seen || over) break;
    moved_.wait(held);
  }
  waiting_.store(false);
  return landed;
}

}  // namespace adauga
