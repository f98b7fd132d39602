#pragma once

// The block sizes and the memory of a display's copy after the append.

#include <cstddef>
#include <cstdint>

#include "copy/transit_buffer.hpp"

namespace adauga {

// The display's pass over an old part of up to shown_block_limit, after the append, takes blocks
// half the size of the append's: behind a small append, each page of its buffer is a fault of its
// own, and half as many fresh pages more than pay for twice as many calls there. A larger old
// part would pay more in calls than in faults.
inline constexpr std::size_t shown_block = 64 * 1024;
inline constexpr std::uintmax_t shown_block_limit = 8 << 20;

// The buffer for the display's pass over `old_part` bytes after the append.
TransitBuffer display_buffer(std::uintmax_t old_part, bool size_known);

// What the append's buffer reserves so that that display's buffer takes its memory over: none
// where no old part is to be shown after it.
std::size_t display_reserve(std::uintmax_t old_part);

}  // namespace adauga
