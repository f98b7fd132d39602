#include "app/early_display.hpp"

#include <algorithm>
#include <cstring>

#include "app/show_as_is.hpp"
#include "sys/file_system.hpp"

namespace adauga {

EarlyDisplay::~EarlyDisplay() {
  if (!thread_.joinable()) return;
  abandoned_.store(true);
  stop_->request();
  if (landing_) landing_->end();
  thread_.join();
}

void EarlyDisplay::start(const DisplayPlan& plan, File& f1, std::uintmax_t old_size,
                         const WriteLease& lease) {
  if (plan.showing == Showing::after_append) return;
  lease_ = &lease;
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
  if (!old_part_buffer_->empty() && (!follow_buffer_ || !follow_buffer_->empty()))
    shown_file_ = f1.duplicate();
  if (!shown_file_) {
    old_part_buffer_.reset();
    follow_buffer_.reset();
    return;
  }
  old_size_ = old_size;
  stop_.emplace(Stop::NoWaits{});
  written_at_start_ = out_.written();
  if (following) {
    output_start_ = plan.output_start;
    old_end_ = out_.mark();
    landing_.emplace(f1);
  }
  out_.report_to(held_);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    // No thread to be had: the display waits for the append, as without this.
    out_.report_to(diagnostics_);
    shown_file_.reset();
    landing_.reset();
    old_part_buffer_.reset();
    follow_buffer_.reset();
  }
}

void EarlyDisplay::append_over(bool whole, Compare compare) {
  if (!landing_) return;
  compare_ = std::move(compare);
  whole_ = whole;
  if (!whole) abandoned_.store(true);
  landing_->end();
  if (thread_.joinable()) thread_.join();
  if (!whole) withdraw(withdrawal_);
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
  FromOffset source(*shown_file_);
  const auto pages = out_.write_position();
  widen_pipe(out_.file());
  outcome_ = old_part_ = copy_nonblank(source, out_, *old_part_buffer_, *stop_, old_size_, pages);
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

// Each stretch that has landed, as it is: the append dropped its blanks. A stretch is copied on
// this thread alone, through the buffer taken before it started: the stretches are as large as
// the append's blocks, and a thread for each would cost more than it gives. What is left once
// the append is over, and its buffer gone, may be large enough to pay for a reader of its own,
// as for a display after the append, where the memory for it is to be had.
void EarlyDisplay::follow() {
  out_.report_to(held_following_);
  for (;;) {
    const std::uintmax_t landed = landing_->wait_beyond(landed_shown_);
    if (landed == landed_shown_ || abandoned_.load()) return;
    const std::uintmax_t size = landed - landed_shown_;
    std::optional<TransitBuffer> wide;
    if (size > TransitBuffer::one_thread_limit && landing_->over()) {
      wide.emplace(TransitBuffer::fitted(size, true));
      if (wide->empty()) wide.reset();
    }
    outcome_ = show_as_is(out_, *shown_file_, old_size_ + landed_shown_, size,
                          wide ? wide : follow_room(), *stop_, out_.write_position());
    landed_shown_ += outcome_.bytes_written;
    if (out_.failed() || outcome_.write_error != 0 || outcome_.stopped || outcome_.failure) return;
    // Another open of the first file, which may write where the append did: what this one read
    // since the last look may be that program's, so it is withdrawn and shown again with its
    // blanks dropped, once the append is over.
    if (outcome_.bytes_written != size || lease_->seen_broken()) {
      // Less than landed, a failed read, no memory for the copy, or a broken lease: the display
      // after the append does the rest.
      surprised_ = true;
      outcome_ = {};
      return;
    }
  }
}

// Compares `size` bytes of standard output from `at` with what the display showed there: the
// appended part of the first file, as it is.
bool EarlyDisplay::output_holds_what_was_shown(File& reader, std::uintmax_t at,
                                               std::uintmax_t size) {
  TransitBuffer& room = *follow_room();
  const std::size_t block = room.block_size();
  for (std::uintmax_t done = 0; done < size;) {
    const auto want = static_cast<std::size_t>(std::min<std::uintmax_t>(block, size - done));
    const Transfer shown = reader.read_at(room.input(0), want, at + done);
    const Transfer source = shown_file_->read_at(room.output(0), shown.bytes, old_size_ + done);
    if (shown.bytes == 0 || source.bytes != shown.bytes ||
        std::memcmp(room.input(0), room.output(0), shown.bytes) != 0) {
      return false;
    }
    done += shown.bytes;
  }
  return true;
}

// Cuts standard output back to where the old part ended, once it is shown to hold there exactly
// what this run showed of the append, and nothing after it; else says why it stays.
bool EarlyDisplay::withdraw(Diagnostics& lines) {
  if (withdrawn_) return true;
  withdrawn_ = true;
  const std::uintmax_t shown = out_.written() - old_end_.written;
  if (shown == 0) return true;
  const std::uintmax_t cut_at = output_start_ + (old_end_.written - written_at_start_);
  SystemError error = 0;
  const auto first = shown_file_->info(error);
  if (!first || first->size < old_size_ + landing_->landed()) {
    cannot_withdraw_first_changed(lines, nume1_);
    return false;
  }
  auto reader = open_again_for_reading(out_.file(), error);
  if (!reader && error == 0) {
    cannot_withdraw_changed(lines);
    return false;
  }
  const auto now = reader ? out_.info(error) : std::nullopt;
  if (!now) {
    cannot_withdraw(lines, error);
    return false;
  }
  if (now->size != cut_at + shown || !output_holds_what_was_shown(*reader, cut_at, shown)) {
    // Standard output and the first file no longer agree. What was shown may still be what the
    // append wrote, with another program's bytes in the first file since; else the line names
    // the one of the two that was changed.
    const bool shown_appended =
        now->size == cut_at + shown && compare_ && compare_(*reader, cut_at, shown) == Proof::same;
    if (!shown_appended) {
      if (compare_ && compare_(*shown_file_, old_size_, landing_->landed()) == Proof::differs) {
        cannot_withdraw_first_changed(lines, nume1_);
      } else {
        cannot_withdraw_changed(lines);
      }
      return false;
    }
  }
  // Once more right before the cut, which nothing can make one step with the look.
  const auto last = out_.info(error);
  if (!last || last->size != now->size) {
    cannot_withdraw_changed(lines);
    return false;
  }
  if (!out_.cut_to(cut_at, error)) {
    cannot_withdraw(lines, error);
    return false;
  }
  // As if the appended part had never been shown: what went wrong showing it goes too.
  out_.back_to(old_end_);
  held_following_ = Diagnostics(Diagnostics::held);
  outcome_ = old_part_;
  return true;
}

std::optional<std::uintmax_t> EarlyDisplay::wait_and_report(SystemError failed_at_close) {
  if (thread_.joinable()) thread_.join();
  out_.report_to(diagnostics_);
  held_.pass_on(diagnostics_);
  held_following_.pass_on(diagnostics_);
  copy_not_read(diagnostics_, nume1_, outcome_);
  if (outcome_.failure) unexpected(diagnostics_, outcome_.failure);
  if (old_part_surprised_) {
    // Nothing shown yet: the display after the append shows it all, as it would have anyway.
    if (out_.written() == written_at_start_) return 0;
    shown_may_differ(diagnostics_, nume1_);
    return std::nullopt;
  }
  if (!outcome_.complete() || out_.failed()) return std::nullopt;
  if (!landing_ || !whole_) return old_size_;
  return after_whole_append(failed_at_close);
}

// What was shown is the appended part exactly where nobody else wrote to the file meanwhile.
// Where another program added to it, the followed part is withdrawn and the rest shown as a
// display after the append shows it; where it is shorter, the old part may be gone too. An append
// undone at the close is no longer in the first file to compare with.
std::optional<std::uintmax_t> EarlyDisplay::after_whole_append(SystemError failed_at_close) {
  if (failed_at_close != 0 && out_.written() != old_end_.written) {
    cannot_withdraw(diagnostics_, failed_at_close);
    return std::nullopt;
  }
  SystemError error = 0;
  const auto now = shown_file_->info(error);
  const std::uintmax_t expected = old_size_ + landing_->landed();
  if (now && now->size < expected) {
    shown_may_differ(diagnostics_, nume1_);
    return std::nullopt;
  }
  // Shown whole, and through a lease that held to the end: every byte shown was the run's own.
  if (now && now->size == expected && landed_shown_ == landing_->landed() && lease_->held()) {
    return std::nullopt;
  }
  if (!withdraw(diagnostics_)) return std::nullopt;
  return old_size_;
}

}  // namespace adauga
