#pragma once

#include <cstddef>
#include <cstdint>

#include "base/stop.hpp"

namespace adauga {

// A failure as the system reports it: an errno value on POSIX, a Win32 error code on Windows;
// 0 is no failure.
using SystemError = std::uint32_t;

// What a read or a write did: exactly how many bytes it moved, and why it stopped short.
struct Transfer {
  std::size_t bytes = 0;
  SystemError error = 0;
  bool stopped = false;  // a Stop was requested while it waited
};

// Where a copy takes its bytes from: a file, or a stand-in in the tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Some bytes: what is there, up to `size`; none only at the end, on a failure or on a stop
  // request, which also ends a wait for input.
  virtual Transfer read(char* data, std::size_t size, const Stop* stop) = 0;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // All of the bytes, unless it fails or `stop` is requested while it waits; `bytes` says
  // exactly how many landed.
  virtual Transfer write(const char* data, std::size_t size, const Stop* stop) = 0;
};

}  // namespace adauga
