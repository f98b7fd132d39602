#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <streambuf>
#include <vector>

namespace adauga {

// The bytes in transit: a few slots, each with a block as read from the source and the bytes
// kept from it, so that reading, dropping blanks and writing can go on at once. One buffer
// serves both passes of a run, so the run allocates it once.
class TransitBuffer {
 public:
  static constexpr std::size_t default_block_size = 1024 * 1024;
  static constexpr std::size_t slot_count = 4;
  // Writes end on a multiple of this in the destination: the page cache takes whole pages
  // faster than pieces of them.
  static constexpr std::size_t write_alignment = 4096;

  explicit TransitBuffer(std::size_t block_size = default_block_size);

  std::size_t block_size() const { return block_size_; }
  char* input(std::size_t slot) { return storage_.data() + slot * slot_size(); }
  // Room for a block's kept bytes behind those carried over from the slot before.
  char* output(std::size_t slot) { return input(slot) + block_size_; }

 private:
  std::size_t slot_size() const;
  std::size_t block_size_;
  std::vector<char> storage_;
};

struct CopyOutcome {
  int read_error = 0;                // errno value, or 0 when the source was read to its end
  int write_error = 0;               // errno value, or 0 when the destination took everything
  std::uintmax_t bytes_written = 0;  // what the destination took, counted exactly
  // The rest of a failed write, which may have landed in part although it was not counted: some
  // systems report a write that fails half-way as writing nothing.
  std::uintmax_t bytes_unconfirmed = 0;

  bool complete() const { return read_error == 0 && write_error == 0; }
};

inline constexpr std::uintmax_t no_limit = std::numeric_limits<std::uintmax_t>::max();

// Moves the non-blank bytes of source to destination, block by block, reading at most `limit`
// bytes. Stops at the end of the source or at the first failure on either side; what was read
// before a read error is still written, and a destination that takes part of a write counts as
// failed. `position` is where in the destination the first byte lands, as far as is known; it
// only steers how writes are cut.
CopyOutcome copy_nonblank(std::streambuf& source, std::streambuf& destination, TransitBuffer& ch,
                          std::uintmax_t limit = no_limit, std::uintmax_t position = 0);

}  // namespace adauga
