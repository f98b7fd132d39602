#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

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

void write_error_line(const std::string& line) {
  File::standard_error().write(line.data(), line.size(), nullptr);
}

void keep_own_window_open() {}

}  // namespace adauga
