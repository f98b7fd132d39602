#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "copy/blank.hpp"
#include "sys/console.hpp"
#include "sys/file.hpp"

namespace adauga {

NameRead read_name(std::string& name, SystemError& error) {
  // A byte at a time: a read of more could take bytes that belong to whatever reads standard
  // input next. Names are short, so this costs a few dozen calls.
  File input = File::standard_input();
  char c = 0;
  const auto next = [&] {
    const Transfer got = input.read(&c, 1, nullptr);
    error = got.error;
    return got.bytes == 1;
  };
  do {
    if (!next()) return error != 0 ? NameRead::failed : NameRead::missing;
  } while (is_blank(static_cast<unsigned char>(c)));
  name.clear();
  do {
    // PATH_MAX counts the NUL that ends a path.
    if (name.size() >= PATH_MAX - 1) return NameRead::too_long;
    name.push_back(c);
  } while (next() && !is_blank(static_cast<unsigned char>(c)));
  return error != 0 ? NameRead::failed : NameRead::read;
}

void open_closed_standard_streams() {
  constexpr int modes[] = {O_WRONLY, O_RDONLY, O_RDONLY};
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number, which is this one: those below it are open by now.
    ::open("/dev/null", modes[fd]);
  }
}

bool standard_error_is_terminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

ErrorTerminal error_terminal() {
  ErrorTerminal facts;
  facts.terminal = standard_error_is_terminal();
  if (!facts.terminal) return facts;
  // The same terminal by its device, or through /dev/tty, which is the run's own terminal.
  struct stat output {
  }, errors{};
  const dev_t own = makedev(5, 0);
  facts.output_there =
      ::isatty(STDOUT_FILENO) == 1 && ::fstat(STDOUT_FILENO, &output) == 0 &&
      ::fstat(STDERR_FILENO, &errors) == 0 &&
      (output.st_rdev == errors.st_rdev || output.st_rdev == own || errors.st_rdev == own);
  const pid_t front = ::tcgetpgrp(STDERR_FILENO);
  facts.foreground = front != -1 && front == ::getpgrp();
  const char* term = std::getenv("TERM");
  facts.redraws = term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
  return facts;
}

std::size_t error_terminal_width() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

void draw_error_line(const std::string& text) {
  const std::string line = "\r" + text + "\x1b[K";
  File::standard_error().write(line.data(), line.size(), nullptr);
}

void write_error_line(const std::string& line) {
  File::standard_error().write(line.data(), line.size(), nullptr);
}

void keep_own_window_open() {}

}  // namespace adauga
