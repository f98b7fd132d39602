// The first file while it is appended to: its one open, its lock, the signals caught meanwhile, and
// the undo and close that end the append.

#include "app/first_file.hpp"

#include "sys/console.hpp"
#include "sys/file_system.hpp"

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
    if (!file_->is_standard_input_stream(*before_)) return true;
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
// append. A file that is no regular file has no end to cut: what went into it is its reader's.
bool FirstFile::undo(const Written& appended, File& file) {
  if (!before_->regular) return appended.size == 0;
  SystemError error = 0;
  const CutClaim claim{before_->identity, before_->size, before_->size + appended.size};
  const CutResult result = proven_cut(file, nullptr, claim, {&appended, 1}, error);
  if (result == CutResult::cut) append_undone(diagnostics_, name_);
  say_not_cut(diagnostics_, result, error, &name_);
  return result == CutResult::cut || result == CutResult::nothing;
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

}  // namespace adauga
