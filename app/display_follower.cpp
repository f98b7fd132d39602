// The display beside the append as it follows it: what lands is shown as it lands, and the room
// that the display takes on a full disk is given back to the append.

#include "app/early_display.hpp"

#include "sys/reason.hpp"

namespace adauga {

ByteSink* EarlyDisplay::landing() {
  if (room_) return &*room_;
  return landing_ ? &*landing_ : nullptr;
}

Transfer EarlyDisplay::RoomKeeper::write(const char* data, std::size_t size, const Stop* stop) {
  Transfer put = next_.write(data, size, stop);
  if (put.error == 0 || !means_disk_full(put.error) || !display_.step_aside_for_room()) {
    return put;
  }
  Transfer rest = next_.write(data + put.bytes, size - put.bytes, stop);
  rest.bytes += put.bytes;
  return rest;
}

// Each stretch of the first file that the append has landed there, with its blanks dropped like
// the old part's: whatever another program wrote meanwhile, no blank is shown. A stretch is
// copied on this thread alone, through the buffer taken before it started: the stretches are as
// large as the append's blocks, and a thread for each would cost more than it gives. What is left
// once the append is over, and its buffer gone, may be large enough to pay for a reader of its
// own, as for a display after the append, where the memory for it is to be had.
void EarlyDisplay::follow() {
  out_.report_to(held_following_);
  DigestingSink digested(out_, followed_digest_);
  for (;;) {
    const std::uintmax_t landed = landing_->wait_beyond(landed_shown_);
    if (landed == landed_shown_ || abandoned_.load()) return;
    const std::uintmax_t size = landed - landed_shown_;
    std::optional<TransitBuffer> wide;
    if (size > TransitBuffer::one_thread_limit && landing_->over()) {
      wide.emplace(TransitBuffer::fitted(size, true));
      if (wide->empty()) wide.reset();
    }
    const std::uintmax_t from = old_size_ + landed_shown_;
    FromOffset source(*shown_file_, from);
    outcome_ = copy_nonblank(source, digested, wide ? *wide : *follow_room(), *stop_, size,
                             out_.write_position());
    landed_shown_ += source.offset() - from;
    if (out_.failed() || outcome_.write_error != 0 || outcome_.stopped || outcome_.failure) return;
    if (source.offset() - from != size || !outcome_.complete()) {
      // Less than landed (another program cut the first file), a failed read, or no memory for
      // the copy: the display after the append does the rest.
      outcome_ = {};
      return;
    }
  }
}

}  // namespace adauga
