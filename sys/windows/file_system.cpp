#include <windows.h>

#include <string>

#include "sys/file_system.hpp"

namespace adauga {

struct NativeFileSystem {
  static HANDLE handle(const File& file) { return reinterpret_cast<HANDLE>(file.native_); }
  static File own(HANDLE handle) {
    File file(reinterpret_cast<std::intptr_t>(handle), true);
    file.readable_ = true;
    return file;
  }
};

namespace {

// The file's path as the system resolved it, such as \\?\C:\Documente\a.txt or
// \\?\UNC\server\share\a.txt; nothing for anything but a disk file.
std::optional<std::wstring> final_path(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
  std::wstring path(32768, L'\0');
  const DWORD length =
      GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
  if (length == 0 || length >= path.size()) return std::nullopt;
  path.resize(length);
  return path;
}

}  // namespace

// NTFS or ReFS on a fixed drive of this machine, asked through the open handle: the call by name
// prints to standard error under Wine.
bool known_not_to_alias(const File& file) {
  const HANDLE handle = NativeFileSystem::handle(file);
  wchar_t kind[MAX_PATH + 1] = {};
  if (!GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, nullptr, kind,
                                     MAX_PATH + 1)) {
    return false;
  }
  const std::wstring name(kind);
  if (name != L"NTFS" && name != L"ReFS") return false;
  const auto path = final_path(handle);
  const std::wstring local = L"\\\\?\\";
  if (!path || path->rfind(local, 0) != 0 || path->size() < local.size() + 2 ||
      (*path)[local.size() + 1] != L':') {
    return false;
  }
  const std::wstring root = path->substr(local.size(), 2) + L"\\";
  return GetDriveTypeW(root.c_str()) == DRIVE_FIXED;
}

std::optional<std::uintmax_t> free_space(const File& file) {
  auto path = final_path(NativeFileSystem::handle(file));
  if (!path) return std::nullopt;
  // The folder that holds the file: the system tells the room of a folder, not of a file.
  const std::size_t last = path->find_last_of(L'\\');
  if (last == std::wstring::npos) return std::nullopt;
  path->resize(last + 1);
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(path->c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return static_cast<std::uintmax_t>(available.QuadPart);
}

// Standard output is not cut back on Windows yet, so the display there waits for the append;
// the redirections that cmd and PowerShell hand over have not been tried with a cut.
bool may_cut_back(const File&) {
  return false;
}

// A Windows pipe's size is set when it is made.
void widen_pipe(File&) {}

// The same file through the handle itself, whatever name it has by now, with the sharing that the
// run's own opens give, so that the system says its own reason where it gives none.
std::optional<File> open_again_for_reading(const File& file, SystemError& error) {
  if (file.readable()) {
    auto copy = file.duplicate();
    if (!copy) error = static_cast<SystemError>(GetLastError());
    return copy;
  }
  constexpr DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const HANDLE again = ReOpenFile(NativeFileSystem::handle(file), GENERIC_READ, sharing, 0);
  if (again == INVALID_HANDLE_VALUE) {
    error = static_cast<SystemError>(GetLastError());
    return std::nullopt;
  }
  return NativeFileSystem::own(again);
}

}  // namespace adauga
