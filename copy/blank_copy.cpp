#include "copy/blank_copy.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "copy/drop_blanks.hpp"

namespace adauga {

namespace {

constexpr std::size_t page = TransitBuffer::page;

// The two sides of a copy, one step at a time, so that they can run on one thread or on two.
class Stages {
 public:
  Stages(ByteSource& source, ByteSink& destination, TransitBuffer& ch, Stop& stop,
         std::uintmax_t limit, std::optional<std::uintmax_t> page_position, bool filtering,
         CopyOutcome& outcome)
      : source_(source),
        destination_(destination),
        buffer_(ch),
        stop_(stop),
        left_(limit),
        page_position_(page_position.has_value()),
        position_(page_position.value_or(0)),
        alignment_(page_position ? TransitBuffer::write_unit : 1),
        filtering_(filtering),
        outcome_(outcome),
        start_(ch.slot_count()) {}

  // Reads the next block into `slot` and leaves its non-blank bytes there, ready to write;
  // returns how many. `last` tells that the source has nothing more to give.
  std::size_t fill(std::size_t slot, bool& last) {
    // The kept bytes start at the same place in a page as they land in the destination: the
    // system copies between buffers that are a few bytes apart in their pages several times
    // slower, on some processors.
    char* out = buffer_.output(slot) + (page_position_ ? (position_ + emitted_) % page : 0);
    start_[slot] = out;
    // The kept bytes that waited for this block come from where the block before left them, in
    // its own slot or in this one: nothing writes to a slot before it is filled again.
    if (carried_ > 0) std::memmove(out, carried_from_, carried_);
    // Bytes that hold no blank are read straight to where they are written from.
    char* into = filtering_ ? buffer_.input(slot) : out + carried_;

    Transfer got;
    if (left_ > 0 && !stop_.requested()) {
      const auto want =
          static_cast<std::size_t>(std::min<std::uintmax_t>(buffer_.block_size(), left_));
      got = source_.read(into, want, &stop_);
    }
    if (got.error != 0) outcome_.read_error = got.error;
    if (got.stopped) reading_stopped_ = true;
    left_ -= got.bytes;
    last = got.bytes == 0 || left_ == 0;

    const std::size_t kept =
        carried_ + (filtering_ ? drop_blanks(into, got.bytes, out + carried_) : got.bytes);
    // Kept bytes past the last write boundary wait for the next block.
    carried_ = last ? 0 : static_cast<std::size_t>((position_ + emitted_ + kept) % alignment_);
    carried_ = std::min(carried_, kept);
    carried_from_ = out + kept - carried_;
    emitted_ += kept - carried_;
    return kept - carried_;
  }

  // Writes what `fill` left in `slot`; false when the copy must end.
  bool drain(std::size_t slot, std::size_t size) {
    if (stop_.requested()) {
      outcome_.stopped = true;
      return false;
    }
    if (size == 0) return true;
    const Transfer put = destination_.write(start_[slot], size, &stop_);
    outcome_.bytes_written += put.bytes;
    if (put.stopped) outcome_.stopped = true;
    if (put.error != 0) {
      outcome_.write_error = put.error;
      stop_.request();
    }
    return put.bytes == size;
  }

  // Once both sides are done: the reader's word is kept apart until then, as the two may run
  // on two threads.
  void finish() {
    if (reading_stopped_) outcome_.stopped = true;
  }

 private:
  ByteSource& source_;
  ByteSink& destination_;
  TransitBuffer& buffer_;
  Stop& stop_;
  std::uintmax_t left_;
  bool page_position_;
  std::uintmax_t position_;
  std::size_t alignment_;
  bool filtering_;
  CopyOutcome& outcome_;
  const char* carried_from_ = nullptr;  // kept bytes short of a write boundary
  std::size_t carried_ = 0;
  std::uintmax_t emitted_ = 0;
  std::vector<char*> start_;  // where each slot's write begins
  bool reading_stopped_ = false;
};

// Slots go from the reader to the writer and back, in order.
class Handoff {
 public:
  struct Filled {
    std::size_t slot = 0;
    std::size_t size = 0;
  };

  explicit Handoff(std::size_t slots) {
    for (std::size_t slot = 0; slot < slots; ++slot) free_.push_back(slot);
  }

  // A free slot, or false once the writer has given up.
  bool take_free(std::size_t& slot) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return abandoned_ || !free_.empty(); });
    if (abandoned_) return false;
    slot = free_.front();
    free_.pop_front();
    return true;
  }

  void give_free(std::size_t slot) {
    const std::lock_guard lock(mutex_);
    free_.push_back(slot);
    changed_.notify_all();
  }

  // The next filled slot, or false once the reader is done and all have been taken.
  bool take_filled(Filled& filled) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return finished_ || !filled_.empty(); });
    if (filled_.empty()) return false;
    filled = filled_.front();
    filled_.pop_front();
    return true;
  }

  void give_filled(Filled filled) {
    const std::lock_guard lock(mutex_);
    filled_.push_back(filled);
    changed_.notify_all();
  }

  void finish() {
    const std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }

  void abandon() {
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::size_t> free_;
  std::deque<Filled> filled_;
  bool finished_ = false;
  bool abandoned_ = false;
};

void copy_on_this_thread(Stages& stages, CopyOutcome& outcome) {
  try {
    for (bool last = false; !last;) {
      const std::size_t size = stages.fill(0, last);
      if (!stages.drain(0, size)) break;
    }
  } catch (...) {
    outcome.failure = std::current_exception();
  }
  stages.finish();
}

// The reader fills slots on a thread of its own while this one writes them, in order.
void copy_on_two_threads(Stages& stages, Handoff& handoff, Stop& stop, CopyOutcome& outcome) {
  std::exception_ptr reader_failure;
  const auto read_all = [&] {
    try {
      std::size_t slot = 0;
      for (bool last = false; !last && handoff.take_free(slot);) {
        const std::size_t size = stages.fill(slot, last);
        handoff.give_filled({slot, size});
      }
    } catch (...) {
      reader_failure = std::current_exception();
    }
    handoff.finish();
  };
  std::thread reader;
  try {
    reader = std::thread(read_all);
  } catch (...) {
    // No thread to be had: the same stages, one block at a time, on this one.
    copy_on_this_thread(stages, outcome);
    return;
  }
  try {
    for (Handoff::Filled filled; handoff.take_filled(filled);) {
      if (!stages.drain(filled.slot, filled.size)) {
        stop.request();
        handoff.abandon();
        break;
      }
      handoff.give_free(filled.slot);
    }
  } catch (...) {
    outcome.failure = std::current_exception();
    stop.request();
    handoff.abandon();
  }
  reader.join();
  stages.finish();
  if (!outcome.failure) outcome.failure = reader_failure;
}

CopyOutcome copy_blocks(ByteSource& source, ByteSink& destination, TransitBuffer& ch, Stop& stop,
                        std::uintmax_t limit, std::optional<std::uintmax_t> page_position,
                        bool filtering) {
  CopyOutcome outcome;
  if (ch.empty()) {
    outcome.no_memory = true;
    return outcome;
  }
  try {
    Stages stages(source, destination, ch, stop, limit, page_position, filtering, outcome);
    if (ch.slot_count() == 1) {
      copy_on_this_thread(stages, outcome);
    } else {
      Handoff handoff(ch.slot_count());
      copy_on_two_threads(stages, handoff, stop, outcome);
    }
  } catch (const std::bad_alloc&) {
    // What a stage needs besides the buffer: nothing has been read or written yet.
    outcome.no_memory = true;
  }
  return outcome;
}

}  // namespace

CopyOutcome copy_nonblank(ByteSource& source, ByteSink& destination, TransitBuffer& ch, Stop& stop,
                          std::uintmax_t limit, std::optional<std::uintmax_t> page_position) {
  return copy_blocks(source, destination, ch, stop, limit, page_position, true);
}

CopyOutcome copy_as_is(ByteSource& source, ByteSink& destination, TransitBuffer& ch, Stop& stop,
                       std::uintmax_t limit, std::optional<std::uintmax_t> page_position) {
  return copy_blocks(source, destination, ch, stop, limit, page_position, false);
}

}  // namespace adauga
