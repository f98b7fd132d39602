// Taking back what the display beside the append showed: of the appended part where the append is
// undone, of all of it where the append needs the room, each through the proven cut.

#include "app/early_display.hpp"

namespace adauga {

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
// this run wrote there, through the reader taken before the display started; else says why it
// stays.
bool EarlyDisplay::withdraw(Diagnostics& lines, std::uintmax_t cut_at,
                            std::span<const Written> parts) {
  std::uintmax_t end = cut_at;
  for (const Written& part : parts) end += part.size;
  SystemError error = 0;
  const CutClaim claim{output_identity_, cut_at, end};
  const CutResult result = proven_cut(out_.file(), &*output_reader_, claim, parts, error);
  say_not_cut(lines, result, error, nullptr);
  return result == CutResult::cut || result == CutResult::nothing;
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

}  // namespace adauga
