#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/append_proof.hpp"
#include "app/messages.hpp"
#include "base/stop.hpp"
#include "copy/blank_copy.hpp"
#include "sys/file.hpp"
#include "sys/interruption.hpp"
#include "sys/write_lease.hpp"

namespace adauga {

// What the display takes over from the append.
struct Appended {
  bool appending = false;  // whether the first file could be opened for appending
  bool showable = true;    // false where the first file is standard input itself
  std::optional<File>
      shown_file;  // what the display reads, where the append's own open can serve it
  // Where the bytes of a whole append begin, and how many there are: they hold no blank.
  std::uintmax_t start = 0, written = 0;
  // What the close of a whole append reported, which then undid it: 0 where it reported nothing.
  SystemError failed_at_close = 0;
  // While it holds, nobody else has opened the first file since before the append's first
  // write: the appended part is this run's own. Nothing where no lease was had.
  WriteLease* lease = nullptr;
  // Compares the appended part, read through the given open of the first file, with the second
  // file; for a display that showed it as it was while the lease broke.
  std::function<Proof(File&)> prove;
};

// The first file while it is appended to: opened once by name and from then on handled only
// through that one open, so that no rename or link can make the run act on another file.
class FirstFile {
 public:
  FirstFile(Diagnostics& diagnostics, const std::string& name)
      : diagnostics_(diagnostics), name_(name) {}

  // Opens, locks and looks at the file; false, with the failure reported, when it cannot be
  // appended to. Interruptions request `stop` from the moment the file is open, until `end`.
  bool open(Stop& stop);
  File& file() { return *file_; }
  const FileInfo& before() const { return *before_; }
  // Whether the name led to standard input's own pipe, FIFO or terminal, which is refused.
  bool input_itself() const { return input_itself_; }

  bool interrupted() const { return guard_ && guard_->interrupted(); }
  // Asks the system to tell of any other open of the file from now on.
  void take_lease() { lease_.take(*file_); }
  WriteLease& lease() { return lease_; }
  const WriteLease& lease() const { return lease_; }
  // Takes room for `size` more bytes; reserved() tells whether the system gave it.
  void reserve(std::uintmax_t size) { reserved_ = file_->reserve(size); }
  bool reserved() const { return reserved_; }
  // Ends the append that `appended` tells of by its verdict: undoes it where it is not `whole`
  // (it failed, or was `interrupted`) and `proof` does not find another program's bytes there,
  // gives back the room it did not use, closes the file, and undoes it still when the close
  // reports that some of it was lost.
  Appended close_after(const CopyOutcome& appended, bool whole, bool interrupted, Proof proof);
  // Gives the signals back; a run that was interrupted ends here by its signal.
  void release_signals();

 private:
  bool locked(SystemError& error, Stop& stop);
  bool undo(std::uintmax_t written, File& file, Proof proof);
  SystemError close(const CopyOutcome& appended, bool undone);

  Diagnostics& diagnostics_;
  const std::string& name_;
  std::optional<File> file_;
  std::optional<FileInfo> before_;
  bool input_itself_ = false;
  bool reserved_ = false;
  std::optional<InterruptionGuard> guard_;
  WriteLease lease_;
};

// The second file's non-blank bytes appended to the first, whole or not at all. From the moment
// the first file is open until the verdict, an interruption stops the append and undoes it; one
// after the verdict ends the run at release_signals.
class Append {
 public:
  // Opens the first file, then the second, and looks at both; what fails is reported.
  Append(Diagnostics& diagnostics, const std::string& nume1, const std::string& nume2);

  // Whether there is an append to make: both files open and looked at.
  bool ready() const { return second_.has_value(); }
  File& first_file() { return f1_.file(); }
  const FileInfo& first() const { return f1_.before(); }
  const FileInfo& second() const { return *second_; }

  // Appends through `destination`, which writes to first_file(), or to that file itself where it
  // is null, on this thread alone where the display runs beside it; reports what went wrong.
  // Then takes the verdict, once: whole, where the copy went whole and nothing had interrupted
  // it by then; else the append is to be undone.
  void copy(ByteSink* destination, bool display_beside);
  bool whole() const { return whole_; }
  // Whether the first file, read through `first_open`, holds the second file's non-blank bytes
  // where the append wrote them, found once, before anything is cut: the lease tells where it
  // held; else the second file is read again, where it is a regular file still as it was.
  Proof proof(File& first_open);
  // Compares the `written` bytes of `open` from `start` on with the first `written` non-blank
  // bytes of what the append read: for the first file, or for what a display showed of it.
  Proof compare_with_second(File& open, std::uintmax_t start, std::uintmax_t written);
  // Whether room was taken for the whole append before its first write.
  bool room_reserved() const { return f1_.reserved(); }
  bool lease_held() const { return f1_.lease().held(); }
  const WriteLease& lease() const { return f1_.lease(); }
  // Undoes an append that the verdict did not find whole, and closes the first file.
  Appended close_first_file();
  // Gives the signals back; a run that was interrupted ends here by its signal.
  void release_signals();

 private:
  Diagnostics& diagnostics_;
  const std::string& nume1_;
  const std::string& nume2_;
  // Before the first file, whose guard requests it until the guard goes.
  Stop stop_;
  FirstFile f1_;
  bool appending_ = false;
  std::optional<File> f2_;
  bool f2_fresh_ = true;  // opened by this run, not standard input's own open
  std::optional<FileInfo> second_;
  // What of the second file the append reads: `limit_` bytes from `from_`.
  std::uintmax_t from_ = 0, limit_ = 0;
  bool same_ = false;
  std::optional<Proof> proof_;
  CopyOutcome copied_;
  bool whole_ = false, interrupted_ = false;  // the verdict, and whether an interruption made it
};

}  // namespace adauga
