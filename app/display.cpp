// The display after the append: the first file's non-blank bytes on standard output, from where a
// display beside the append stopped.

#include "app/display.hpp"

#include <algorithm>

#include "app/display_blocks.hpp"
#include "app/early_display.hpp"
#include "copy/blank_copy.hpp"
#include "sys/file_system.hpp"

namespace adauga {

namespace {

// The first file as the display reads it.
struct Shown {
  std::optional<File> file;
  bool same_open = false;   // the append's own open, which the file position must not steer
  std::uintmax_t from = 0;  // where what is left to show begins
};

// Finds the open to show the first file through, once what was shown beside the append is out;
// false when nothing more is to be shown.
bool open_for_display(Diagnostics& diagnostics, const std::string& nume1, Appended& appended,
                      EarlyDisplay& early, Shown& shown) {
  shown.file = std::move(appended.shown_file);
  if (early.started()) {
    const auto from = early.wait_and_report(appended.failed_at_close);
    if (!from) return false;
    shown.from = *from;
    if (!shown.file) shown.file = early.take_file();
  }
  shown.same_open = shown.file.has_value();
  if (shown.same_open) return true;
  SystemError error = 0;
  shown.file = File::open_for_reading(nume1, error);
  // A first file that could not be opened for appending has been reported already; whatever
  // else goes wrong with it follows from that.
  if (!shown.file && appended.appending) cannot_open(diagnostics, nume1, "citire", error);
  return shown.file.has_value();
}

// One call's share of what goes into the null device: small enough that a stop is seen soon.
constexpr std::size_t sent_at_once = 8 << 20;

// Up to `limit` bytes from `shown.from` into the null device as they are, inside the system: every
// byte is still read, so that a failed read is said as ever. Moves `shown.from` and `limit` past
// what went, and gives nothing where the system stopped sending before the end, so that the copy
// takes the rest.
std::optional<CopyOutcome> send_discarded(StandardOutput& out, Shown& shown, std::uintmax_t& limit,
                                          Stop& stop) {
  CopyOutcome outcome;
  while (limit > 0) {
    if (stop.requested()) {
      outcome.stopped = true;
      break;
    }
    const auto want = static_cast<std::size_t>(std::min<std::uintmax_t>(sent_at_once, limit));
    const auto sent = out.send(*shown.file, want, shown.from);
    if (!sent) return std::nullopt;
    outcome.read_error = sent->error;
    if (sent->error != 0 || sent->bytes == 0) break;  // shorter now than it was
    shown.from += sent->bytes;
    limit -= sent->bytes;
    outcome.bytes_written += sent->bytes;
  }
  return outcome;
}

// At most `limit` bytes from `shown.from`, with their blanks dropped, whoever wrote them: the
// appended part too, since another program may have written blanks there meanwhile. Into the null
// device, which keeps nothing of what it is given, they go as they are: the first file is still
// read to its end, so that a failed read is said as ever, but nothing is gained by a pass over
// bytes that nobody sees, nor by their way through the program's memory.
CopyOutcome show_filtered(StandardOutput& out, Shown& shown, const FileInfo& info,
                          std::uintmax_t limit, bool discarded, std::optional<std::uintmax_t> at,
                          Stop& stop) {
  const std::uintmax_t start = shown.from;
  if (discarded) {
    if (auto whole = send_discarded(out, shown, limit, stop)) return *whole;
  }
  // What was sent into the null device left the file position where it was.
  FromOffset from_offset(*shown.file, shown.from);
  ByteSource& source =
      shown.same_open || discarded ? static_cast<ByteSource&>(from_offset) : *shown.file;
  const bool regular = info.regular;
  const std::uintmax_t unshown = info.size > shown.from ? info.size - shown.from : 0;
  TransitBuffer ch = display_buffer(std::min(unshown, limit), regular);
  // Into a file, from a file, writes end on its write boundaries, as for the append.
  const auto pages = regular ? at : std::nullopt;
  if (discarded) {
    CopyOutcome rest = copy_as_is(source, out, ch, stop, limit, pages);
    rest.bytes_written += shown.from - start;
    return rest;
  }
  return copy_nonblank(source, out, ch, stop, limit, pages);
}

// Whether the display must not read the first file back, saying why where there is something to
// say. Into the first file itself, it would read what it writes: from a file without blanks it
// would grow that file for as long as the disk lasts, and from a pipe it would never end. What
// went into a FIFO belongs to its reader, and a device may never end or wait for a person. The
// null device has nothing to show, and nothing is said of it.
bool refused(Diagnostics& diagnostics, const std::optional<FileInfo>& shown_to,
             const std::string& nume1, const FileInfo& info, bool appending) {
  if (info.null_device) return true;
  if (shown_to && shown_to->identity == info.identity) {
    cannot_show_into_itself(diagnostics, nume1);
    return true;
  }
  if (info.regular) return false;
  // A first file that could not be opened for appending has been reported already.
  if (appending) cannot_show_not_regular(diagnostics, nume1);
  return true;
}

// Widens standard output where it may be a pipe, and tells where in a regular file the display's
// first write lands. That is asked once: from there on this run's own writes move it, and where
// another program's move it too, only the cut of the writes is the worse for it.
std::optional<std::uintmax_t> ready_output(StandardOutput& out,
                                           const std::optional<FileInfo>& shown_to) {
  if (!shown_to || (!shown_to->regular && !shown_to->null_device)) widen_pipe(out.file());
  return shown_to ? out.write_position(*shown_to) : std::nullopt;
}

}  // namespace

bool show(Diagnostics& diagnostics, StandardOutput& out, const std::string& nume1,
          Appended appended, EarlyDisplay& early, Stop& stop) {
  if (!appended.showable) return false;
  Shown shown;
  if (!open_for_display(diagnostics, nume1, appended, early, shown)) return false;
  SystemError error = 0;
  const auto info = shown.file->info(error);
  // Without its length the display could not end where the file ended when it began.
  if (!info) {
    cannot_read(diagnostics, nume1, error);
    return false;
  }
  const auto shown_to = out.info(error);
  if (refused(diagnostics, shown_to, nume1, *info, appended.appending)) return false;
  const bool discarded = shown_to && shown_to->null_device;
  // No further than the file's length now: what is written to it meanwhile is not shown, so that
  // a display that reaches the file through a path no identity tells of ends all the same.
  const std::uintmax_t now = info->size - std::min(info->size, shown.from);
  const auto at = ready_output(out, shown_to);
  CopyOutcome outcome;
  // Nothing is left where all was shown beside the append.
  if (now > 0) outcome = show_filtered(out, shown, *info, now, discarded, at, stop);
  if (appended.appending) copy_not_read(diagnostics, nume1, outcome);
  if (outcome.failure) unexpected(diagnostics, outcome.failure);
  return outcome.complete();
}

}  // namespace adauga
