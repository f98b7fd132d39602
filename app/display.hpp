#pragma once

// The display after the append: the first file's non-blank bytes on standard output, from where a
// display beside the append stopped.

#include <optional>
#include <string>

#include "app/append.hpp"
#include "app/messages.hpp"
#include "app/standard_output.hpp"
#include "copy/blank_copy.hpp"
#include "sys/file.hpp"

namespace adauga {

class EarlyDisplay;

// Shows the non-blank bytes of the first file on standard output: through the append's own open
// where it left one, after what was shown beside the append. A request of `stop` ends it early.
// True where all that was to be shown is on standard output, whatever came after the last write.
bool show(Diagnostics& diagnostics, StandardOutput& out, const std::string& nume1,
          Appended appended, EarlyDisplay& early, Stop& stop);

}  // namespace adauga
