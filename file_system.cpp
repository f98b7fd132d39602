#include "file_system.hpp"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>

#include "text_encoding.hpp"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace adauga {

#ifdef _WIN32

namespace {

int errno_from(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    default:
      return EIO;
  }
}

// A handle that only looks at the file, shared with every other opener.
HANDLE open_handle(const std::string& name, DWORD access) {
  return CreateFileW(wide_from_utf8(name).c_str(), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

// Windows has no inode numbers in stat; the volume serial number and the file index name a file
// whatever the path, the letter case or the link that leads to it.
std::optional<FileStatus> status_of(const std::string& name) {
  const HANDLE handle = open_handle(name, FILE_READ_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool found = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (!found) return std::nullopt;
  FileStatus status;
  status.device = info.dwVolumeSerialNumber;
  status.file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  status.size = (std::uintmax_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  status.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return status;
}

bool truncate_file(const std::string& name, std::uintmax_t size) {
  const HANDLE handle = open_handle(name, GENERIC_WRITE);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = errno_from(GetLastError());
    return false;
  }
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  const bool cut =
      SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(handle) != 0;
  if (!cut) errno = errno_from(GetLastError());
  CloseHandle(handle);
  return cut;
}

// A narrow name would go through the ANSI code page and miss names beyond it.
std::wstring native_path(const std::string& name) {
  return wide_from_utf8(name);
}

#else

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

bool truncate_file(const std::string& name, std::uintmax_t size) {
  return ::truncate(name.c_str(), static_cast<off_t>(size)) == 0;
}

const std::string& native_path(const std::string& name) {
  return name;
}

#endif

bool open_file(std::fstream& stream, const std::string& name, std::ios::openmode mode) {
  errno = 0;
  stream.open(native_path(name).c_str(), mode | std::ios::binary);
  if (stream.is_open()) return true;
  if (errno == 0) errno = EINVAL;
  return false;
}

bool same_file(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && a.file == b.file;
}

}  // namespace adauga
