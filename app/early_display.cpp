#include "app/early_display.hpp"

#include <algorithm>

#include "sys/file_system.hpp"
#include "sys/reason.hpp"

namespace adauga {

EarlyDisplay::~EarlyDisplay() {
  if (!thread_.joinable()) return;
  abandoned_.store(true);
  stop_->request();
  if (landing_) landing_->end();
  thread_.join();
}

void EarlyDisplay::start(const DisplayPlan& plan, File& f1, std::uintmax_t old_size) {
  if (plan.showing == Showing::after_append) return;
  const bool following = plan.showing == Showing::following;
  // Blocks of half the size that the append may use, so that the two buffers together stay
  // within the memory of one large copy.
  constexpr std::uintmax_t half_largest = 128 * TransitBuffer::largest_block;
  old_part_buffer_.emplace(TransitBuffer::fitted(std::min(old_size, half_largest), true));
  // The follower takes the old part's buffer where it is one block as large as its own would
  // be: the pages that the old part faulted in then serve the stretches too.
  const bool shared = old_part_buffer_->slot_count() == 1 &&
                      old_part_buffer_->block_size() >= TransitBuffer::cached_block;
  if (following && !shared) {
    follow_buffer_.emplace(TransitBuffer::fitted(TransitBuffer::cached_block, true));
  }
  if (!old_part_buffer_->empty() && (!follow_buffer_ || !follow_buffer_->empty())) {
    shown_file_ = f1.duplicate();
  }
  if (!shown_file_) {
    old_part_buffer_.reset();
    follow_buffer_.reset();
    return;
  }
  old_size_ = old_size;
  stop_.emplace(Stop::NoWaits{});
  start_ = out_.mark();
  can_withdraw_ = plan.can_withdraw;
  if (can_withdraw_) {
    output_identity_ = plan.output_identity;
    output_start_ = plan.output_start;
  }
  if (following) landing_.emplace(f1);
  // Into a file, which may share the first file's disk, the display gives its room back where
  // the append finds none.
  if (can_withdraw_) room_.emplace(landing_ ? static_cast<ByteSink&>(*landing_) : f1, *this);
  out_.report_to(held_);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    // No thread to be had: the display waits for the append, as without this.
    out_.report_to(diagnostics_);
    shown_file_.reset();
    landing_.reset();
    room_.reset();
    old_part_buffer_.reset();
    follow_buffer_.reset();
  }
}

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

void EarlyDisplay::append_over(bool whole) {
  whole_ = whole;
  if (!whole) abandoned_.store(true);
  if (!landing_) return;
  landing_->end();
  if (thread_.joinable()) thread_.join();
  if (!whole) withdraw_followed(withdrawal_);
}

void EarlyDisplay::run() {
  try {
    show_old_part();
    if (landing_ && !surprised_ && outcome_.complete() && !out_.failed()) follow();
  } catch (...) {
    outcome_.failure = std::current_exception();
  }
}

void EarlyDisplay::show_old_part() {
  FromOffset source(*shown_file_, 0);
  const auto pages = out_.write_position();
  widen_pipe(out_.file());
  // What goes into a file is digested, for the room that the display may have to give back.
  DigestingSink digested(out_, old_part_digest_);
  ByteSink& sink = can_withdraw_ ? static_cast<ByteSink&>(digested) : out_;
  outcome_ = old_part_ = copy_nonblank(source, sink, *old_part_buffer_, *stop_, old_size_, pages);
  old_end_ = out_.mark();
  // Given back before a follower with a buffer of its own starts, so that peak memory stays that
  // of the append and one display; kept where it is the follower's, or where giving it back
  // beside the append's writes only costs.
  if (landing_ && follow_buffer_) old_part_buffer_.reset();
  // A first file cut shorter meanwhile, or no memory for the copy's stages.
  if (outcome_.no_memory || (outcome_.complete() && source.offset() != old_size_)) {
    surprised_ = old_part_surprised_ = true;
    outcome_ = old_part_ = {};
  }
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
      surprised_ = true;
      outcome_ = {};
      return;
    }
  }
}

// Stops the display and cuts standard output back to where it started, once it is proven to
// hold there exactly what the display wrote: the room that takes is the append's again. Once.
bool EarlyDisplay::step_aside_for_room() {
  if (stepped_aside_ || !room_) return false;
  stepped_aside_ = withdrawn_ = true;
  abandoned_.store(true);
  stop_->request();
  if (landing_) landing_->end();
  if (thread_.joinable()) thread_.join();
  const std::uintmax_t old_part = old_end_.written - start_.written;
  const Written parts[] = {
      {output_start_, old_part, old_part_digest_.value()},
      {output_start_ + old_part, out_.written() - old_end_.written, followed_digest_.value()},
  };
  if (!withdraw(withdrawal_, output_start_, parts)) return false;
  out_.back_to(start_);
  taken_back_ = true;
  return true;
}

// Cuts standard output back to `cut_at` where what lies past it is proven to be the `parts` that
// this run wrote there; else says why it stays.
bool EarlyDisplay::withdraw(Diagnostics& lines, std::uintmax_t cut_at,
                            std::span<const Written> parts) {
  std::uintmax_t end = cut_at;
  for (const Written& part : parts) end += part.size;
  if (end == cut_at) return true;
  SystemError error = 0;
  auto reader = open_again_for_reading(out_.file(), error);
  if (!reader) {
    if (error == 0) {
      cannot_withdraw_changed(lines);
    } else {
      cannot_withdraw(lines, error);
    }
    return false;
  }
  const CutClaim claim{output_identity_, cut_at, end};
  switch (proven_cut(out_.file(), *reader, claim, parts, error)) {
    case CutResult::nothing:
    case CutResult::cut:
      return true;
    case CutResult::changed:
      cannot_withdraw_changed(lines);
      return false;
    case CutResult::failed:
      cannot_withdraw(lines, error);
      return false;
  }
  return false;
}

// Takes what was shown of the append back off standard output, as if it had never been shown:
// what went wrong showing it goes too.
bool EarlyDisplay::withdraw_followed(Diagnostics& lines) {
  if (withdrawn_) return true;
  withdrawn_ = true;
  const std::uintmax_t cut_at = output_start_ + (old_end_.written - start_.written);
  const Written followed{cut_at, out_.written() - old_end_.written, followed_digest_.value()};
  if (!withdraw(lines, cut_at, {&followed, 1})) return false;
  out_.back_to(old_end_);
  held_following_ = Diagnostics(Diagnostics::held);
  outcome_ = old_part_;
  return true;
}

std::optional<std::uintmax_t> EarlyDisplay::wait_and_report(SystemError failed_at_close) {
  if (thread_.joinable()) thread_.join();
  out_.report_to(diagnostics_);
  // All that was shown was taken back for the append's room: the display after shows it all.
  if (taken_back_) return 0;
  held_.pass_on(diagnostics_);
  held_following_.pass_on(diagnostics_);
  copy_not_read(diagnostics_, nume1_, outcome_);
  if (outcome_.failure) unexpected(diagnostics_, outcome_.failure);
  if (old_part_surprised_) {
    // Nothing shown yet: the display after the append shows it all, as it would have anyway.
    if (out_.written() == start_.written) return 0;
    shown_may_differ(diagnostics_, nume1_);
    return std::nullopt;
  }
  if (!outcome_.complete() || out_.failed()) return std::nullopt;
  if (!landing_ || !whole_) return old_size_;
  return after_whole_append(failed_at_close);
}

// The display after the append goes on from where this one stopped. Where the first file is
// shorter than all that landed, another program cut it, and what was shown may be gone from it,
// the old part too. An append undone at the close is taken back off standard output as an
// undone append is.
std::optional<std::uintmax_t> EarlyDisplay::after_whole_append(SystemError failed_at_close) {
  if (failed_at_close != 0) {
    if (!withdraw_followed(diagnostics_)) return std::nullopt;
    return old_size_;
  }
  SystemError error = 0;
  const auto now = shown_file_->info(error);
  if (now && now->size < old_size_ + landing_->landed()) {
    shown_may_differ(diagnostics_, nume1_);
    return std::nullopt;
  }
  return old_size_ + landed_shown_;
}

}  // namespace adauga
