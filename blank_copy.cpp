#include "blank_copy.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ios>
#include <system_error>

#include "drop_blanks.hpp"

namespace adauga {

namespace {

// A system error number for a failure; the stream library reports some failures without one.
int reason_of(int error) {
  return error != 0 ? error : EIO;
}

int reason_of(const std::ios_base::failure& failure) {
  const std::error_code code = failure.code();
  const bool from_system =
      code.category() == std::system_category() || code.category() == std::generic_category();
  return reason_of(from_system ? code.value() : 0);
}

}  // namespace

TransitBuffer::TransitBuffer(std::size_t block_size)
    : block_size_(block_size), storage_(2 * block_size + write_alignment + kernel_slack) {}

CopyOutcome copy_nonblank(std::streambuf& source, std::streambuf& destination, TransitBuffer& ch,
                          std::uintmax_t limit, std::uintmax_t position) {
  CopyOutcome outcome;
  std::size_t pending = 0;  // kept bytes at the start of ch.output() not written yet
  const auto write = [&](std::size_t size) {
    errno = 0;
    const auto wanted = static_cast<std::streamsize>(size);
    const std::streamsize put = destination.sputn(ch.output(), wanted);
    outcome.bytes_written += static_cast<std::uintmax_t>(std::max<std::streamsize>(put, 0));
    if (put == wanted) return true;
    if (outcome.status == CopyStatus::complete) {
      outcome.status = CopyStatus::write_failed;
      outcome.error = reason_of(errno);
    }
    return false;
  };

  std::uintmax_t left = limit;
  while (left > 0) {
    const auto want = static_cast<std::streamsize>(std::min<std::uintmax_t>(ch.block_size(), left));
    std::streamsize got = 0;
    try {
      // A file stream throws on a read error, where it would otherwise look like the end of file.
      got = source.sgetn(ch.input(), want);
    } catch (const std::ios_base::failure& failure) {
      outcome.status = CopyStatus::read_failed;
      outcome.error = reason_of(failure);
      break;
    }
    if (got <= 0) break;
    left -= static_cast<std::uintmax_t>(got);

    pending += drop_blanks(ch.input(), static_cast<std::size_t>(got), ch.output() + pending);
    const std::size_t past_boundary = static_cast<std::size_t>(
        (position + outcome.bytes_written + pending) % TransitBuffer::write_alignment);
    if (pending <= past_boundary) continue;
    const std::size_t aligned = pending - past_boundary;
    if (!write(aligned)) return outcome;
    std::memmove(ch.output(), ch.output() + aligned, past_boundary);
    pending = past_boundary;
  }
  // What was read before a read error is written all the same.
  if (pending > 0) write(pending);
  return outcome;
}

}  // namespace adauga
