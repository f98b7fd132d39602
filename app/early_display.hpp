#pragma once

// The display beside the append: its start, its thread, its end, and the old part it shows.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "app/display_plan.hpp"
#include "app/messages.hpp"
#include "app/proven_cut.hpp"
#include "app/standard_output.hpp"
#include "base/stop.hpp"
#include "copy/blank_copy.hpp"
#include "copy/digest.hpp"
#include "copy/landing.hpp"
#include "sys/file.hpp"

namespace adauga {

// The display, started on a thread of its own while a large append runs, as its plan says: the
// first file's old part, and, where it follows the append, each stretch of the first file that
// the append has landed in, with its blanks dropped like the rest. What it reports is held back
// and said after the append's own lines, in the order a display after the append would have
// given. At the first surprise (the first file shorter than what it expects, a read that fails,
// memory that cannot be had) it stops, and the display after the append takes over. Whatever it
// takes back off standard output goes through the proven cut: only what this run wrote there,
// read back and matched.
class EarlyDisplay {
 public:
  EarlyDisplay(StandardOutput& out, Diagnostics& diagnostics, const std::string& nume1)
      : out_(out), diagnostics_(diagnostics), nume1_(nume1) {}
  ~EarlyDisplay();
  EarlyDisplay(const EarlyDisplay&) = delete;
  EarlyDisplay& operator=(const EarlyDisplay&) = delete;

  // Starts the display of `f1`, whose old part is `old_size` bytes, as `plan` says, through an
  // open of its own. Everything it needs while the append runs is taken first: where a reader of
  // standard output for its withdrawal, a buffer, the open or the thread cannot be had, nothing
  // starts, and the display waits for the append.
  void start(const DisplayPlan& plan, File& f1, std::uintmax_t old_size);

  // Where the append writes while the display runs beside it; nothing where it writes to the
  // first file itself. A write that finds the disk full there has the display step aside first,
  // taking back all it wrote into a file, and is tried once more.
  ByteSink* landing();
  // Whether the display runs beside the append, on a thread of its own.
  bool beside() const { return thread_.joinable(); }
  // What ends its copies early: an interruption of the run requests it too.
  Stop* stop() { return stop_ ? &*stop_ : nullptr; }

  // The append is over, `whole` or not. A display that follows it is waited for; where the append
  // is to be undone, what it showed of it is withdrawn. The lines of the withdrawal wait for
  // report_withdrawal, after the undo's own.
  void append_over(bool whole);
  void report_withdrawal() { withdrawal_.pass_on(diagnostics_); }

  bool started() const { return shown_file_.has_value(); }

  // Waits for the display and says what went wrong there. Returns where in the first file the
  // display after the append goes on, with its blanks dropped; nothing where all is shown, or
  // where nothing more may be. `failed_at_close` is the failure that the first file's close
  // reported, which undid a whole append after it was shown.
  std::optional<std::uintmax_t> wait_and_report(SystemError failed_at_close);
  std::optional<File> take_file() { return std::move(shown_file_); }

 private:
  // The append's writes, which find room again where the display gives its own back.
  class RoomKeeper : public ByteSink {
   public:
    RoomKeeper(ByteSink& next, EarlyDisplay& display) : next_(next), display_(display) {}
    Transfer write(const char* data, std::size_t size, const Stop* stop) override;

   private:
    ByteSink& next_;
    EarlyDisplay& display_;
  };

  // Opens standard output again for the withdrawal's proof; false where it cannot be read back.
  bool take_output_reader();
  void run();
  void show_old_part();
  void follow();
  bool step_aside_for_room();
  bool withdraw(Diagnostics& lines, std::uintmax_t cut_at, std::span<const Written> parts);
  bool withdraw_followed(Diagnostics& lines);
  std::optional<std::uintmax_t> after_whole_append(SystemError failed_at_close);

  StandardOutput& out_;
  Diagnostics& diagnostics_;
  const std::string& nume1_;
  Diagnostics held_{Diagnostics::held};
  Diagnostics held_following_{Diagnostics::held};  // dropped with a display that is withdrawn
  Diagnostics withdrawal_{Diagnostics::held};
  std::optional<File> shown_file_;
  std::optional<TransitBuffer> old_part_buffer_;  // for the old part
  // For the landed stretches, where the old part's buffer is not as the follower's would be.
  std::optional<TransitBuffer> follow_buffer_;
  std::optional<TransitBuffer>& follow_room() {
    return follow_buffer_ ? follow_buffer_ : old_part_buffer_;
  }
  std::uintmax_t old_size_ = 0;
  std::optional<Stop> stop_;  // ends the display's copies early: it reads only a regular file
  std::optional<Landing> landing_;
  std::optional<RoomKeeper> room_;
  // Where standard output can be cut back: which file it is, its length when the display
  // started, what this run had written there by then, and by the end of the old part.
  bool can_withdraw_ = false;
  // Standard output opened again for reading, where it can be cut back: taken before the display
  // starts, since the withdrawal cannot do without it, and the output may be open for writing
  // only, or /proc missing, by then as before.
  std::optional<File> output_reader_;
  FileIdentity output_identity_;
  std::uintmax_t output_start_ = 0;
  StandardOutput::Mark start_, old_end_;
  // What the display wrote there: the old part, and the stretches that followed the append.
  Digest old_part_digest_, followed_digest_;
  CopyOutcome old_part_;
  std::uintmax_t landed_shown_ = 0;  // how much of what landed has been shown
  bool whole_ = false, withdrawn_ = false;
  // The display stepped aside for the append's room, and took back all it wrote: the display
  // after the append shows everything.
  bool stepped_aside_ = false, taken_back_ = false;
  // The display stopped at something it did not expect in the old part.
  bool old_part_surprised_ = false;
  std::atomic<bool> abandoned_{false};  // what lands no longer counts
  CopyOutcome outcome_;
  std::thread thread_;
};

}  // namespace adauga
