#pragma once

#include <string>

namespace adauga {

// What a Windows File learns of its handle and keeps.
struct NativeState {
  // Writes go to the end: Windows has no append mode of its own.
  bool appending = false;
  // Whether writes go to a console, found out at the first write: -1 while unknown.
  signed char console = -1;
  // A console read for its typed characters, as UTF-8: what a read had no room for yet, and the
  // first half of a letter whose second half the next read brings.
  bool typed_as_utf8 = false;
  std::string typed;
  wchar_t typed_half = 0;
  // Whether a Ctrl-Z has ended what is typed: nothing is read from the console after it.
  bool typed_ended = false;
};

}  // namespace adauga
