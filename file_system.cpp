#include "file_system.hpp"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace adauga {

std::optional<FileStatus> status_of(const std::string& name) {
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) return std::nullopt;
  FileStatus status;
  status.device = static_cast<std::uint64_t>(info.st_dev);
  status.file = static_cast<std::uint64_t>(info.st_ino);
  status.size = static_cast<std::uintmax_t>(info.st_size);
  status.regular = S_ISREG(info.st_mode);
  return status;
}

bool same_file(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && a.file == b.file;
}

bool truncate_file(const std::string& name, std::uintmax_t size) {
  return ::truncate(name.c_str(), static_cast<off_t>(size)) == 0;
}

bool open_file(std::fstream& stream, const std::string& name, std::ios::openmode mode) {
  errno = 0;
  stream.open(name, mode | std::ios::binary);
  if (stream.is_open()) return true;
  if (errno == 0) errno = EINVAL;
  return false;
}

}  // namespace adauga
