#pragma once

#include <optional>

#include "sys/file.hpp"

namespace adauga {

// The system's word, for as long as it holds, that nobody else has the file open: another
// program's open ends it. It is given up the moment that happens, so that the other program is
// not held up. Where it held from before this run's first write, every byte past the old end is
// the run's own, and may be shown or cut without being read again. One at a time in a run.
class WriteLease {
 public:
  WriteLease() = default;
  ~WriteLease() { release(); }
  WriteLease(const WriteLease&) = delete;
  WriteLease& operator=(const WriteLease&) = delete;

  // Takes it on the file that `file` leads to, where the system grants it: only where this open
  // and its copies are the file's only ones, and only to its owner. Not held otherwise, and
  // nothing else changes then.
  void take(const File& file);
  // Whether it has held without a break since it was taken, as the system tells.
  bool held() const;
  // Whether a break has been seen, without asking the system: nothing another program writes
  // comes before it is seen. Only a break that the system made itself, when the run could not
  // answer in time (it was stopped), is not seen; held() tells of that one too.
  bool seen_broken() const;
  // Gives it up, with everything that taking it changed; before this run opens the file by name
  // again, which would end it.
  void release();

 private:
  std::optional<File> leased_;  // a copy of the open, which lives as long as the lease
};

}  // namespace adauga
