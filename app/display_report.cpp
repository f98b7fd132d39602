// What the display beside the append says once it is over, and where the display after the append
// goes on from.

#include "app/early_display.hpp"

namespace adauga {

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
