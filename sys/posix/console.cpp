#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/blank.hpp"
#include "sys/console.hpp"
#include "sys/file.hpp"

namespace adauga {

namespace {

// Whether standard output's last byte left the cursor inside a row of its terminal. Written by
// the display's thread too.
std::atomic<bool> row_open{false};

// Standard input, one byte after another. From a regular file the bytes come a block at a time,
// and those past the name go back at the end by a seek, so that standard input stands just
// after the blank that ended the name, as if it had been read a byte at a time: whatever reads
// it next, the second file among them, finds all that follows. A pipe or a terminal cannot
// give bytes back, and is read a byte at a time.
class NameInput {
 public:
  NameInput()
      : block_(regular_input() ? sizeof ahead_ : 1),
        terminal_(terminal_input()),
        typed_ahead_(terminal_ ? typed_ahead() : 0) {}

  bool next(char& c, SystemError& error) {
    if (at_ == held_) {
      const Transfer got = input_.read(ahead_, block_, nullptr);
      error = got.error;
      at_ = 0;
      held_ = got.bytes;
      if (held_ == 0) return false;
    }
    c = ahead_[at_++];
    // A line end typed after the prompt ends the prompt's row; one of a line typed before it
    // was shown before it too.
    if (typed_ahead_ > 0) {
      --typed_ahead_;
    } else if (c == '\n' && terminal_) {
      row_open = false;
    }
    return true;
  }

  // Gives back what was read past the name; false, with the system's `error`, where that fails.
  bool give_back(SystemError& error) {
    if (at_ == held_) return true;
    const off_t back = -static_cast<off_t>(held_ - at_);
    if (::lseek(STDIN_FILENO, back, SEEK_CUR) >= 0) return true;
    error = static_cast<SystemError>(errno);
    return false;
  }

 private:
  // Looked at once: both names come from the same standard input.
  // Standard input stays what it was for both names: each is asked once.
  static bool regular_input() {
    static const bool regular = [] {
      struct stat status {};
      return ::fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode);
    }();
    return regular;
  }
  static bool terminal_input() {
    static const bool terminal = ::isatty(STDIN_FILENO) == 1;
    return terminal;
  }

  // What a terminal holds of lines typed before the prompt that is shown now: a terminal gives a
  // line only once it has been ended, and shows it as it is typed.
  static std::size_t typed_ahead() {
    int bytes = 0;
    return ::ioctl(STDIN_FILENO, FIONREAD, &bytes) == 0 && bytes > 0
               ? static_cast<std::size_t>(bytes)
               : 0;
  }

  File input_ = File::standard_input();
  char ahead_[512];
  std::size_t block_;
  bool terminal_;
  std::size_t typed_ahead_;
  std::size_t at_ = 0;
  std::size_t held_ = 0;
};

NameRead name_from(NameInput& input, std::string& name, SystemError& error) {
  char c = 0;
  do {
    if (!input.next(c, error)) return error != 0 ? NameRead::failed : NameRead::missing;
  } while (is_blank(static_cast<unsigned char>(c)));
  name.clear();
  do {
    // PATH_MAX counts the NUL that ends a path.
    if (name.size() >= PATH_MAX - 1) return NameRead::too_long;
    name.push_back(c);
  } while (input.next(c, error) && !is_blank(static_cast<unsigned char>(c)));
  return error != 0 ? NameRead::failed : NameRead::read;
}

}  // namespace

NameRead read_name(std::string& name, SystemError& error) {
  NameInput input;
  const NameRead result = name_from(input, name, error);
  SystemError unread = 0;
  if (!input.give_back(unread) && result != NameRead::failed) {
    error = unread;
    return NameRead::failed;
  }
  return result;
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

std::string in_text_lines(std::string text) {
  return text;
}

void output_written() {
  row_open.store(true, std::memory_order_relaxed);
}

void write_error_line(const std::string& line) {
  static const bool output_there = error_terminal().output_there;
  const std::string text = row_open.exchange(false) && output_there ? "\n" + line : line;
  File::standard_error().write(text.data(), text.size(), nullptr);
}

void keep_own_window_open() {}

}  // namespace adauga
