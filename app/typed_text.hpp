#pragma once

// What the text typed at a console as the second file is saved as in the first file.

#include <cstdint>
#include <optional>

#include "base/text_reading.hpp"
#include "sys/file.hpp"

namespace adauga {

// Whether what is typed at a console that is the second file is saved as UTF-8: where the first
// file's text reads as UTF-8 already, or holds nothing past ASCII (a new or empty file among
// them), so that the first file stays in one encoding. Elsewhere, and where the first file could
// not be read, what is typed is saved in the console's code page, as a read of bytes gives it.
bool typed_as_utf8(std::optional<TextReading> first_file);

// How the text of `file`, `size` bytes long, reads, from its first block that holds a byte past
// ASCII; nothing where it cannot be read.
std::optional<TextReading> text_reading_of(File& file, std::uintmax_t size);

}  // namespace adauga
