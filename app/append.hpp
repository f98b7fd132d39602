#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/messages.hpp"
#include "copy/blank_copy.hpp"
#include "sys/file.hpp"

namespace adauga {

class EarlyDisplay;

// What the display takes over from the append.
struct Appended {
  bool appending = false;  // whether the first file could be opened for appending
  std::optional<File> f3;  // what the display reads, where the append's own open can serve it
  // Where the bytes of a whole append begin, and how many there are: they hold no blank.
  std::uintmax_t start = 0, written = 0;
};

// The first file while it is appended to: opened once by name and from then on handled only
// through that one open, so that no rename or link can make the run act on another file.
class FirstFile {
 public:
  FirstFile(Diagnostics& diagnostics, const std::string& name)
      : diagnostics_(diagnostics), name_(name) {}

  // Opens, locks and looks at the file; false, with the failure reported, when it cannot be
  // appended to.
  bool open();
  File& file() { return *file_; }
  const FileInfo& before() const { return *before_; }

  // Ends the append that `appended` tells of: undoes it when it failed or was interrupted,
  // closes the file, and undoes it still when the close reports that some of it was lost.
  Appended finish(const CopyOutcome& appended, bool interrupted);

 private:
  bool locked(SystemError& error);
  bool undo(std::uintmax_t written, File& file);
  void close(const CopyOutcome& appended, bool undone);

  Diagnostics& diagnostics_;
  const std::string& name_;
  std::optional<File> file_;
  std::optional<FileInfo> before_;
};

// Opens the second file and appends its non-blank bytes to the first, whole or not at all; the
// first file's old part is shown by `early` meanwhile, where that pays.
Appended append(Diagnostics& diagnostics, const std::string& nume1, const std::string& nume2,
                EarlyDisplay& early);

}  // namespace adauga
