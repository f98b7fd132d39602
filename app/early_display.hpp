#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "app/messages.hpp"
#include "app/standard_output.hpp"
#include "copy/blank_copy.hpp"
#include "copy/landing.hpp"
#include "sys/file.hpp"
#include "sys/stop.hpp"

namespace adauga {

// The display, started on a thread of its own while a large append runs: the first file's old
// part, and then, where standard output is a file that the run can cut back, what the append
// lands in the first file, as it lands. The two sides write to different files, and each system
// call that copies into the page cache keeps a core busy. What it reports is held back and said
// after the append's own lines, in the order a display after the append would have given.
class EarlyDisplay {
 public:
  EarlyDisplay(StandardOutput& out, Diagnostics& diagnostics)
      : out_(out), diagnostics_(diagnostics) {}
  ~EarlyDisplay();
  EarlyDisplay(const EarlyDisplay&) = delete;
  EarlyDisplay& operator=(const EarlyDisplay&) = delete;

  // Whether the display is worth starting beside the append of `second` to `first`: both must
  // be regular files, the second large enough that a thread pays. An append from a pipe may
  // wait for its writer as long as that likes, and a run interrupted meanwhile shows nothing
  // of the first file.
  static bool worth(const FileInfo& first, const FileInfo& second);

  // Starts the display of `f1`, as `before` describes it, through an open of its own, while
  // `second` is appended; only where that cannot change what the run does: nothing starts where
  // standard output may be either file, which the append is still growing or reading, nor where
  // standard output's file system may lack room for the whole display and the whole append,
  // which would take the append's room first. The display follows the append only where
  // standard output can be cut back to withdraw it, should the append be undone, and where the
  // old part is the smaller; else it shows the old part alone, and only where that is large.
  // Nothing starts where no open, buffer or thread is to be had either.
  void start(File& f1, const FileInfo& before, const FileInfo& second);

  // Where the append writes: the first file itself, or, where the display follows the append,
  // the first file through a Landing that the display watches.
  ByteSink& destination(File& f1);

  // The append is over; a display that follows it is waited for, and told whether the append
  // went `whole`, so that it stops at once where it did not.
  void append_ended(bool whole);
  // What the display had shown of an append that was undone after all is withdrawn: standard
  // output is cut back to where the old part ended, if it still holds just what this run wrote;
  // otherwise a line says that it could not be. True when standard output holds nothing of it.
  bool withdraw();

  bool started() const { return f3_.has_value(); }

  // Waits for the display and says what went wrong there; true when the rest of the file may
  // follow what it showed. Where the display followed a whole append that holds nobody else's
  // bytes, everything is shown already.
  bool finish(const std::string& nume1);
  bool shown_all() const { return shown_all_; }

  std::uintmax_t old_size() const { return old_size_; }
  std::optional<File> take_file() { return std::move(f3_); }

 private:
  bool output_stays_apart(const FileInfo& before, const FileInfo& second) const;
  std::optional<std::uintmax_t> length_to_follow_in() const;
  void run();
  void show_old_part();
  void follow();

  StandardOutput& out_;
  Diagnostics& diagnostics_;
  Diagnostics held_{Diagnostics::held};
  Diagnostics held_following_{Diagnostics::held};  // dropped with a display that is withdrawn
  std::optional<File> f3_;
  std::optional<TransitBuffer> ch_;
  std::uintmax_t old_size_ = 0;
  std::optional<Stop> stop_;  // ends the display's copies early: it reads only a regular file
  std::optional<Landing> landing_;
  // Standard output's length when the display started, and what this run had written by then
  // and by the end of the old part: where a withdrawal cuts back to.
  std::uintmax_t output_start_ = 0, written_at_start_ = 0;
  StandardOutput::Mark old_end_;
  CopyOutcome old_part_;
  std::uintmax_t landed_shown_ = 0;
  bool whole_ = false, shown_all_ = false, withdrawn_ = false, cut_ = false;
  std::atomic<bool> abandoned_{false};  // the append failed: what lands no longer counts
  CopyOutcome outcome_;
  std::thread thread_;
};

}  // namespace adauga
