// The append: the second file opened and looked at, its non-blank bytes copied to the end of the
// first, and the one verdict, whole or to be undone.

#include "app/append.hpp"

#include <algorithm>

#include "app/progress_line.hpp"
#include "app/typed_text.hpp"

namespace adauga {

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

Append::Append(Diagnostics& diagnostics, FirstFile& first, const std::string& nume1,
               const std::string& nume2, bool shown_as_characters)
    : diagnostics_(diagnostics), nume1_(nume1), nume2_(nume2), f1_(first) {
  appending_ = f1_.open(stop_);
  Second second = open_second(diagnostics, nume2);
  f2_ = std::move(second.file);
  if (!appending_ || !f2_) return;
  second_ = second.info;
  if (!second_) {
    cannot_read(diagnostics, nume2, second.error);
    return;
  }
  // One reading of the first file's text, so that the typed letters land in the encoding that
  // the display then shows the file in.
  const bool typed = f2_->reads_typed_characters();
  if ((typed || shown_as_characters) && f1_.before().regular && f1_.file().readable()) {
    first_text_ = text_reading_of(f1_.file(), f1_.before().size);
  }
  // Typed letters as the console's characters only where the first file's text allows it.
  if (typed && typed_as_utf8(first_text_)) f2_->read_typed_as_utf8();
  same_ = second_->identity == f1_.before().identity;
  const std::uintmax_t from = second.fresh ? 0 : f2_->read_position().value_or(0);
  limit_ = read_limit(from, *second_, f1_.before(), same_);
}

void Append::copy(ByteSink* destination, const AppendMemory& memory) {
  if (ready()) {
    const bool same = same_;
    const std::uintmax_t limit = limit_;
    const std::uintmax_t size = same ? f1_.before().size : second_->size;
    // A pseudo-file's bytes in blocks that stay in the cache, on one thread.
    const bool pseudo = second_->regular && size == 0;
    TransitBuffer ch = TransitBuffer::fitted(pseudo ? TransitBuffer::cached_block : size,
                                             second_->regular, memory.alone, memory.reserve);
    // Writes from a pipe go out as they come; from a file, they end on the first file's write
    // boundaries.
    const auto pages = second_->regular ? std::optional(f1_.before().size) : std::nullopt;
    // What lands is digested as it lands, so that an undo can prove it before it cuts.
    Digest digest;
    DigestingSink sink(destination != nullptr ? *destination : f1_.file(), digest);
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

}  // namespace adauga
