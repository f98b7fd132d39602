#pragma once

// The append and the display that may run beside it, in the one order that keeps both whole or
// undone together.

#include <string>

#include "app/append.hpp"
#include "app/early_display.hpp"
#include "app/messages.hpp"
#include "app/standard_output.hpp"

namespace adauga {

// The append with the display that may run beside it, in the one order that keeps both whole or
// undone together: the plan from the facts, the append, its verdict taken once, the display told
// of that verdict and withdrawn where it is undone, the undo, the withdrawal's lines after the
// undo's, and the signals given back: at once where the append was undone, else once the
// display after it is over. No caller can put these steps in another order.
class AppendWithDisplay {
 public:
  // Opens the first file, then the second, and looks at both; what fails is reported.
  AppendWithDisplay(StandardOutput& out, Diagnostics& diagnostics, const std::string& nume1,
                    const std::string& nume2);
  ~AppendWithDisplay() {
    first_.forget_stop(early_.stop());
    first_.forget_stop(&display_stop_);
  }
  AppendWithDisplay(const AppendWithDisplay&) = delete;
  AppendWithDisplay& operator=(const AppendWithDisplay&) = delete;

  // Runs the append to its verdict and ends it by that verdict. A run interrupted before the
  // verdict ends here by its signal, after its undo. Returns what the display after the append
  // takes over.
  Appended run();

  // What was shown beside the append, for the display after it to go on from.
  EarlyDisplay& early_display() { return early_; }
  // What an interruption requests, for the display after the append to watch.
  Stop& stop() { return display_stop_; }

  // The display is over, `shown_whole` or not. A run interrupted after the verdict ends here by
  // its signal, and says that its append is whole and its display cut short, where it was; one
  // whose display failed says that its append is whole.
  void finish(bool shown_whole);

 private:
  StandardOutput& out_;
  Diagnostics& diagnostics_;
  const std::string& nume1_;
  // Lent to the append, which opens it; the plan's facts about it come from here.
  FirstFile first_;
  Append append_;
  EarlyDisplay early_;
  // The display after the append reads only a regular file.
  Stop display_stop_{Stop::NoWaits{}};
  bool made_ = false;  // the verdict found the append whole, and it stayed so
};

}  // namespace adauga
