#pragma once

#include <cstdint>
#include <optional>

#include "sys/file.hpp"

namespace adauga {

// What the display asks of the files it may show beside the append, and of the file systems that
// hold them; the proven cut asks for a reader of its own too. Each platform answers in a file of
// its own.

// Whether the file lies on a file system known to show each file under one identity only: a
// local disk file system that this program has been tried on. Anything else (an overlay, FUSE, a
// network share, a kind not known here) may show one file as two, so that no identity tells that
// standard output is the first file.
bool known_not_to_alias(const File& file);

// The room left on the file system that holds the file, for this program's user; nothing where
// the system cannot tell.
std::optional<std::uintmax_t> free_space(const File& file);

// Whether this open can cut the regular file back: the system refuses it for an append-only or
// immutable file and a sealed memory file, and anything but a regular file has no end to cut.
bool may_cut_back(const File& file);

// Lets a pipe hold more, where the system allows it: a large display then goes across in fewer
// turns of this program and the one reading it. Nothing changes for anything else.
void widen_pipe(File& file);

// An open of its own that reads the same file, where `file` may be open for writing only; nothing,
// with the system's `error`, where it gives none, and with `error` 0 where what it gives is not
// that same file.
std::optional<File> open_again_for_reading(const File& file, SystemError& error);

}  // namespace adauga
