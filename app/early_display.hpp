#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/append_proof.hpp"
#include "app/display_plan.hpp"
#include "app/messages.hpp"
#include "app/standard_output.hpp"
#include "base/stop.hpp"
#include "copy/blank_copy.hpp"
#include "copy/landing.hpp"
#include "sys/file.hpp"
#include "sys/write_lease.hpp"

namespace adauga {

// The display, started on a thread of its own while a large append runs, as its plan says: the
// first file's old part, and, where it follows the append, each stretch that the append lands in
// the first file. What it reports is held back and said after the append's own lines, in the
// order a display after the append would have given. At the first surprise (the first file
// shorter than what it expects, a read that fails, memory that cannot be had) it stops, and the
// display after the append takes over: what this one showed is withdrawn where standard output
// can be cut back, and a line says where it cannot.
class EarlyDisplay {
 public:
  EarlyDisplay(StandardOutput& out, Diagnostics& diagnostics, const std::string& nume1)
      : out_(out), diagnostics_(diagnostics), nume1_(nume1) {}
  ~EarlyDisplay();
  EarlyDisplay(const EarlyDisplay&) = delete;
  EarlyDisplay& operator=(const EarlyDisplay&) = delete;

  // Starts the display of `f1`, whose old part is `old_size` bytes, as `plan` says, through an
  // open of its own. Everything it needs while the append runs is taken first: where a buffer,
  // the open or the thread cannot be had, nothing starts, and the display waits for the append.
  // A display that follows the append stops following the moment `lease` no longer holds.
  void start(const DisplayPlan& plan, File& f1, std::uintmax_t old_size, const WriteLease& lease);

  // Where the append writes when the display follows it; nothing where it writes to the first
  // file itself.
  ByteSink* landing() { return landing_ ? &*landing_ : nullptr; }
  // Whether the display runs beside the append, on a thread of its own.
  bool beside() const { return thread_.joinable(); }

  // The append is over, `whole` or not. A display that follows it is waited for; where the append
  // is to be undone, what it showed of it is withdrawn, while the first file still holds it to
  // compare with. The lines of the withdrawal wait for report_withdrawal, after the undo's own.
  // `compare` tells whether an open holds, from a place, what the append wrote: where standard
  // output does not hold what the first file does now, it may still hold what was appended, and
  // else it tells which of the two another program changed.
  using Compare = std::function<Proof(File&, std::uintmax_t, std::uintmax_t)>;
  void append_over(bool whole, Compare compare);
  void report_withdrawal() { withdrawal_.pass_on(diagnostics_); }

  bool started() const { return shown_file_.has_value(); }

  // Waits for the display and says what went wrong there. Returns where in the first file the
  // display after the append goes on, with its blanks dropped; nothing where all is shown, or
  // where nothing more may be. `failed_at_close` is the failure that the first file's close
  // reported, which undid a whole append after it was shown.
  std::optional<std::uintmax_t> wait_and_report(SystemError failed_at_close);
  std::optional<File> take_file() { return std::move(shown_file_); }

 private:
  void run();
  void show_old_part();
  void follow();
  bool withdraw(Diagnostics& lines);
  std::optional<std::uintmax_t> after_whole_append(SystemError failed_at_close);
  bool output_holds_what_was_shown(File& reader, std::uintmax_t at, std::uintmax_t size);

  StandardOutput& out_;
  Diagnostics& diagnostics_;
  const std::string& nume1_;
  Diagnostics held_{Diagnostics::held};
  Diagnostics held_following_{Diagnostics::held};  // dropped with a display that is withdrawn
  Diagnostics withdrawal_{Diagnostics::held};
  std::optional<File> shown_file_;
  std::optional<TransitBuffer> old_part_buffer_;  // for the old part
  // For the landed stretches, and to compare with, where the old part's buffer is not as the
  // follower's would be.
  std::optional<TransitBuffer> follow_buffer_;
  std::optional<TransitBuffer>& follow_room() {
    return follow_buffer_ ? follow_buffer_ : old_part_buffer_;
  }
  std::uintmax_t old_size_ = 0;
  std::optional<Stop> stop_;  // ends the display's copies early: it reads only a regular file
  std::optional<Landing> landing_;
  // Standard output's length when the display started, and what this run had written by then
  // and by the end of the old part: where a withdrawal cuts back to.
  std::uintmax_t output_start_ = 0, written_at_start_ = 0;
  StandardOutput::Mark old_end_;
  CopyOutcome old_part_;
  std::uintmax_t landed_shown_ = 0;
  bool whole_ = false, withdrawn_ = false;
  // The display stopped at something it did not expect: anywhere, or already in the old part.
  bool surprised_ = false, old_part_surprised_ = false;
  std::atomic<bool> abandoned_{false};  // the append failed: what lands no longer counts
  const WriteLease* lease_ = nullptr;
  Compare compare_;
  CopyOutcome outcome_;
  std::thread thread_;
};

}  // namespace adauga
