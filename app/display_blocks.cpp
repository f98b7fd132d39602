// The block sizes and the memory of a display's copy after the append.

#include "app/display_blocks.hpp"

namespace adauga {

namespace {

std::size_t shown_block_for(std::uintmax_t old_part) {
  // Exactly 8 MiB still takes 64 KiB blocks; one byte more takes cached_block.
  return old_part <= shown_block_limit ? shown_block : TransitBuffer::cached_block;
}

}  // namespace

TransitBuffer display_buffer(std::uintmax_t old_part, bool size_known) {
  return TransitBuffer::fitted(old_part, size_known, true, 0, shown_block_for(old_part));
}

std::size_t display_reserve(std::uintmax_t old_part) {
  if (old_part == 0) return 0;
  return TransitBuffer::storage_fitted(old_part, true, true, shown_block_for(old_part));
}

}  // namespace adauga
