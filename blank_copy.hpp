#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <streambuf>
#include <vector>

namespace adauga {

// The bytes in transit: one block as read from the source and the bytes kept from it, behind
// those kept earlier that still wait to be written. One buffer serves both passes of a run, so
// the run allocates it once.
class TransitBuffer {
 public:
  static constexpr std::size_t default_block_size = 256 * 1024;
  // Writes end on a multiple of this in the destination: the page cache takes whole pages
  // faster than pieces of them.
  static constexpr std::size_t write_alignment = 4096;

  explicit TransitBuffer(std::size_t block_size = default_block_size);

  std::size_t block_size() const { return block_size_; }
  char* input() { return storage_.data(); }
  char* output() { return storage_.data() + block_size_; }

 private:
  std::size_t block_size_;
  std::vector<char> storage_;
};

enum class CopyStatus { complete, read_failed, write_failed };

struct CopyOutcome {
  CopyStatus status = CopyStatus::complete;
  int error = 0;                     // errno value of a failure
  std::uintmax_t bytes_written = 0;  // what the destination took, counted exactly
};

inline constexpr std::uintmax_t no_limit = std::numeric_limits<std::uintmax_t>::max();

// Moves the non-blank bytes of source to destination, block by block, reading at most `limit`
// bytes. Stops at the end of the source or at the first failure on either side; a destination
// that takes part of a write counts as failed. `position` is where in the destination the first
// byte lands, as far as is known; it only steers how writes are cut.
CopyOutcome copy_nonblank(std::streambuf& source, std::streambuf& destination, TransitBuffer& ch,
                          std::uintmax_t limit = no_limit, std::uintmax_t position = 0);

}  // namespace adauga
