#pragma once

// The first file while it is appended to: its one open, its lock, the signals caught meanwhile, and
// the undo and close that end the append.

#include <cstdint>
#include <optional>
#include <string>

#include "app/messages.hpp"
#include "app/proven_cut.hpp"
#include "base/stop.hpp"
#include "copy/blank_copy.hpp"
#include "sys/file.hpp"
#include "sys/interruption.hpp"

namespace adauga {

// What a reader of the first file after the append takes over from it.
struct Appended {
  bool appending = false;          // whether the first file could be opened for appending
  bool showable = true;            // false where the first file is standard input itself
  std::optional<File> shown_file;  // the append's own open, duplicated, where it can serve a reader
  // What the close of a whole append reported, which then undid it: 0 where it reported nothing.
  SystemError failed_at_close = 0;
};

// The first file while it is appended to: opened once by name and from then on handled only
// through that one open, so that no rename or link can make the run act on another file. Only
// where its close reports a failure, too late for that open, is the name opened once more, and
// the cut then proves that it leads to the same file.
class FirstFile {
 public:
  FirstFile(Diagnostics& diagnostics, const std::string& name)
      : diagnostics_(diagnostics), name_(name) {}

  // Opens, locks and looks at the file; false, with the failure reported, when it cannot be
  // appended to. Interruptions request `stop` from the moment the file is open, until the
  // signals are given back.
  bool open(Stop& stop);
  File& file() { return *file_; }
  const FileInfo& before() const { return *before_; }
  // Whether the name led to standard input's own pipe, FIFO or terminal, which is refused.
  bool input_itself() const { return input_itself_; }

  bool interrupted() const { return guard_ && guard_->interrupted(); }
  // Interruptions request `also` too, until it is forgotten.
  void also_stop(Stop* also) {
    if (guard_ && also != nullptr) guard_->also_stop(also);
  }
  void forget_stop(Stop* also) {
    if (guard_ && also != nullptr) guard_->forget_stop(also);
  }
  // Ends the append that `appended` tells of by its verdict: undoes it where it is not `whole`
  // (it failed, or was `interrupted`) and the bytes past the old end read back as `digest`,
  // closes the file, and undoes it still when the close reports that some of it was lost.
  Appended close_after(const CopyOutcome& appended, std::uint64_t digest, bool whole,
                       bool interrupted);
  // Gives the signals back; a run that was interrupted ends here by its signal.
  void release_signals();

 private:
  bool locked(SystemError& error, Stop& stop);
  bool undo(const Written& appended, File& file);
  SystemError close(const CopyOutcome& appended, const Written& written, bool undone);

  Diagnostics& diagnostics_;
  const std::string& name_;
  std::optional<File> file_;
  std::optional<FileInfo> before_;
  bool input_itself_ = false;
  std::optional<InterruptionGuard> guard_;
};

}  // namespace adauga
