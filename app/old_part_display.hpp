#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "app/messages.hpp"
#include "app/standard_output.hpp"
#include "copy/blank_copy.hpp"
#include "sys/file.hpp"
#include "sys/stop.hpp"

namespace adauga {

// The first file's old part, shown on a thread of its own while a large append runs: the two
// write to different files, and each system call that copies into the page cache keeps a core
// busy. What it reports is held back and said after the append's own lines, in the order a
// display after the append would have given.
class OldPartDisplay {
 public:
  OldPartDisplay(StandardOutput& out, Diagnostics& diagnostics)
      : out_(out), diagnostics_(diagnostics) {}
  ~OldPartDisplay();
  OldPartDisplay(const OldPartDisplay&) = delete;
  OldPartDisplay& operator=(const OldPartDisplay&) = delete;

  // Whether the old part of `first` is worth showing beside the append of `second`: both must be
  // regular files, large enough that a thread pays. An append from a pipe may wait for its
  // writer as long as that likes, and a run interrupted meanwhile shows nothing of the first file.
  static bool worth(const FileInfo& first, const FileInfo& second);

  // Starts showing the old part of `f1`, as `before` describes it, through an open of its own,
  // while `second` is appended; only where that cannot change what the run does: nothing starts
  // where standard output may be either file, which the append is still growing or reading, nor
  // where standard output's file system may lack room for the whole display and the whole append,
  // which would take the append's room first. Nothing starts where no open, buffer or thread is
  // to be had either.
  void start(const File& f1, const FileInfo& before, const FileInfo& second);

  bool started() const { return f3_.has_value(); }

  // Waits for the old part to be shown and says what went wrong there; true when the rest of
  // the file may follow it.
  bool finish(const std::string& nume1);

  std::uintmax_t old_size() const { return old_size_; }
  std::optional<File> take_file() { return std::move(f3_); }

 private:
  bool output_stays_apart(const FileInfo& before, const FileInfo& second) const;
  void show_old_part();

  StandardOutput& out_;
  Diagnostics& diagnostics_;
  Diagnostics held_{Diagnostics::held};
  std::optional<File> f3_;
  std::optional<TransitBuffer> ch_;
  std::uintmax_t old_size_ = 0;
  std::optional<Stop> stop_;  // made only for a display that starts: it costs a pipe
  CopyOutcome outcome_;
  std::thread thread_;
};

}  // namespace adauga
