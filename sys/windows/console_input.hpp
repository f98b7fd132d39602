#pragma once

#ifdef _WIN32

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "base/byte_stream.hpp"
#include "base/stop.hpp"
#include "sys/windows/native_state.hpp"

namespace adauga {

// Reading a console, or a pipe, as a second file that a stop may end.

// The system's handle that a File or a stop keeps as a number.
inline HANDLE handle_of(std::intptr_t native) {
  return reinterpret_cast<HANDLE>(native);
}

// Waits until a pipe has bytes, or has lost its writer, or the stop is requested; false for a
// stop. Other kinds of file are read at once.
bool wait_for_input(HANDLE handle, const Stop& stop);

// Only a console's input handle reports its events.
bool is_console_input(HANDLE handle);

// What is typed at the console, as its code page's bytes, up to `size` of them. A line that
// Ctrl-Z ends it, wherever it stands in a line.
Transfer read_typed_bytes(HANDLE console, char* data, DWORD size, const Stop& stop,
                          NativeState& state);

// What is typed, as the console's characters in UTF-8, where the console's code page would lose
// every letter beyond it. A Ctrl-Z ends it, wherever it stands in a line.
Transfer read_typed(HANDLE console, char* data, std::size_t size, const Stop& stop,
                    NativeState& state);

}  // namespace adauga

#endif
