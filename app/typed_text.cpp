// What the text typed at a console as the second file is saved as in the first file.

#include "app/typed_text.hpp"

#include <algorithm>
#include <string>

namespace adauga {

bool typed_as_utf8(std::optional<TextReading> first_file) {
  return first_file && *first_file != TextReading::code_page;
}

std::optional<TextReading> text_reading_of(File& file, std::uintmax_t size) {
  std::string block(64 * 1024, '\0');
  std::string part;
  for (std::uintmax_t at = 0; at < size;) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uintmax_t>(block.size(), size - at));
    const Transfer got = file.read_at(block.data(), want, at);
    if (got.error != 0) return std::nullopt;
    if (got.bytes == 0) break;  // shorter now than it was
    at += got.bytes;
    part.append(block.data(), got.bytes);
    // Bytes from whole on wait in part for the next block, so a letter split between two reads is
    // judged entire.
    const std::size_t whole = cut_sequence_at(part);
    if (const TextReading reading = reading_of(std::string_view(part).substr(0, whole));
        reading != TextReading::ascii) {
      return reading;
    }
    part.erase(0, whole);
  }
  // Everything before this tail read as ascii, so the tail alone decides.
  return reading_of(part);
}

}  // namespace adauga
