#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "sys/file.hpp"
#include "sys/posix/retry.hpp"

namespace adauga {

namespace {

int fd_of(std::intptr_t native) {
  return static_cast<int>(native);
}

SystemError last_error() {
  return static_cast<SystemError>(errno != 0 ? errno : EIO);
}

bool is_regular(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool is_fifo(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

// Waits until the file is ready for `events` or the stop, where there is one, is requested;
// false for a stop. The stop's ticker, where it has one, is called now and then meanwhile.
bool wait_for(int fd, short events, const Stop* stop) {
  for (;;) {
    const int woken = stop != nullptr ? fd_of(stop->wait_handle()) : -1;
    if (stop != nullptr && stop->requested()) return false;
    WaitTicker* ticker = stop != nullptr ? stop->ticker() : nullptr;
    pollfd watched[2] = {{fd, events, 0}, {woken, POLLIN, 0}};
    const nfds_t count = woken >= 0 ? 2 : 1;
    const int ready = ::poll(watched, count, ticker != nullptr ? WaitTicker::interval_ms : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return true;  // the read itself then says what is wrong
    }
    if (ready == 0) {
      ticker->waiting();
      continue;
    }
    if (count == 2 && watched[1].revents != 0) return false;
    if (watched[0].revents != 0) return true;
  }
}

}  // namespace

struct NativeFile {
  static std::optional<File> open(const std::string& name, int flags, SystemError& error) {
    if (File::refused(name, error)) return std::nullopt;
    return opened(retried([&] { return ::open(name.c_str(), flags | O_CLOEXEC, 0666); }), flags,
                  error);
  }

  // The file that `path` holds open, opened anew with `flags`: no name is looked up again, so no
  // rename meanwhile can lead elsewhere.
  static std::optional<File> reopen(int path, int flags, SystemError& error) {
    const std::string same = "/proc/self/fd/" + std::to_string(path);
    return opened(retried([&] { return ::open(same.c_str(), flags | O_CLOEXEC); }), flags, error);
  }

  // A FIFO is opened for writing only once its reader is there: the system says ENXIO until
  // then. The wait is a short timer, which a signal at its default action ends with the run.
  template <typename OpenWriter>
  static std::optional<File> fifo_writer(OpenWriter open_writer, SystemError& error) {
    for (;;) {
      auto file = open_writer();
      if (file || error != ENXIO) return file;
      const timespec pause{0, 10'000'000};
      ::nanosleep(&pause, nullptr);
    }
  }

  // Through the name alone, with `create` (O_CREAT or 0): a FIFO is then opened for reading and
  // writing before it is known to be one.
  static std::optional<File> by_name_for_append(const std::string& name, int create,
                                                SystemError& error) {
    auto file = open(name, O_RDWR | O_APPEND | create, error);
    if (!file && error == EACCES) file = open(name, O_WRONLY | O_APPEND | create, error);
    if (!file || !is_fifo(fd_of(file->native_))) return file;
    file.reset();
    return fifo_writer([&] { return open(name, O_WRONLY | O_APPEND | O_NONBLOCK, error); }, error);
  }

  static std::optional<File> opened(int fd, int flags, SystemError& error) {
    if (fd < 0) {
      error = last_error();
      return std::nullopt;
    }
    File file(fd, true);
    file.readable_ = (flags & O_ACCMODE) != O_WRONLY;
    return file;
  }
};

namespace {

// The first file as it is, looked at before anything opens it for reading or writing: a FIFO
// opened for reading and writing both, even for a moment, would be a writer that a reader takes
// for the real one, and would leave that reader at an end of file when it closed.
std::optional<File> open_existing_for_append(int path, SystemError& error) {
  struct stat status {};
  if (::fstat(path, &status) != 0) {
    error = last_error();
    return std::nullopt;
  }
  if (S_ISFIFO(status.st_mode)) {
    return NativeFile::fifo_writer(
        [&] { return NativeFile::reopen(path, O_WRONLY | O_APPEND | O_NONBLOCK, error); }, error);
  }
  auto file = NativeFile::reopen(path, O_RDWR | O_APPEND, error);
  // A file that may be written but not read is still appended to.
  if (!file && error == EACCES) file = NativeFile::reopen(path, O_WRONLY | O_APPEND, error);
  return file;
}

}  // namespace

std::optional<File> File::open_for_append(const std::string& name, SystemError& error) {
  if (File::refused(name, error)) return std::nullopt;
  const int path = retried([&] { return ::open(name.c_str(), O_PATH | O_CLOEXEC); });
  if (path >= 0) {
    auto file = open_existing_for_append(path, error);
    ::close(path);
    // Where /proc is missing the name is looked up once more, the only way left there.
    if (!file && error == ENOENT) file = NativeFile::by_name_for_append(name, 0, error);
    return file;
  }
  if (errno != ENOENT) {
    error = last_error();
    return std::nullopt;
  }
  // A missing file is made here, a regular one.
  auto made = NativeFile::open(name, O_RDWR | O_APPEND | O_CREAT | O_EXCL, error);
  if (!made && error == EACCES) {
    made = NativeFile::open(name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, error);
  }
  if (made || error != EEXIST) return made;
  // A name that is there but leads to no file, as a symbolic link to a missing one, or that
  // another program made meanwhile: the file is made where the name leads, or opened as it is.
  return NativeFile::by_name_for_append(name, O_CREAT, error);
}

// A FIFO is opened without waiting for a writer: its reads wait for one, and a stop ends that.
std::optional<File> File::open_for_reading(const std::string& name, SystemError& error) {
  auto file = NativeFile::open(name, O_RDONLY | O_NONBLOCK, error);
  if (!file) return file;
  const int fd = fd_of(file->native_);
  struct stat status {};
  const bool looked = ::fstat(fd, &status) == 0;
  // What a descriptor leads to never changes: its first read need not ask again.
  if (looked) file->state_.waits = S_ISREG(status.st_mode) ? 0 : 1;
  // The open's flags but O_NONBLOCK, which was the only one of them that a descriptor can lose.
  if (!looked || !S_ISFIFO(status.st_mode)) ::fcntl(fd, F_SETFL, 0);
  return file;
}

std::optional<File> File::open_for_cut(const std::string& name, SystemError& error) {
  return NativeFile::open(name, O_RDWR, error);
}

File File::standard_input() {
  return File(STDIN_FILENO, false);
}

File File::standard_output() {
  return File(STDOUT_FILENO, false);
}

File File::standard_error() {
  return File(STDERR_FILENO, false);
}

Transfer File::read(char* data, std::size_t size, const Stop* stop) {
  const int fd = fd_of(native_);
  // A regular file always has its bytes at hand; a pipe or a device may keep a reader waiting.
  if (stop != nullptr && state_.waits < 0) state_.waits = is_regular(fd) ? 0 : 1;
  const bool may_wait = stop != nullptr && state_.waits == 1;
  for (;;) {
    if (may_wait && !wait_for(fd, POLLIN, stop)) return {.stopped = true};
    const ssize_t got = ::read(fd, data, size);
    if (got >= 0) return {.bytes = static_cast<std::size_t>(got)};
    if (errno == EINTR) {
      if (stop != nullptr && stop->requested()) return {.stopped = true};
      continue;
    }
    if (errno == EAGAIN && may_wait) continue;
    return {.error = last_error()};
  }
}

// Bytes go out as they come: nothing is held, and nothing is turned into characters.
bool File::end_text(SystemError&) {
  return true;
}

bool File::writes_characters() const {
  return false;
}

void File::write_text_as(TextReading) {}

std::optional<Transfer> File::send_at(File& destination, std::size_t size, std::uintmax_t offset) {
#ifdef __linux__
  auto from = static_cast<off_t>(offset);
  const ssize_t sent =
      retried([&] { return ::sendfile(fd_of(destination.native_), fd_of(native_), &from, size); });
  if (sent >= 0) return Transfer{.bytes = static_cast<std::size_t>(sent)};
  // A kernel or a pair of files that sendfile does not serve.
  if (errno == EINVAL || errno == ENOSYS) return std::nullopt;
  return Transfer{.error = last_error()};
#else
  (void)destination, (void)size, (void)offset;
  return std::nullopt;
#endif
}

Transfer File::read_at(char* data, std::size_t size, std::uintmax_t offset) {
  const ssize_t got =
      retried([&] { return ::pread(fd_of(native_), data, size, static_cast<off_t>(offset)); });
  if (got >= 0) return {.bytes = static_cast<std::size_t>(got)};
  return {.error = last_error()};
}

Transfer File::write(const char* data, std::size_t size, const Stop* stop) {
  Transfer done;
  while (done.bytes < size) {
    const ssize_t put = ::write(fd_of(native_), data + done.bytes, size - done.bytes);
    if (put > 0) {
      done.bytes += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) {
      if (stop != nullptr && stop->requested()) {
        done.stopped = true;
        return done;
      }
      continue;
    }
    // A FIFO is written without blocking, so that a wait for its reader to take more watches the
    // stop too.
    if (put < 0 && errno == EAGAIN) {
      if (!wait_for(fd_of(native_), POLLOUT, stop)) {
        done.stopped = true;
        return done;
      }
      continue;
    }
    done.error = put == 0 ? static_cast<SystemError>(EIO) : last_error();
    return done;
  }
  return done;
}

bool File::is_terminal() const {
  return ::isatty(fd_of(native_)) == 1;
}

// A terminal hands over the bytes that it encodes what is typed with.
bool File::reads_typed_characters() const {
  return false;
}

void File::read_typed_as_utf8() {}

bool File::is_standard_input_stream(const FileInfo& mine) const {
  struct stat input {};
  return !mine.regular && ::fstat(STDIN_FILENO, &input) == 0 &&
         mine.identity == FileIdentity{static_cast<std::uint64_t>(input.st_dev),
                                       static_cast<std::uint64_t>(input.st_ino)};
}

std::optional<FileInfo> File::info(SystemError& error) const {
  struct stat status {};
  if (::fstat(fd_of(native_), &status) != 0) {
    error = last_error();
    return std::nullopt;
  }
  FileInfo info;
  info.identity = {static_cast<std::uint64_t>(status.st_dev),
                   static_cast<std::uint64_t>(status.st_ino)};
  info.size = static_cast<std::uintmax_t>(status.st_size);
  info.regular = S_ISREG(status.st_mode);
  constexpr std::int64_t second = 1'000'000'000;
  info.changed = static_cast<std::int64_t>(status.st_ctim.tv_sec) * second + status.st_ctim.tv_nsec;
  // A change time with no fraction of a second comes from a file system that keeps whole
  // seconds (ext4 with 128-byte inodes, as ext2 and ext3 make them), or FAT's two; the rest tick
  // at least once a jiffy, which is 10 ms at the slowest kernel clock (100 Hz).
  info.changed_tick = status.st_ctim.tv_nsec == 0 ? 2 * second : 20'000'000;
  info.written = static_cast<std::int64_t>(status.st_mtim.tv_sec) * second + status.st_mtim.tv_nsec;
  if (S_ISCHR(status.st_mode)) {
    struct stat null {};
    info.null_device =
        ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && null.st_rdev == status.st_rdev;
  }
  return info;
}

namespace {

// At the end of the file, writes land there whether the file appends or not: only a position
// short of the end asks which it is.
std::optional<std::uintmax_t> write_position_of(int fd, std::uintmax_t size) {
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at >= 0 && static_cast<std::uintmax_t>(at) == size) return size;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1 && (flags & O_APPEND) != 0) return size;
  if (at < 0) return std::nullopt;
  return static_cast<std::uintmax_t>(at);
}

}  // namespace

std::optional<std::uintmax_t> File::write_position() const {
  struct stat status {};
  if (::fstat(fd_of(native_), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return write_position_of(fd_of(native_), static_cast<std::uintmax_t>(status.st_size));
}

std::optional<std::uintmax_t> File::write_position(const FileInfo& now) const {
  if (!now.regular) return std::nullopt;
  return write_position_of(fd_of(native_), now.size);
}

std::optional<std::uintmax_t> File::read_position() const {
  const off_t at = ::lseek(fd_of(native_), 0, SEEK_CUR);
  if (at < 0) return std::nullopt;
  return static_cast<std::uintmax_t>(at);
}

bool File::cut_to(std::uintmax_t size, SystemError& error) {
  const int fd = fd_of(native_);
  if (retried([&] { return ::ftruncate(fd, static_cast<off_t>(size)); }) != 0) {
    error = last_error();
    return false;
  }
  // A position past the new end would leave a hole before whatever is written next, by this
  // program or by another that shares the descriptor.
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at > static_cast<off_t>(size)) ::lseek(fd, static_cast<off_t>(size), SEEK_SET);
  return true;
}

namespace {

// Some file systems have no locks; the append goes ahead without one there.
bool without_locks(int failure) {
  return failure == ENOLCK || failure == EOPNOTSUPP || failure == EINVAL;
}

}  // namespace

File::LockTry File::try_lock(SystemError& error) {
  const int result = retried([&] { return ::flock(fd_of(native_), LOCK_EX | LOCK_NB); });
  if (result == 0 || without_locks(errno)) return LockTry::locked;
  if (errno == EWOULDBLOCK) return LockTry::busy;
  error = last_error();
  return LockTry::failed;
}

bool File::lock(SystemError& error) {
  const int result = retried([&] { return ::flock(fd_of(native_), LOCK_EX); });
  if (result == 0 || without_locks(errno)) return true;
  error = last_error();
  return false;
}

std::optional<File> File::duplicate() const {
  const int fd = ::fcntl(fd_of(native_), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  File copy(fd, true);
  copy.readable_ = readable_;
  return copy;
}

bool File::close_native(Native native, SystemError& error) {
  // A close that reports EINTR has still closed the descriptor on Linux; retrying could close
  // another one.
  if (::close(fd_of(native)) != 0 && errno != EINTR) {
    error = last_error();
    return false;
  }
  return true;
}

}  // namespace adauga
