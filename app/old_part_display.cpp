#include "app/old_part_display.hpp"

#include <algorithm>

#include "app/display.hpp"

namespace adauga {

namespace {

// Below this on either side a thread costs more than the overlap gives back.
constexpr std::uintmax_t worth_from = 1 << 20;

// Room to spare on standard output's file system beyond the display and the append, for what
// the file system itself takes and for other writers meanwhile.
constexpr std::uintmax_t room_margin = 64 << 20;

}  // namespace

OldPartDisplay::~OldPartDisplay() {
  if (!thread_.joinable()) return;
  stop_->request();
  thread_.join();
}

bool OldPartDisplay::worth(const FileInfo& first, const FileInfo& second) {
  return second.regular && second.size >= worth_from && first.regular && first.size >= worth_from;
}

// A regular standard output must be known apart from both files, and have room for all.
bool OldPartDisplay::output_stays_apart(const FileInfo& before, const FileInfo& second) const {
  SystemError error = 0;
  const auto shown_to = out_.info(error);
  if (!shown_to) return false;
  if (!shown_to->regular) return true;
  if (out_.may_alias()) return false;
  // Whatever the device numbers say: parts of one file system can tell different ones.
  const auto room = out_.free_space();
  return room && *room >= before.size + 2 * second.size + room_margin;
}

void OldPartDisplay::start(const File& f1, const FileInfo& before, const FileInfo& second) {
  if (standard_output_is(out_, before.identity) != Sameness::different ||
      standard_output_is(out_, second.identity) != Sameness::different || !f1.readable() ||
      !output_stays_apart(before, second)) {
    return;
  }
  // Blocks of half the size that the append may use, so that the two buffers together stay
  // within the memory of one large copy. Where even that cannot be had, the old part waits for
  // the append, as it would without this.
  constexpr std::uintmax_t half_largest = 128 * TransitBuffer::largest_block;
  ch_.emplace(TransitBuffer::fitted(std::min(before.size, half_largest), true));
  if (ch_->empty()) return;
  f3_ = f1.duplicate();
  if (!f3_) return;
  old_size_ = before.size;
  stop_.emplace();
  out_.report_to(held_);
  try {
    thread_ = std::thread([this] { show_old_part(); });
  } catch (...) {
    // No thread to be had: the old part is shown after the append, as without this.
    out_.report_to(diagnostics_);
    f3_.reset();
  }
}

bool OldPartDisplay::finish(const std::string& nume1) {
  thread_.join();
  out_.report_to(diagnostics_);
  held_.pass_on(diagnostics_);
  copy_not_read(diagnostics_, nume1, outcome_);
  if (outcome_.failure) unexpected(diagnostics_, outcome_.failure);
  return outcome_.complete() && !out_.failed();
}

void OldPartDisplay::show_old_part() {
  try {
    FromOffset source(*f3_);
    const auto pages = out_.write_position();
    out_.widen_pipe();
    outcome_ = copy_nonblank(source, out_, *ch_, *stop_, old_size_, pages);
  } catch (...) {
    outcome_.failure = std::current_exception();
  }
}

}  // namespace adauga
