#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string>

#include "sys/file_system.hpp"
#include "sys/posix/retry.hpp"

namespace adauga {

struct NativeFileSystem {
  static int fd(const File& file) { return static_cast<int>(file.native_); }
  static File own(int fd) {
    File file(fd, true);
    file.readable_ = true;
    return file;
  }
};

namespace {

bool is_regular(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

bool known_not_to_alias(const File& file) {
#ifdef __linux__
  struct statfs kind {};
  if (::fstatfs(NativeFileSystem::fd(file), &kind) != 0) return false;
  // ext2, ext3 and ext4; XFS; Btrfs; tmpfs; F2FS.
  constexpr unsigned long long local[] = {0xEF53, 0x58465342, 0x9123683E, 0x01021994, 0xF2F52010};
  const auto type = static_cast<unsigned long long>(kind.f_type);
  return std::find(std::begin(local), std::end(local), type) != std::end(local);
#else
  static_cast<void>(file);
  return false;
#endif
}

std::optional<std::uintmax_t> free_space(const File& file) {
  struct statvfs room {};
  if (::fstatvfs(NativeFileSystem::fd(file), &room) != 0) return std::nullopt;
  return static_cast<std::uintmax_t>(room.f_bavail) * room.f_frsize;
}

// Asked, not tried: a cut to the length just looked at would take the bytes of a program that
// appends to the same file in between.
bool may_cut_back(const File& file) {
  const int fd = NativeFileSystem::fd(file);
  if (!is_regular(fd)) return false;
#ifdef __linux__
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
      (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0) {
    return false;
  }
#endif
#ifdef F_GET_SEALS
  // A memory file sealed against shrinking or writing refuses the cut.
  const int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals > 0 && (seals & (F_SEAL_SHRINK | F_SEAL_WRITE)) != 0) return false;
#endif
  return true;
}

void widen_pipe(File& file) {
#ifdef F_SETPIPE_SZ
  constexpr int wide = 1 << 20;
  const int fd = NativeFileSystem::fd(file);
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode)) return;
  // Never narrower than it is; a refusal, over the user's limit for pipes, leaves it as it was.
  const int now = ::fcntl(fd, F_GETPIPE_SZ);
  if (now >= 0 && now < wide) ::fcntl(fd, F_SETPIPE_SZ, wide);
#else
  static_cast<void>(file);
#endif
}

// Through the process's own view of its descriptors, which opens the file the descriptor leads
// to, whatever name it has by now; checked to be that file all the same.
std::optional<File> open_again_for_reading(const File& file, SystemError& error) {
  const int fd = NativeFileSystem::fd(file);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1 && (flags & O_ACCMODE) != O_WRONLY) {
    auto copy = file.duplicate();
    if (!copy) error = static_cast<SystemError>(errno);
    return copy;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int again =
      retried([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); });
  if (again < 0) {
    error = static_cast<SystemError>(errno);
    return std::nullopt;
  }
  File reader = NativeFileSystem::own(again);
  struct stat one {
  }, other{};
  if (::fstat(fd, &one) != 0 || ::fstat(again, &other) != 0 || one.st_dev != other.st_dev ||
      one.st_ino != other.st_ino || !S_ISREG(other.st_mode)) {
    error = 0;
    return std::nullopt;
  }
  return reader;
}

}  // namespace adauga
