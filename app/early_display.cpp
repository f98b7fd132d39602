#include "app/early_display.hpp"

#include <algorithm>

#include "app/display.hpp"

namespace adauga {

namespace {

// Below this on the second file's side a thread costs more than the overlap gives back, and
// below it on the first file's side too where only the old part is shown beside the append.
constexpr std::uintmax_t worth_from = 1 << 20;

// Room to spare on standard output's file system beyond the display and the append, for what
// the file system itself takes and for other writers meanwhile.
constexpr std::uintmax_t room_margin = 64 << 20;

}  // namespace

EarlyDisplay::~EarlyDisplay() {
  if (!thread_.joinable()) return;
  abandoned_.store(true);
  stop_->request();
  if (landing_) landing_->end();
  thread_.join();
}

bool EarlyDisplay::worth(const FileInfo& first, const FileInfo& second) {
  return second.regular && second.size >= worth_from && first.regular;
}

// A regular standard output must be known apart from both files, and have room for all.
bool EarlyDisplay::output_stays_apart(const FileInfo& before, const FileInfo& second) const {
  SystemError error = 0;
  const auto shown_to = out_.info(error);
  if (!shown_to) return false;
  if (!shown_to->regular) return true;
  if (out_.may_alias()) return false;
  // Whatever the device numbers say: parts of one file system can tell different ones.
  const auto room = out_.free_space();
  return room && *room >= before.size + 2 * second.size + room_margin;
}

// Only a regular file that holds nothing past where this run writes, and that the system lets
// this run cut back, can have a display withdrawn from it: its length then, or nothing. Standard
// error must be elsewhere: with `> out 2>&1` a cut would take the run's own lines with it.
std::optional<std::uintmax_t> EarlyDisplay::length_to_follow_in() const {
  SystemError error = 0;
  const auto shown_to = out_.info(error);
  if (!shown_to || !shown_to->regular) return std::nullopt;
  const auto errors = File::standard_error().info(error);
  if (!errors || errors->identity == shown_to->identity) return std::nullopt;
  if (out_.write_position() != shown_to->size || !out_.may_cut_back()) return std::nullopt;
  return shown_to->size;
}

void EarlyDisplay::start(File& f1, const FileInfo& before, const FileInfo& second) {
  if (standard_output_is(out_, before.identity) != Sameness::different ||
      standard_output_is(out_, second.identity) != Sameness::different || !f1.readable() ||
      !output_stays_apart(before, second)) {
    return;
  }
  // An old part as large as the append takes the display as long as the append takes: following
  // it then gains nothing, and the follower's reads beside the append's writes cost.
  const auto output_start =
      before.size < second.size ? length_to_follow_in() : std::optional<std::uintmax_t>();
  const bool following = output_start.has_value();
  if (!following && before.size < worth_from) return;
  // Blocks of half the size that the append may use, so that the two buffers together stay
  // within the memory of one large copy. Where even that cannot be had, the display waits for
  // the append, as it would without this.
  constexpr std::uintmax_t half_largest = 128 * TransitBuffer::largest_block;
  ch_.emplace(TransitBuffer::fitted(std::min(before.size, half_largest), true));
  if (ch_->empty()) return;
  f3_ = f1.duplicate();
  if (!f3_) return;
  old_size_ = before.size;
  stop_.emplace(Stop::NoWaits{});
  if (following) {
    output_start_ = *output_start;
    written_at_start_ = out_.written();
    old_end_ = out_.mark();
    landing_.emplace(f1);
  }
  out_.report_to(held_);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    // No thread to be had: the display waits for the append, as without this.
    out_.report_to(diagnostics_);
    f3_.reset();
    landing_.reset();
  }
}

ByteSink& EarlyDisplay::destination(File& f1) {
  if (landing_) return *landing_;
  return f1;
}

void EarlyDisplay::append_ended(bool whole) {
  if (!landing_) return;
  whole_ = whole;
  if (!whole) abandoned_.store(true);
  landing_->end();
  if (thread_.joinable()) thread_.join();
}

bool EarlyDisplay::withdraw() {
  if (!landing_) return true;
  if (withdrawn_) return cut_;
  withdrawn_ = true;
  if (out_.written() == old_end_.written) return cut_ = true;
  SystemError error = 0;
  const auto now = out_.info(error);
  if (!now) {
    cannot_withdraw(diagnostics_, error);
    return false;
  }
  if (now->size != output_start_ + (out_.written() - written_at_start_)) {
    cannot_withdraw_changed(diagnostics_);
    return false;
  }
  cut_ = out_.cut_to(output_start_ + (old_end_.written - written_at_start_), error);
  if (!cut_) {
    cannot_withdraw(diagnostics_, error);
    return false;
  }
  // As if the appended part had never been shown: what went wrong showing it goes too.
  out_.back_to(old_end_);
  held_following_ = Diagnostics(Diagnostics::held);
  outcome_ = old_part_;
  return true;
}

bool EarlyDisplay::finish(const std::string& nume1) {
  if (thread_.joinable()) thread_.join();
  out_.report_to(diagnostics_);
  held_.pass_on(diagnostics_);
  held_following_.pass_on(diagnostics_);
  copy_not_read(diagnostics_, nume1, outcome_);
  if (outcome_.failure) unexpected(diagnostics_, outcome_.failure);
  if (!outcome_.complete() || out_.failed()) return false;
  if (!landing_ || !whole_) return true;
  // What was shown is the appended part exactly where nobody else wrote to the file meanwhile;
  // else it is withdrawn, and the rest is shown as a display after the append shows it.
  SystemError error = 0;
  const auto now = f3_->info(error);
  shown_all_ = now && now->size == old_size_ + landed_shown_;
  return shown_all_ || withdraw();
}

void EarlyDisplay::run() {
  try {
    show_old_part();
    if (landing_ && outcome_.complete() && !out_.failed()) follow();
  } catch (...) {
    outcome_.failure = std::current_exception();
  }
}

void EarlyDisplay::show_old_part() {
  FromOffset source(*f3_);
  const auto pages = out_.write_position();
  out_.widen_pipe();
  outcome_ = old_part_ = copy_nonblank(source, out_, *ch_, *stop_, old_size_, pages);
  old_end_ = out_.mark();
}

// Each stretch that has landed, as it is: the append dropped its blanks. A stretch is copied on
// this thread alone, through a buffer of one cached block: the stretches are as large as the
// append's blocks, and a thread for each would cost more than it gives. What is left once the
// append is over, and its buffer gone, may be large enough to pay for a reader of its own, as
// for a display after the append.
void EarlyDisplay::follow() {
  out_.report_to(held_following_);
  ch_.reset();
  std::optional<TransitBuffer> ch(TransitBuffer::fitted(TransitBuffer::cached_block, true));
  for (;;) {
    const std::uintmax_t landed = landing_->wait_beyond(landed_shown_);
    if (landed == landed_shown_ || abandoned_.load()) return;
    const std::uintmax_t size = landed - landed_shown_;
    if (size > TransitBuffer::one_thread_limit && landing_->over()) ch.reset();
    outcome_ = show_as_is(out_, *f3_, old_size_ + landed_shown_, size, ch, *stop_);
    landed_shown_ += outcome_.bytes_written;
    if (!outcome_.complete() || out_.failed()) return;
  }
}

}  // namespace adauga
