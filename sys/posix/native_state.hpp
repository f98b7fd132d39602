#pragma once

namespace adauga {

// What a POSIX File learns of its descriptor and keeps.
struct NativeState {
  // Whether reads may have to wait, found out at the first read: -1 while unknown.
  signed char waits = -1;
};

}  // namespace adauga
