#pragma once

#include <string>

#include "app/append.hpp"
#include "app/early_display.hpp"
#include "app/messages.hpp"
#include "app/standard_output.hpp"

namespace adauga {

// The append with the display that may run beside it, in the one order that keeps both whole or
// undone together: the plan from the facts, the append, its verdict taken once, the display told
// of that verdict and withdrawn where it is undone, the undo, the withdrawal's lines after the
// undo's, and the signals given back. No caller can put these steps in another order.
class AppendWithDisplay {
 public:
  // Opens the first file, then the second, and looks at both; what fails is reported.
  AppendWithDisplay(StandardOutput& out, Diagnostics& diagnostics, const std::string& nume1,
                    const std::string& nume2);

  // Runs the append to its verdict and ends it by that verdict. A run interrupted at any moment
  // before the signals are given back ends then by its signal, after its undo where the verdict
  // found the append not whole. Returns what the display after the append takes over.
  Appended run();

  // What was shown beside the append, for the display after it to go on from.
  EarlyDisplay& early_display() { return early_; }

 private:
  StandardOutput& out_;
  Append append_;
  EarlyDisplay early_;
};

}  // namespace adauga
