// adauga: appends the non-blank bytes of one file to another, then shows the non-blank bytes of
// the grown file.

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "blank_copy.hpp"
#include "console.hpp"
#include "drop_blanks.hpp"
#include "file.hpp"
#include "interruption.hpp"
#include "rollback.hpp"

namespace {

using adauga::CopyOutcome;
using adauga::Diagnostics;
using adauga::File;
using adauga::FileInfo;
using adauga::quoted;
using adauga::reason;
using adauga::SystemError;

void cannot_open(Diagnostics& diagnostics, const std::string& name, const char* purpose,
                 SystemError error) {
  diagnostics.error("nu pot deschide " + quoted(name) + " pentru " + purpose + ": " +
                    reason(error));
}

void cannot_read(Diagnostics& diagnostics, const std::string& name, SystemError error) {
  diagnostics.error("eroare la citirea din " + quoted(name) + ": " + reason(error));
}

void cannot_write(Diagnostics& diagnostics, const std::string& name, SystemError error) {
  diagnostics.error("eroare la scrierea in " + quoted(name) + ": " + reason(error));
}

void unexpected(Diagnostics& diagnostics, const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    diagnostics.error(std::string("eroare neprevazuta: ") + e.what());
  } catch (...) {
    diagnostics.error("eroare neprevazuta");
  }
}

// A name with a NUL byte in it would open the file named by the part before the NUL.
bool has_nul(const std::string& name) {
  return name.find('\0') != std::string::npos;
}

// Reads a file from `offset` on, whatever the position of the handle it shares.
class FromOffset : public adauga::ByteSource {
 public:
  explicit FromOffset(File& file, std::uintmax_t offset = 0) : file_(file), offset_(offset) {}
  adauga::Transfer read(char* data, std::size_t size, const adauga::Stop*) override {
    const adauga::Transfer got = file_.read_at(data, size, offset_);
    offset_ += got.bytes;
    return got;
  }

 private:
  File& file_;
  std::uintmax_t offset_;
};

// The first file while it is appended to: opened once by name and from then on handled only
// through that one open, so that no rename or link can make the run act on another file.
class FirstFile {
 public:
  FirstFile(Diagnostics& diagnostics, const std::string& name)
      : diagnostics_(diagnostics), name_(name) {}

  // Opens, locks and looks at the file; false, with the failure reported, when it cannot be
  // appended to.
  bool open(adauga::InterruptionGuard& guard, const adauga::Stop& stop) {
    SystemError error = 0;
    if (has_nul(name_)) {
      cannot_open(diagnostics_, name_, "adaugare", adauga::invalid_name_error());
      return false;
    }
    file_ = File::open_for_append(name_, error);
    if (!file_) {
      cannot_open(diagnostics_, name_, "adaugare", error);
      return false;
    }
    bool interrupted = false;
    if (!file_->lock(error, interrupted, stop)) {
      file_.reset();
      if (interrupted) guard.release();
      cannot_open(diagnostics_, name_, "adaugare", error);
      return false;
    }
    // The length and identity come from the open file itself, after any other run that held
    // the lock has finished with it.
    before_ = file_->info(error);
    if (!before_) {
      file_.reset();
      cannot_open(diagnostics_, name_, "adaugare", error);
      return false;
    }
    return true;
  }

  File& file() { return *file_; }
  const FileInfo& before() const { return *before_; }

  // After a failed or interrupted append: cuts the file back to its old length through the
  // same open, when nobody else has written to it meanwhile; says what it did. True when the
  // file holds nothing of the append.
  bool undo(std::uintmax_t written, File& file) {
    SystemError error = 0;
    const auto now = file.info(error);
    if (!now) {
      cannot_restore(reason(error));
      return false;
    }
    switch (adauga::rollback_for(*before_, written, *now)) {
      case adauga::Rollback::none:
        return true;
      case adauga::Rollback::changed:
        cannot_restore("fisierul a fost schimbat de alt program");
        return false;
      case adauga::Rollback::cut:
        break;
    }
    if (!file.cut_to(before_->size, error)) {
      cannot_restore(reason(error));
      return false;
    }
    diagnostics_.error("adaugarea in " + quoted(name_) + " a fost anulata");
    return true;
  }

  // Closes the file, and undoes the append when the close reports that some of it was lost.
  // What a close says comes too late for the same open, so the name is opened again and the
  // file checked to be the one this run wrote to.
  void close(const CopyOutcome& appended, bool undone) {
    SystemError error = 0;
    if (file_->close(error) || !appended.complete() || undone) return;
    cannot_write(diagnostics_, name_, error);
    auto again = File::open_for_cut(name_, error);
    if (!again) {
      cannot_restore(reason(error));
      return;
    }
    undo(appended.bytes_written, *again);
  }

 private:
  void cannot_restore(const std::string& why) {
    diagnostics_.error("nu pot readuce " + quoted(name_) + " la lungimea dinainte: " + why);
  }

  Diagnostics& diagnostics_;
  const std::string& name_;
  std::optional<File> file_;
  std::optional<FileInfo> before_;
};

// The first file's old part, shown on a thread of its own while a large append runs: the two
// write to different files, and each system call that copies into the page cache keeps a core
// busy. What it reports is held back and said after the append's own lines, in the order a
// show after the append would have given.
class OldPartShow {
 public:
  // Below this on either side a thread costs more than the overlap gives back.
  static constexpr std::uintmax_t worth_from = 1 << 20;

  OldPartShow(adauga::StandardOutput& out, Diagnostics& diagnostics)
      : out_(out), diagnostics_(diagnostics) {}
  ~OldPartShow() {
    if (!thread_.joinable()) return;
    stop_->request();
    thread_.join();
  }
  OldPartShow(const OldPartShow&) = delete;
  OldPartShow& operator=(const OldPartShow&) = delete;

  // Starts showing the old part of `f1`, as `before` describes it, through an open of its own;
  // nothing starts where standard output may be the first file itself, which the append is still
  // growing, or where no open or thread is to be had.
  void start(const File& f1, const FileInfo& before) {
    SystemError error = 0;
    const auto shown_to = out_.info(error);
    if (!shown_to || shown_to->identity == before.identity || !f1.readable()) return;
    f3_ = f1.duplicate();
    if (!f3_) return;
    old_size_ = before.size;
    stop_.emplace();
    out_.report_to(held_);
    try {
      thread_ = std::thread([this] { show_old_part(); });
    } catch (...) {
      // No thread to be had: the old part is shown after the append, as without this.
      out_.report_to(diagnostics_);
      f3_.reset();
    }
  }

  bool started() const { return f3_.has_value(); }

  // Waits for the old part to be shown and says what went wrong there; true when the rest of
  // the file may follow it.
  bool finish(const std::string& nume1) {
    thread_.join();
    out_.report_to(diagnostics_);
    held_.pass_on(diagnostics_);
    if (outcome_.read_error != 0) cannot_read(diagnostics_, nume1, outcome_.read_error);
    if (outcome_.failure) unexpected(diagnostics_, outcome_.failure);
    return outcome_.complete() && !out_.failed();
  }

  std::uintmax_t old_size() const { return old_size_; }
  std::optional<File> take_file() { return std::move(f3_); }

 private:
  void show_old_part() {
    try {
      FromOffset source(*f3_);
      // Blocks of half the size that the append may use, so that the two buffers together stay
      // within the memory of one large copy.
      constexpr std::uintmax_t half_largest = 128 * adauga::TransitBuffer::largest_block;
      adauga::TransitBuffer ch =
          adauga::TransitBuffer::fitted(std::min(old_size_, half_largest), true);
      const auto pages = out_.write_position();
      out_.widen_pipe();
      outcome_ = copy_nonblank(source, out_, ch, *stop_, old_size_, pages);
    } catch (...) {
      outcome_.failure = std::current_exception();
    }
  }

  adauga::StandardOutput& out_;
  Diagnostics& diagnostics_;
  Diagnostics held_{Diagnostics::held};
  std::optional<File> f3_;
  std::uintmax_t old_size_ = 0;
  std::optional<adauga::Stop> stop_;  // made only for a show that starts: it costs a pipe
  CopyOutcome outcome_;
  std::thread thread_;
};

struct Appended {
  bool appending = false;  // whether the first file could be opened for appending
  std::optional<File> f3;  // what the show pass reads, when the first open can serve it
  // Where the bytes of a whole append begin, and how many there are: they hold no blank.
  std::uintmax_t start = 0, written = 0;
};

// Opens the second file and appends its non-blank bytes to the first, showing the first file's
// old part meanwhile where that pays.
Appended append(Diagnostics& diagnostics, const std::string& nume1, const std::string& nume2,
                OldPartShow& early) {
  adauga::Stop stop;
  adauga::InterruptionGuard guard(stop);
  FirstFile f1(diagnostics, nume1);
  const bool appending = f1.open(guard, stop);

  std::optional<File> f2;
  SystemError error = 0;
  if (has_nul(nume2)) {
    cannot_open(diagnostics, nume2, "citire", adauga::invalid_name_error());
  } else if (f2 = File::open_for_reading(nume2, error); !f2) {
    cannot_open(diagnostics, nume2, "citire", error);
  }
  if (!appending) return {};

  CopyOutcome appended;
  std::optional<FileInfo> second;
  if (f2 && !(second = f2->info(error))) {
    cannot_read(diagnostics, nume2, error);
    f2.reset();
  }
  if (f2) {
    // One file named twice: only what it held when it was opened, or the append would read its
    // own output and never end.
    const bool same = second->identity == f1.before().identity;
    const std::uintmax_t limit = same ? f1.before().size : adauga::no_limit;
    const std::uintmax_t size = same ? f1.before().size : second->size;
    adauga::TransitBuffer ch = adauga::TransitBuffer::fitted(size, second->regular);
    // Writes from a pipe go out as they come; from a file, they end on the first file's write
    // boundaries.
    const auto pages = second->regular ? std::optional(f1.before().size) : std::nullopt;
    // Only beside the append of a regular file: one from a pipe may wait for its writer as long
    // as that likes, and a run interrupted meanwhile shows nothing of the first file.
    const auto worth = OldPartShow::worth_from;
    if (!same && second->regular && second->size >= worth && f1.before().regular &&
        f1.before().size >= worth) {
      early.start(f1.file(), f1.before());
    }
    appended = copy_nonblank(*f2, f1.file(), ch, stop, limit, pages);
    if (appended.read_error != 0) cannot_read(diagnostics, nume2, appended.read_error);
    if (appended.write_error != 0) cannot_write(diagnostics, nume1, appended.write_error);
    if (appended.failure) unexpected(diagnostics, appended.failure);
  }
  f2.reset();

  const bool interrupted = guard.interrupted();
  bool undone = false;
  if (!appended.complete() || interrupted) {
    undone = f1.undo(appended.bytes_written, f1.file());
    if (interrupted && undone && appended.bytes_written == 0) {
      diagnostics.error("adaugarea in " + quoted(nume1) + " a fost anulata");
    }
  }
  // The show pass reads through the same open where it can; it shares the lock, which ends
  // with the last of the two.
  Appended result;
  result.appending = true;
  if (f1.before().regular && f1.file().readable()) result.f3 = f1.file().duplicate();
  if (appended.complete() && !undone) {
    result.start = f1.before().size;
    result.written = appended.bytes_written;
  }
  f1.close(appended, undone);
  guard.release();
  return result;
}

// Shows the non-blank bytes of the first file on standard output, from `f3` where the append
// left one, after the old part where that was shown beside the append.
void show(Diagnostics& diagnostics, adauga::StandardOutput& out, const std::string& nume1,
          Appended appended, OldPartShow& early) {
  SystemError error = 0;
  std::optional<File> f3 = std::move(appended.f3);
  std::uintmax_t from = 0;  // where what is left to show begins
  if (early.started()) {
    if (!early.finish(nume1)) return;
    from = early.old_size();
    if (!f3) f3 = early.take_file();
  }
  const bool same_open = f3.has_value();
  if (!f3 && !has_nul(nume1)) f3 = File::open_for_reading(nume1, error);
  // A first file that could not be opened for appending has been reported already; whatever
  // else goes wrong with it follows from that.
  if (!f3) {
    if (appended.appending && !has_nul(nume1)) cannot_open(diagnostics, nume1, "citire", error);
    return;
  }
  const auto info = f3->info(error);
  // Into the first file itself, the display would read what it writes: from a file without
  // blanks it would grow that file for as long as the disk lasts.
  if (info && info->regular) {
    const auto shown_to = out.info(error);
    if (shown_to && shown_to->identity == info->identity) {
      diagnostics.error("nu pot afisa " + quoted(nume1) +
                        ": iesirea standard este chiar acest fisier");
      return;
    }
  }
  // This run's own bytes are what the append wrote, blanks already dropped, unless somebody
  // else has written to the file meanwhile: the system may send them on as they are.
  const bool own_end =
      same_open && appended.written > 0 && info && info->size == appended.start + appended.written;
  const std::uintmax_t filtered = own_end ? appended.start - from : adauga::no_limit;
  FromOffset from_start(*f3, from);
  adauga::ByteSource& source = same_open ? static_cast<adauga::ByteSource&>(from_start) : *f3;
  adauga::Stop stop;
  // Into a file, from a file, writes end on its write boundaries, as for the append.
  const auto pages = info && info->regular ? out.write_position() : std::nullopt;
  out.widen_pipe();
  CopyOutcome outcome;
  // Nothing is left to filter where the old part was shown beside the append.
  if (filtered > 0) {
    const std::uintmax_t unshown = info && info->size > from ? info->size - from : 0;
    adauga::TransitBuffer ch =
        adauga::TransitBuffer::fitted(std::min(unshown, filtered), info && info->regular);
    outcome = copy_nonblank(source, out, ch, stop, filtered, pages);
  }
  if (own_end && outcome.complete() && !out.failed()) {
    // Into a file whose pages do not line up with the first file's, the system's copy puts each
    // page it moves into two: 200 MB took 150 ms that way, and about 100 ms read and written in
    // whole pages on two threads.
    const auto at = out.write_position();
    const bool lined_up =
        !at || *at % adauga::TransitBuffer::page == appended.start % adauga::TransitBuffer::page;
    const std::uintmax_t sent = lined_up ? out.send_from(*f3, appended.start, appended.written) : 0;
    // What was not sent goes the plain way, which also tells what went wrong.
    const std::uintmax_t left = appended.written - sent;
    FromOffset rest(*f3, appended.start + sent);
    adauga::TransitBuffer rest_ch = adauga::TransitBuffer::fitted(left, true);
    const auto rest_at = at ? std::optional(*at + sent) : std::nullopt;
    if (left > 0) outcome = copy_as_is(rest, out, rest_ch, stop, left, rest_at);
  }
  if (outcome.read_error != 0 && appended.appending) {
    cannot_read(diagnostics, nume1, outcome.read_error);
  }
  if (outcome.failure) unexpected(diagnostics, outcome.failure);
}

// Reads name number `which`; false, with the failure reported, when the run must stop.
bool name_read(Diagnostics& diagnostics, std::string& name, int which) {
  SystemError error = 0;
  const std::string number = std::to_string(which);
  switch (adauga::read_name(name, error)) {
    case adauga::NameRead::read:
      return true;
    case adauga::NameRead::missing:
      diagnostics.error("lipseste numele fisierului " + number);
      return false;
    case adauga::NameRead::too_long:
      diagnostics.error("numele fisierului " + number + " este prea lung");
      return false;
    case adauga::NameRead::failed:
      diagnostics.error("eroare la citirea de la intrarea standard: " + reason(error));
      return false;
  }
  return false;
}

int run(Diagnostics& diagnostics) {
  adauga::ignore_write_signals();
  if (const char* kernel = std::getenv("ADAUGA_KERNEL"); kernel != nullptr && *kernel != '\0') {
    if (const std::string wrong = adauga::force_kernel(kernel); !wrong.empty()) {
      diagnostics.error("ADAUGA_KERNEL: " + wrong);
      return 1;
    }
  }
  adauga::StandardOutput out(diagnostics);

  std::string nume1, nume2;
  out.show("Nume fisier 1: ");
  if (!name_read(diagnostics, nume1, 1)) return 1;
  out.show("Nume fisier 2: ");
  if (!name_read(diagnostics, nume2, 2)) return 1;

  OldPartShow early(out, diagnostics);
  show(diagnostics, out, nume1, append(diagnostics, nume1, nume2, early), early);
  return diagnostics.any() ? 1 : 0;
}

}  // namespace

int main() {
  Diagnostics diagnostics;
  try {
    return run(diagnostics);
  } catch (...) {
    unexpected(diagnostics, std::current_exception());
    return 1;
  }
}
