#include "sys/windows/console_input.hpp"

#include <algorithm>
#include <string>

#include "sys/windows/text_encoding.hpp"

namespace adauga {

bool wait_for_input(HANDLE handle, const Stop& stop) {
  if (GetFileType(handle) != FILE_TYPE_PIPE) return !stop.requested();
  for (;;) {
    if (stop.requested()) return false;
    DWORD available = 0;
    if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0) {
      return true;  // the read then finds the end, or the bytes
    }
    WaitForSingleObject(handle_of(stop.wait_handle()), 5);
    if (WaitTicker* ticker = stop.ticker()) ticker->waiting();
  }
}

bool is_console_input(HANDLE handle) {
  DWORD events = 0;
  return GetFileType(handle) == FILE_TYPE_CHAR && GetNumberOfConsoleInputEvents(handle, &events);
}

namespace {

// A console's read waits for Enter, so a stop cancels it. Windows itself may end a read at
// Ctrl-C with no bytes, a moment before the handler runs; such an end waits a little for the
// stop before it is taken for the end of the input (Ctrl-Z). `read_once` reads and says how much
// it got.
template <typename Read>
Transfer read_console(HANDLE console, const Stop& stop, Read read_once) {
  stop.console_read(reinterpret_cast<std::intptr_t>(console));
  DWORD got = 0;
  const bool read = !stop.requested() && read_once(got);
  const DWORD error = read ? 0 : GetLastError();
  stop.console_read(-1);
  if (read && got > 0) return {.bytes = got};
  if (read || error == ERROR_OPERATION_ABORTED) {
    WaitForSingleObject(handle_of(stop.wait_handle()), 250);
  }
  if (stop.requested()) return {.stopped = true};
  if (read) return {};
  return {.error = error != 0 ? error : static_cast<SystemError>(ERROR_GEN_FAILURE)};
}

// How much of a read of the console, of `count` units, is typed text: all of it, or what comes
// before its first Ctrl-Z, which ends what is typed wherever it stands in a line, as `copy con`
// and the C runtime's text mode take it. Wine's console hands a Ctrl-Z on as the unit 0x1A;
// Windows' own read of bytes ends a line that Ctrl-Z begins with no bytes, which ends it too.
template <typename Unit>
DWORD typed_part(const Unit* units, DWORD count, NativeState& state) {
  const Unit* end = std::find(units, units + count, Unit('\x1a'));
  if (end != units + count) state.typed_ended = true;
  return static_cast<DWORD>(end - units);
}

}  // namespace

Transfer read_typed_bytes(HANDLE console, char* data, DWORD size, const Stop& stop,
                          NativeState& state) {
  if (state.typed_ended) return {};
  Transfer got = read_console(console, stop, [&](DWORD& count) {
    return ReadFile(console, data, size, &count, nullptr) != 0;
  });
  got.bytes = typed_part(data, static_cast<DWORD>(got.bytes), state);
  return got;
}

Transfer read_typed(HANDLE console, char* data, std::size_t size, const Stop& stop,
                    NativeState& state) {
  while (state.typed.empty()) {
    if (state.typed_ended) return {};
    wchar_t units[4096];
    const Transfer got = read_console(console, stop, [&](DWORD& count) {
      return ReadConsoleW(console, units, 4096, &count, nullptr) != 0;
    });
    if (got.stopped || got.error != 0) return got;
    const DWORD typed = typed_part(units, static_cast<DWORD>(got.bytes), state);
    std::wstring text;
    if (state.typed_half != 0) text.push_back(state.typed_half);
    state.typed_half = 0;
    text.append(units, typed);
    // Where the input ends, a lone half goes as it is, as a name keeps one.
    const auto last = text.empty() ? 0 : static_cast<char16_t>(text.back());
    if (typed > 0 && !state.typed_ended && last >= 0xD800 && last < 0xDC00) {
      state.typed_half = text.back();
      text.pop_back();
    }
    state.typed = utf8_from_wide(text);
    if ((typed == 0 || state.typed_ended) && state.typed.empty()) return {};
  }
  const std::size_t given = std::min(size, state.typed.size());
  std::copy_n(state.typed.data(), given, data);
  state.typed.erase(0, given);
  return {.bytes = given};
}

}  // namespace adauga
