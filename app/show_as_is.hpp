#pragma once

#include <cstdint>
#include <optional>

#include "app/standard_output.hpp"
#include "copy/blank_copy.hpp"
#include "sys/file.hpp"

namespace adauga {

// Shows `size` bytes of `f3` from `from` on, known to hold no blank, as they are: inside the
// system where it has a way to, else through `ch`, which is made where there is none yet. `at`
// is where on standard output they land, where that is known: only how the writes are cut
// follows from it.
CopyOutcome show_as_is(StandardOutput& out, File& f3, std::uintmax_t from, std::uintmax_t size,
                       std::optional<TransitBuffer>& ch, Stop& stop,
                       std::optional<std::uintmax_t> at);

}  // namespace adauga
