#pragma once

#include <optional>
#include <string>

#include "app/append.hpp"
#include "app/messages.hpp"
#include "app/standard_output.hpp"
#include "copy/blank_copy.hpp"
#include "sys/file.hpp"

namespace adauga {

class EarlyDisplay;

// Shows `size` bytes of `f3` from `from` on, known to hold no blank, as they are: inside the
// system where it has a way to, else through `ch`, which is made where there is none yet. `at`
// is where on standard output they land, where that is known: only how the writes are cut
// follows from it.
CopyOutcome show_as_is(StandardOutput& out, File& f3, std::uintmax_t from, std::uintmax_t size,
                       std::optional<TransitBuffer>& ch, Stop& stop,
                       std::optional<std::uintmax_t> at);

// Shows the non-blank bytes of the first file on standard output: through the append's own open
// where it left one, after the old part where that was shown beside the append.
void show(Diagnostics& diagnostics, StandardOutput& out, const std::string& nume1,
          Appended appended, EarlyDisplay& early);

}  // namespace adauga
