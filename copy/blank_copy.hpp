#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>

#include "base/byte_stream.hpp"
#include "base/stop.hpp"
#include "copy/transit_buffer.hpp"

namespace adauga {

struct CopyOutcome {
  SystemError read_error = 0;        // 0 when the source was read to its end
  SystemError write_error = 0;       // 0 when the destination took everything
  bool stopped = false;              // a stop request ended the copy early
  std::exception_ptr failure;        // what a stage threw
  bool no_memory = false;            // not even the smallest buffer could be had
  std::uintmax_t bytes_written = 0;  // what the destination took, counted exactly

  bool complete() const {
    return read_error == 0 && write_error == 0 && !stopped && !failure && !no_memory;
  }
};

inline constexpr std::uintmax_t no_limit = std::numeric_limits<std::uintmax_t>::max();

// Moves the non-blank bytes of source to destination, block by block, reading at most `limit`
// bytes. Stops at the end of the source, at the first failure on either side, or at the next
// block once `stop` is requested; what was read before a read error is still written. A failed
// write requests `stop`, so that a wait for more input ends at once. With more than one slot in
// `ch` the reading runs on a thread of its own; and where `page_position` says where in the
// destination the first byte lands, writes are cut to end on its write_unit boundaries. Without it,
// as for a pipe, what is read is written as soon as it comes.
CopyOutcome copy_nonblank(ByteSource& source, ByteSink& destination, TransitBuffer& ch, Stop& stop,
                          std::uintmax_t limit = no_limit,
                          std::optional<std::uintmax_t> page_position = std::nullopt);

// The same copy for bytes known to hold no blank, such as those an append wrote: they go as they
// are, without a pass over them.
CopyOutcome copy_as_is(ByteSource& source, ByteSink& destination, TransitBuffer& ch, Stop& stop,
                       std::uintmax_t limit = no_limit,
                       std::optional<std::uintmax_t> page_position = std::nullopt);

}  // namespace adauga
