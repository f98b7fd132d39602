#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/byte_stream.hpp"

namespace adauga {

// A destination that tells another thread how much has landed in it, so that the other can
// follow the copy into it. The writer's side costs two atomic operations a write; the follower
// takes the lock only when it finds nothing new, and the writer only when the follower waits.
class Landing : public ByteSink {
 public:
  explicit Landing(ByteSink& destination) : destination_(destination) {}

  Transfer write(const char* data, std::size_t size, const Stop* stop) override;
  // Nothing more will land: the copy is over, whole or not.
  void end();
  bool over() const { return ended_.load(); }
  // How many bytes have landed so far: all of them, once the copy is over.
  std::uintmax_t landed() const { return landed_.load(); }

  // For the follower: waits until more than `seen` bytes have landed or the copy is over, and
  // returns how many have landed; `seen` itself only once the copy is over.
  std::uintmax_t wait_beyond(std::uintmax_t seen);

 private:
  void wake();

  ByteSink& destination_;
  std::atomic<std::uintmax_t> landed_{0};
  std::atomic<bool> ended_{false};
  std::atomic<bool> waiting_{false};
  std::mutex lock_;
  std::condition_variable moved_;
};

}  // namespace adauga
