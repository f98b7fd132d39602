#pragma once

#include <cstdint>

#include "sys/file.hpp"

namespace adauga {

// What a look at the appended part found, before anything is cut: whether it holds exactly the
// second file's non-blank bytes.
enum class Proof {
  same,      // it does
  differs,   // another program wrote there: nothing is cut
  unproven,  // the second file cannot be read again for the same bytes: its length alone tells
};

// Reads the `size` bytes of `second` from `from` on again, where it is still as `then` found it,
// drops their blanks, and compares the first `written` of what is left, all that an append
// stopped early landed, with the `written` bytes of `first` from `start` on.
Proof compare_appended(File& second, const FileInfo& then, std::uintmax_t from, std::uintmax_t size,
                       File& first, std::uintmax_t start, std::uintmax_t written);

}  // namespace adauga
