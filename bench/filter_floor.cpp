// The floor of a run that filters: the least that any program doing adauga's job must do, with
// the same blank-dropping kernel that adauga chose, and nothing that makes the job safe (no lock,
// no digest, no verdict, no undo, no look at the files). The prompts to standard output; B read to
// its end in 128 KiB blocks, its blanks dropped and the rest written to the end of A; then A read
// from its start, its blanks dropped and the rest written to standard output. One thread.
//
//   filter_floor A B > OUT
//
// Exit status 0 when every byte moved, else 1 with a line on standard error.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "copy/drop_blanks.hpp"

namespace {

constexpr std::size_t block = 128 << 10;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "filter_floor: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put <= 0) fail("write");
    data += put;
    size -= static_cast<std::size_t>(put);
  }
}

// Every byte of `from` but its blanks, onto `to`.
void filter(int from, int to, std::vector<char>& in, std::vector<char>& out) {
  for (;;) {
    const ssize_t got = ::read(from, in.data(), in.size());
    if (got < 0) fail("read");
    if (got == 0) return;
    write_all(to, out.data(),
              adauga::drop_blanks(in.data(), static_cast<std::size_t>(got), out.data()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: filter_floor A B > OUT\n");
    return 2;
  }
  std::vector<char> in(block), out(block);
  write_all(STDOUT_FILENO, "Nume fisier 1: Nume fisier 2: ", 30);
  const int a = ::open(argv[1], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  const int b = ::open(argv[2], O_RDONLY | O_CLOEXEC);
  if (a < 0 || b < 0) fail("open");
  filter(b, a, in, out);
  if (::close(a) != 0 || ::close(b) != 0) fail("close");
  const int shown = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (shown < 0) fail("open");
  filter(shown, STDOUT_FILENO, in, out);
  return ::close(shown) == 0 ? 0 : 1;
}
