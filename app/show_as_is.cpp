#include "app/show_as_is.hpp"

namespace adauga {

// Into a file whose pages do not line up with the first file's, the system's copy puts each page
// it moves into two, which is slower than the plain copy. What it does not send goes as it is
// through memory, which also tells what went wrong.
CopyOutcome show_as_is(StandardOutput& out, File& f3, std::uintmax_t from, std::uintmax_t size,
                       std::optional<TransitBuffer>& ch, Stop& stop,
                       std::optional<std::uintmax_t> at) {
  const bool lined_up = !at || *at % TransitBuffer::page == from % TransitBuffer::page;
  const std::uintmax_t sent = lined_up ? out.send_from(f3, from, size) : 0;
  CopyOutcome outcome;
  if (sent < size) {
    FromOffset rest(f3, from + sent);
    if (!ch) ch.emplace(TransitBuffer::fitted(size - sent, true));
    outcome = copy_as_is(rest, out, *ch, stop, size - sent,
                         at ? std::optional(*at + sent) : std::nullopt);
  }
  outcome.bytes_written += sent;
  return outcome;
}

}  // namespace adauga
