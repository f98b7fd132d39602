#pragma once

// Every line that the program says on standard error, each built in one place.

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_stream.hpp"
#include "copy/blank_copy.hpp"
#include "copy/drop_blanks.hpp"
#include "sys/console.hpp"

namespace adauga {

// Error lines on standard error; any one of them makes the exit status 1.
class Diagnostics {
 public:
  enum Mode { at_once, held };
  explicit Diagnostics(Mode mode = at_once) : mode_(mode) {}

  void error(std::string_view line);
  // A line that tells a person what the run is doing; it is no failure.
  void note(std::string_view line);
  bool any() const { return any_; }
  // Says the lines held so far through `later`, so that a part of the run that went on beside
  // another reports after it, as it would have done after it.
  void pass_on(Diagnostics& later);

 private:
  Mode mode_;
  bool any_ = false;
  std::vector<std::string> lines_;
};

// A name as the lines show it: in double quotes, with a NUL byte as \0 and every other control
// byte in caret notation (ESC as ^[, DEL as ^?).
std::string quoted(const std::string& name);

// Every line the program says, each built here alone. `purpose` is "adaugare" or "citire".
void name_not_read(Diagnostics& diagnostics, NameRead why, int which, SystemError error);
void kernel_refused(Diagnostics& diagnostics, KernelChoice why, const std::string& name);
void cannot_open(Diagnostics& diagnostics, const std::string& name, const char* purpose,
                 SystemError error);
void cannot_append_to_input(Diagnostics& diagnostics, const std::string& name);
void cannot_read(Diagnostics& diagnostics, const std::string& name, SystemError error);
// A copy from `name` that could not read it to its end: for a failed read, or for want of the
// memory to read it into.
void copy_not_read(Diagnostics& diagnostics, const std::string& name, const CopyOutcome& outcome);
void cannot_write(Diagnostics& diagnostics, const std::string& name, SystemError error);
void cannot_write_output(Diagnostics& diagnostics, SystemError error);
void cannot_show_into_itself(Diagnostics& diagnostics, const std::string& name);
void cannot_show_not_regular(Diagnostics& diagnostics, const std::string& name);
void append_undone(Diagnostics& diagnostics, const std::string& name);
void cannot_restore(Diagnostics& diagnostics, const std::string& name, SystemError error);
void cannot_restore_changed(Diagnostics& diagnostics, const std::string& name);
// The file's change time stands ahead of the system's clock, so that nothing proves the cut.
void cannot_restore_unproven(Diagnostics& diagnostics, const std::string& name);
// What the display had shown of an append that was then undone is still on standard output.
void cannot_withdraw(Diagnostics& diagnostics, SystemError error);
void cannot_withdraw_changed(Diagnostics& diagnostics);
void cannot_withdraw_unproven(Diagnostics& diagnostics);
// A signal came once the append was whole: it stays, and the display was cut short.
void display_interrupted(Diagnostics& diagnostics, const std::string& name);
// The append was whole, and what went wrong after it was the display's: so that no one runs it
// again for an append that is there.
void display_failed(Diagnostics& diagnostics, const std::string& name);
// The first file changed under the display beside the append, so that what standard output holds
// may not be what a display of it gives.
void shown_may_differ(Diagnostics& diagnostics, const std::string& name);
void unexpected(Diagnostics& diagnostics, const std::exception_ptr& failure);
void waiting_for_lock(Diagnostics& diagnostics, const std::string& name);
// Names typed after the program's name at a console, which the run does not use. No failure.
void arguments_unused(Diagnostics& diagnostics);

}  // namespace adauga
