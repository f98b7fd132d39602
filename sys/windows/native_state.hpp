#pragma once

namespace adauga {

// What a Windows File learns of its handle and keeps.
struct NativeState {
  // Writes go to the end: Windows has no append mode of its own.
  bool appending = false;
  // Whether writes go to a console, found out at the first write: -1 while unknown.
  signed char console = -1;
};

}  // namespace adauga
