/*
 * Both entry points run one byte-by-byte loop that packs the non-blank bytes in order.
 */
#include "drop_blanks.hpp"

namespace adauga {

std::size_t drop_blanks_reference(const char* in, std::size_t size, char* out) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // kept never passes i, so out needs at most size bytes.
    if (!is_blank(static_cast<unsigned char>(in[i]))) out[kept++] = in[i];
  }
  return kept;
}

std::size_t drop_blanks(const char* in, std::size_t size, char* out) {
  return drop_blanks_reference(in, size, out);
}

}  // namespace adauga
