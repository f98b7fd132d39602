#pragma once

// The append: the second file opened and looked at, its non-blank bytes copied to the end of the
// first, and the one verdict, whole or to be undone.

#include <cstdint>
#include <optional>
#include <string>

#include "app/first_file.hpp"
#include "app/messages.hpp"
#include "app/proven_cut.hpp"
#include "base/stop.hpp"
#include "base/text_reading.hpp"
#include "copy/blank_copy.hpp"
#include "copy/digest.hpp"
#include "sys/file.hpp"
#include "sys/interruption.hpp"

namespace adauga {

// How the append's memory is shaped, as whoever runs it beside other work decides: whether it
// runs alone, so that its blocks may grow and its reader have a thread of its own, and how much
// of its buffer it keeps for a copy after it to take over.
struct AppendMemory {
  bool alone = true;
  std::size_t reserve = 0;
};

// The second file's non-blank bytes appended to the first, whole or not at all. From the moment
// the first file is open until the verdict, an interruption stops the append and undoes it; one
// after the verdict leaves the append whole and requests the stops that the first file was given
// (FirstFile::also_stop).
class Append {
 public:
  // Opens the first file, which its owner lends, then the second, and looks at both; what fails
  // is reported. The first file's text is read once for how it reads, where a console shows the
  // display (`shown_as_characters`) or is the second file.
  Append(Diagnostics& diagnostics, FirstFile& first, const std::string& nume1,
         const std::string& nume2, bool shown_as_characters);

  // Whether there is an append to make: both files open and looked at.
  bool ready() const { return second_.has_value(); }
  const FileInfo& second() const { return *second_; }
  // How the first file's text read before the append, where it was read: what is typed at a
  // console is saved by it, and a console shows the display by it.
  std::optional<TextReading> first_text() const { return first_text_; }

  // Appends through `destination`, which writes to the first file, or to that file itself where
  // it is null, with its memory shaped as `memory` says; reports what went wrong, and keeps the
  // digest of what landed. Then takes the verdict, once: whole, where the copy went whole and
  // nothing had interrupted it by then; else the append is to be undone.
  void copy(ByteSink* destination, const AppendMemory& memory);
  bool whole() const { return whole_; }
  // Undoes an append that the verdict did not find whole, and closes the first file.
  Appended close_first_file();

 private:
  Diagnostics& diagnostics_;
  const std::string& nume1_;
  const std::string& nume2_;
  // Before the first file, whose guard requests it until the guard goes.
  Stop stop_;
  FirstFile& f1_;
  bool appending_ = false;
  std::optional<File> f2_;
  std::optional<FileInfo> second_;
  // What of the second file the append reads: `limit_` bytes from where it is.
  std::uintmax_t limit_ = 0;
  bool same_ = false;
  CopyOutcome copied_;
  std::optional<TextReading> first_text_;
  std::uint64_t digest_ = 0;                  // of what landed in the first file
  bool whole_ = false, interrupted_ = false;  // the verdict, and whether an interruption made it
};

}  // namespace adauga
