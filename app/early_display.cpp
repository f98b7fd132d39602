// The display beside the append: its start, its thread, its end, and the old part it shows.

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
  if (plan.can_withdraw && !take_output_reader()) return;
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
    output_reader_.reset();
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
    output_reader_.reset();
    landing_.reset();
    room_.reset();
    old_part_buffer_.reset();
    follow_buffer_.reset();
  }
}

bool EarlyDisplay::take_output_reader() {
  SystemError error = 0;
  output_reader_ = open_again_for_reading(out_.file(), error);
  return output_reader_.has_value();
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
    if (landing_ && !old_part_surprised_ && outcome_.complete() && !out_.failed()) follow();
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
    old_part_surprised_ = true;
    outcome_ = old_part_ = {};
  }
}

}  // namespace adauga
