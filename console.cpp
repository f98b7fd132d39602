#include "console.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "text_encoding.hpp"
#endif

namespace adauga {

#ifdef _WIN32
namespace {

bool is_console(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

bool is_wide_blank(wchar_t c) {
  return c == L' ' || (c >= L'\t' && c <= L'\r');
}

// A console hands out what is typed as UTF-16 a line at a time; the console's code page would
// lose every letter beyond it. Ctrl+Z ends the input, as it does for other console programs.
bool read_console_name(std::string& name) {
  static std::wstring line;
  static std::size_t at = 0;
  static bool ended = false;
  const auto next = [](wchar_t& c) {
    while (at >= line.size()) {
      wchar_t chunk[512];
      DWORD got = 0;
      if (ended || !ReadConsoleW(GetStdHandle(STD_INPUT_HANDLE), chunk, 512, &got, nullptr) ||
          got == 0) {
        ended = true;
        return false;
      }
      line.assign(chunk, got);
      at = 0;
    }
    c = line[at++];
    if (c == L'\x1a') ended = true;
    return !ended;
  };
  wchar_t c = 0;
  do {
    if (!next(c)) return false;
  } while (is_wide_blank(c));
  std::wstring word;
  do {
    word.push_back(c);
  } while (next(c) && !is_wide_blank(c));
  name = utf8_from_wide(word);
  return true;
}

}  // namespace
#endif

void prepare_console() {
#ifdef _WIN32
  // Bytes pass as they are: no CR added before LF, no end of input at 0x1A.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  // Standard output then writes each block in one call, rather than through the C library's
  // small buffer.
  std::ios::sync_with_stdio(false);
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool read_name(std::string& name) {
#ifdef _WIN32
  if (is_console(STD_INPUT_HANDLE)) return read_console_name(name);
  std::string bytes;
  if (!(std::cin >> bytes)) return false;
  name = utf8_from_input(bytes);
  return true;
#else
  return static_cast<bool>(std::cin >> name);
#endif
}

std::string reason(int error) {
  return std::strerror(error != 0 ? error : EIO);
}

void Diagnostics::error(std::string_view line) {
  any_ = true;
  std::string text = "adauga: ";
  text.append(line);
  text.push_back('\n');
#ifdef _WIN32
  if (is_console(STD_ERROR_HANDLE)) {
    const std::wstring wide = wide_from_utf8(text);
    DWORD written = 0;
    WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), wide.data(), static_cast<DWORD>(wide.size()),
                  &written, nullptr);
    return;
  }
#endif
  std::cerr.write(text.data(), static_cast<std::streamsize>(text.size())).flush();
}

void StandardOutput::show(std::string_view text) {
  if (failed_) return;
  const auto size = static_cast<std::streamsize>(text.size());
  errno = 0;
  if (buffer().sputn(text.data(), size) != size) {
    fail(errno);
    return;
  }
  flush();
}

std::streambuf& StandardOutput::buffer() {
  return *std::cout.rdbuf();
}

void StandardOutput::fail(int error) {
  if (failed_) return;
  failed_ = true;
  diagnostics_.error("eroare la scrierea la iesirea standard: " + reason(error));
}

void StandardOutput::flush() {
  if (failed_) return;
  errno = 0;
  // The stream's own buffer first, then the C library's underneath it.
  if (buffer().pubsync() != 0 || std::fflush(stdout) != 0) fail(errno);
}

}  // namespace adauga
