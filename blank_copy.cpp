#include "blank_copy.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <ios>
#include <mutex>
#include <system_error>
#include <thread>

#include "drop_blanks.hpp"

namespace adauga {

namespace {

// A system error number for a failure; the stream library reports some failures without one.
int reason_of(int error) {
  return error != 0 ? error : EIO;
}

int reason_of(const std::ios_base::failure& failure) {
  const std::error_code code = failure.code();
  const bool from_system =
      code.category() == std::system_category() || code.category() == std::generic_category();
  return reason_of(from_system ? code.value() : 0);
}

// Slots pass from the reader to the filter to the writer and back to the reader, each stage
// taking them in order from a queue of its own.
class Handoff {
 public:
  using Queue = std::deque<std::size_t>;

  Handoff() {
    for (std::size_t slot = 0; slot < TransitBuffer::slot_count; ++slot) free.push_back(slot);
  }

  // The next slot of the queue, or false once it is empty for good or the copy stops.
  bool take(Queue& queue, const bool& closed, std::size_t& slot) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || !queue.empty() || closed; });
    if (stopped_ || queue.empty()) return false;
    slot = queue.front();
    queue.pop_front();
    return true;
  }

  void give(Queue& queue, std::size_t slot) {
    const std::lock_guard lock(mutex_);
    queue.push_back(slot);
    changed_.notify_all();
  }

  void close(bool& closed) {
    const std::lock_guard lock(mutex_);
    closed = true;
    changed_.notify_all();
  }

  void stop() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

  Queue free, read, filtered;
  bool never = false, reading_done = false, filtering_done = false;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopped_ = false;
};

}  // namespace

std::size_t TransitBuffer::slot_size() const {
  return 2 * block_size_ + write_alignment + kernel_slack;
}

TransitBuffer::TransitBuffer(std::size_t block_size)
    : block_size_(block_size), storage_(slot_count * slot_size()) {}

CopyOutcome copy_nonblank(std::streambuf& source, std::streambuf& destination, TransitBuffer& ch,
                          std::uintmax_t limit, std::uintmax_t position) {
  CopyOutcome outcome;
  Handoff handoff;
  std::array<std::size_t, TransitBuffer::slot_count> sizes{};  // bytes read, then bytes to write

  // Reading and dropping blanks run on threads of their own, so that the three overlap.
  std::thread reader([&] {
    std::uintmax_t left = limit;
    std::size_t slot = 0;
    while (left > 0 && handoff.take(handoff.free, handoff.never, slot)) {
      const auto want = std::min<std::uintmax_t>(ch.block_size(), left);
      std::streamsize got = 0;
      try {
        // A file stream throws on a read error, where it would otherwise look like the end.
        got = source.sgetn(ch.input(slot), static_cast<std::streamsize>(want));
      } catch (const std::ios_base::failure& failure) {
        outcome.read_error = reason_of(failure);
      }
      if (got <= 0) {
        handoff.give(handoff.free, slot);
        break;
      }
      left -= static_cast<std::uintmax_t>(got);
      sizes[slot] = static_cast<std::size_t>(got);
      handoff.give(handoff.read, slot);
    }
    handoff.close(handoff.reading_done);
  });

  std::thread filter([&] {
    // Kept bytes past the last write boundary wait for the next slot.
    std::array<char, TransitBuffer::write_alignment> carry;
    std::size_t carried = 0;
    std::uintmax_t emitted = 0;
    std::size_t slot = 0;
    while (handoff.take(handoff.read, handoff.reading_done, slot)) {
      char* out = ch.output(slot);
      std::memcpy(out, carry.data(), carried);
      const std::size_t kept = carried + drop_blanks(ch.input(slot), sizes[slot], out + carried);
      carried = static_cast<std::size_t>((position + emitted + kept) % carry.size());
      carried = std::min(carried, kept);
      std::memcpy(carry.data(), out + kept - carried, carried);
      sizes[slot] = kept - carried;
      emitted += sizes[slot];
      handoff.give(handoff.filtered, slot);
    }
    if (carried > 0 && handoff.take(handoff.free, handoff.never, slot)) {
      std::memcpy(ch.output(slot), carry.data(), carried);
      sizes[slot] = carried;
      handoff.give(handoff.filtered, slot);
    }
    handoff.close(handoff.filtering_done);
  });

  std::size_t slot = 0;
  while (handoff.take(handoff.filtered, handoff.filtering_done, slot)) {
    const auto wanted = static_cast<std::streamsize>(sizes[slot]);
    errno = 0;
    const std::streamsize put = wanted > 0 ? destination.sputn(ch.output(slot), wanted) : 0;
    outcome.bytes_written += static_cast<std::uintmax_t>(std::max<std::streamsize>(put, 0));
    if (put != wanted) {
      outcome.write_error = reason_of(errno);
      outcome.bytes_unconfirmed =
          static_cast<std::uintmax_t>(wanted - std::max<std::streamsize>(put, 0));
      handoff.stop();
      break;
    }
    handoff.give(handoff.free, slot);
  }
  reader.join();
  filter.join();
  return outcome;
}

}  // namespace adauga
