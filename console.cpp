#include "console.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace adauga {

void prepare_console() {
  // Standard output then writes each block in one call, rather than through the C library's
  // small buffer.
  std::ios::sync_with_stdio(false);
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool read_name(std::string& name) {
  return static_cast<bool>(std::cin >> name);
}

std::string reason(int error) {
  return std::strerror(error != 0 ? error : EIO);
}

void Diagnostics::error(std::string_view line) {
  any_ = true;
  std::string text = "adauga: ";
  text.append(line);
  text.push_back('\n');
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
