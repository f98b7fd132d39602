#include "app/append.hpp"

#include <algorithm>

#include "app/progress_line.hpp"
#include "app/typed_text.hpp"
#include "sys/file_system.hpp"
#include "sys/interruption.hpp"

namespace adauga {

bool FirstFile::open(Stop& stop) {
  SystemError error = 0;
  file_ = File::open_for_append(name_, error);
  // Signals are caught from before the lock is taken, so that one that comes once it is held is
  // undone and said like any interruption of the append. While the name is opened, as while a
  // FIFO waits for its reader, they do what they always do: there is nothing to undo.
  if (file_) guard_.emplace(stop);
  // The length and identity come from the open file itself, after any other run that held the
  // lock has finished with it.
  if (file_ && locked(error, stop) && (before_ = file_->info(error))) {
    // Standard input's own pipe or terminal would take the append into the run's own input: lost
    // to it, or, past what a pipe holds, waiting for good for a reader that is the run itself.
    if (before_->regular || !file_->is_standard_input_stream()) return true;
    file_.reset();
    before_.reset();
    input_itself_ = true;
    cannot_append_to_input(diagnostics_, name_);
    release_signals();
    return false;
  }
  file_.reset();
  cannot_open(diagnostics_, name_, "adaugare", error);
  release_signals();
  return false;
}

void FirstFile::release_signals() {
  if (guard_) guard_->release();
  guard_.reset();
}

// A person at a console is told why nothing happens while another run holds the file; scripts
// see nothing of it.
bool FirstFile::locked(SystemError& error, Stop& stop) {
  switch (file_->try_lock(error)) {
    case File::LockTry::locked:
      return true;
    case File::LockTry::failed:
      return false;
    case File::LockTry::busy:
      break;
  }
  if (standard_error_is_terminal()) waiting_for_lock(diagnostics_, name_);
  // A wait for the lock cannot watch a stop, so the signals do what they always do meanwhile:
  // nothing is locked or written yet. One that came before the wait ends the run here.
  release_signals();
  const bool taken = file_->lock(error);
  guard_.emplace(stop);
  return taken;
}

Appended FirstFile::close_after(const CopyOutcome& appended, std::uint64_t digest, bool whole,
                                bool interrupted) {
  const Written written{before_->size, appended.bytes_written, digest};
  bool undone = false;
  if (!whole) {
    undone = undo(written, *file_);
    // Nothing had landed to cut, but the run still ends by its signal: it says why.
    if (interrupted && undone && appended.bytes_written == 0) append_undone(diagnostics_, name_);
  }
  // A reader after the append reads through the same open where it can; it shares the lock, which
  // ends with the last of the two.
  Appended result;
  result.appending = true;
  if (before_->regular && file_->readable()) result.shown_file = file_->duplicate();
  result.failed_at_close = close(appended, written, undone);
  return result;
}

// Cuts the file back to its old length through `file`, where what lies past it is proven to be
// exactly what this run wrote, and says what it did. True when the file holds nothing of the
// append. A file that this run may not read cannot be proven, and is left as it is.
bool FirstFile::undo(const Written& appended, File& file) {
  if (!before_->regular || appended.size == 0) return true;
  SystemError error = 0;
  std::optional<File> reader;
  if (!file.readable()) {
    reader = open_again_for_reading(file, error);
    if (!reader) {
      if (error == 0) {
        cannot_restore_changed(diagnostics_, name_);
      } else {
        cannot_restore(diagnostics_, name_, error);
      }
      return false;
    }
  }
  const CutClaim claim{before_->identity, before_->size, before_->size + appended.size};
  switch (proven_cut(file, reader ? *reader : file, claim, {&appended, 1}, error)) {
    case CutResult::nothing:
      return true;
    case CutResult::changed:
      cannot_restore_changed(diagnostics_, name_);
      return false;
    case CutResult::failed:
      cannot_restore(diagnostics_, name_, error);
      return false;
    case CutResult::cut:
      break;
  }
  append_undone(diagnostics_, name_);
  return true;
}

// What a close says comes too late for the same open, so the name is opened again, and the cut
// goes through the same proof as ever: that it is the same file, ending where this run left it,
// with this run's bytes there.
SystemError FirstFile::close(const CopyOutcome& appended, const Written& written, bool undone) {
  SystemError error = 0;
  if (file_->close(error) || !appended.complete() || undone) return 0;
  const SystemError closing = error;
  cannot_write(diagnostics_, name_, closing);
  auto again = File::open_for_cut(name_, error);
  if (!again) {
    cannot_restore(diagnostics_, name_, error);
  } else {
    undo(written, *again);
  }
  return closing;
}

namespace {

// The second file as the append reads it.
struct Second {
  std::optional<File> file;      // nothing, with the failure reported, when it cannot be opened
  std::optional<FileInfo> info;  // nothing, with `error`, when it cannot be looked at
  SystemError error = 0;
  bool fresh = true;  // opened by this run, and so read from its start
};

// Opens and looks at the second file. Standard input named by a path, such as /dev/stdin, is
// read on from where the names ended: the system may open such a path anew at its start.
Second open_second(Diagnostics& diagnostics, const std::string& nume2) {
  Second second;
  second.file = File::open_for_reading(nume2, second.error);
  if (!second.file) {
    cannot_open(diagnostics, nume2, "citire", second.error);
    return second;
  }
  second.info = second.file->info(second.error);
  if (!second.info) return second;
  const File input = File::standard_input();
  SystemError unseen = 0;
  const auto standard = input.info(unseen);
  if (standard && standard->identity == second.info->identity) {
    if (auto shared = input.duplicate()) {
      second.file = std::move(shared);
      second.info = standard;
      second.fresh = false;
    }
  }
  return second;
}

// How much of the second file the append reads: a regular file only up to the length it had
// when it was opened, from where it is read, so that nothing that this run or another writes to
// it meanwhile is appended; one file named twice only what it held then, or the append would read
// its own output and never end.
//
// A kernel's pseudo-file, such as /proc/cpuinfo, reports the length 0 and still has bytes to give:
// a regular file of that length, other than the first file, is read up to its first end. Nothing
// of this run lands in it before that: nothing reads the first file beside the append of so small a
// file, and the copy reads its first block before it writes anything, so that a file that truly
// holds nothing, whatever view of the first file it may be, ends at that first read.
std::uintmax_t read_limit(std::uintmax_t from, const FileInfo& second, const FileInfo& first,
                          bool same) {
  if (!second.regular || (second.size == 0 && !same)) return same ? first.size : no_limit;
  const std::uintmax_t end = same ? first.size : second.size;
  return end - std::min(end, from);
}

}  // namespace

Append::Append(Diagnostics& diagnostics, const std::string& nume1, const std::string& nume2)
    : diagnostics_(diagnostics), nume1_(nume1), nume2_(nume2), f1_(diagnostics, nume1) {
  appending_ = f1_.open(stop_);
  Second second = open_second(diagnostics, nume2);
  f2_ = std::move(second.file);
  if (!appending_ || !f2_) return;
  second_ = second.info;
  if (!second_) {
    cannot_read(diagnostics, nume2, second.error);
    return;
  }
  // Typed letters as the console's characters only where the first file's text allows it.
  if (f2_->reads_typed_characters() && first().regular && first_file().readable() &&
      typed_as_utf8(text_reading_of(first_file(), first().size))) {
    f2_->read_typed_as_utf8();
  }
  same_ = second_->identity == first().identity;
  const std::uintmax_t from = second.fresh ? 0 : f2_->read_position().value_or(0);
  limit_ = read_limit(from, *second_, first(), same_);
}

void Append::copy(ByteSink* destination, const AppendMemory& memory) {
  if (ready()) {
    const bool same = same_;
    const std::uintmax_t limit = limit_;
    const std::uintmax_t size = same ? first().size : second_->size;
    // A pseudo-file's bytes in blocks that stay in the cache, on one thread.
    const bool pseudo = second_->regular && size == 0;
    TransitBuffer ch = TransitBuffer::fitted(pseudo ? TransitBuffer::cached_block : size,
                                             second_->regular, memory.alone, memory.reserve);
    // Writes from a pipe go out as they come; from a file, they end on the first file's write
    // boundaries.
    const auto pages = second_->regular ? std::optional(first().size) : std::nullopt;
    // What lands is digested as it lands, so that an undo can prove it before it cuts.
    Digest digest;
    DigestingSink sink(destination != nullptr ? *destination : first_file(), digest);
    {
      ProgressLine progress(stop_, nume1_, limit != no_limit ? std::optional(limit) : std::nullopt,
                            *f2_);
      CountedSource source(*f2_, progress);
      copied_ = copy_nonblank(source, sink, ch, stop_, limit, pages);
    }
    digest_ = digest.value();
    copy_not_read(diagnostics_, nume2_, copied_);
    if (copied_.write_error != 0) cannot_write(diagnostics_, nume1_, copied_.write_error);
    if (copied_.failure) unexpected(diagnostics_, copied_.failure);
  }
  f2_.reset();
  interrupted_ = f1_.interrupted();
  whole_ = copied_.complete() && !interrupted_;
}

Appended Append::close_first_file() {
  if (!appending_) {
    Appended refused;
    refused.showable = !f1_.input_itself();
    return refused;
  }
  return f1_.close_after(copied_, digest_, whole_, interrupted_);
}

void Append::release_signals() {
  f1_.release_signals();
}

}  // namespace adauga
