#pragma once

#include "base/stop.hpp"

namespace adauga {

// A closed pipe on standard output and a file size limit become write errors that the run
// reports and undoes, rather than a silent death.
void ignore_write_signals();

// While the first file is being appended to, Ctrl-C and the signals that end a run from outside
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT; on Windows Ctrl-C, Ctrl-Break and a closed console) are
// caught and request `stop`, so that the append can be undone before the program ends.
class InterruptionGuard {
 public:
  explicit InterruptionGuard(Stop& stop);
  ~InterruptionGuard() { release(); }
  InterruptionGuard(const InterruptionGuard&) = delete;
  InterruptionGuard& operator=(const InterruptionGuard&) = delete;

  bool interrupted() const;
  // An interruption requests `also` as well, from now until forget_stop(also) or release(): copies
  // that watch a stop of their own, as the display's. Two at a time; false where both are taken.
  bool also_stop(Stop* also);
  void forget_stop(Stop* also);
  // Gives the signals back their default action. A run that was interrupted then ends as the
  // signal would have ended it, and this does not return.
  void release();

 private:
  bool active_ = false;
};

// What each platform does for the guard. The handler, which only calls note_interruption with a
// value that is not 0, is installed by catch_interruptions and removed by release_interruptions;
// end_as_interrupted ends the program as the interruption would have.
void note_interruption(long what) noexcept;
void catch_interruptions();
void release_interruptions();
[[noreturn]] void end_as_interrupted(long what);

}  // namespace adauga
