#include <windows.h>

#include <algorithm>
#include <string>

#include "sys/file.hpp"
#include "sys/windows/console_input.hpp"
#include "sys/windows/console_text.hpp"
#include "sys/windows/text_encoding.hpp"

namespace adauga {

namespace {

SystemError last_error() {
  const DWORD error = GetLastError();
  return error != 0 ? error : ERROR_GEN_FAILURE;
}

// One call moves at most this much, well inside a DWORD.
constexpr std::size_t largest_call = 1 << 30;

DWORD call_size(std::size_t size) {
  return static_cast<DWORD>(std::min(size, largest_call));
}

OVERLAPPED at_offset(std::uintmax_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

// Windows takes a path past MAX_PATH everywhere only in its \\?\ form, which must be absolute,
// with no . or .. and no forward slash in it: GetFullPathNameW makes it so.
std::wstring native_path(const std::string& name) {
  const std::wstring path = wide_from_utf8(name);
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  full.resize(GetFullPathNameW(path.c_str(), size, full.data(), nullptr));
  // A folder's path must leave room for a name of 8.3 in it, hence the 12.
  if (full.size() < MAX_PATH - 12 || full.rfind(L"\\\\?\\", 0) == 0 ||
      full.rfind(L"\\\\.\\", 0) == 0) {
    return path;
  }
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The 128-bit file id, which is unique on ReFS where the 64-bit index is not. Windows 8 and later
// have it; the call is looked up when the program starts, so that older ones still run it.
bool file_id(HANDLE handle, FileIdentity& identity) {
  using InfoCall = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
  static const auto call = reinterpret_cast<InfoCall>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFileInformationByHandleEx")));
  struct {
    ULONGLONG volume;
    std::uint64_t id[2];
  } found{};
  constexpr auto file_id_info = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);
  if (call == nullptr || !call(handle, file_id_info, &found, sizeof found)) return false;
  identity = {found.volume, found.id[0], found.id[1]};
  return true;
}

}  // namespace

struct NativeFile {
  static std::optional<File> open(const std::string& name, DWORD access, DWORD sharing,
                                  DWORD disposition, SystemError& error) {
    if (File::refused(name, error)) return std::nullopt;
    const HANDLE handle = CreateFileW(native_path(name).c_str(), access, sharing, nullptr,
                                      disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      error = last_error();
      return std::nullopt;
    }
    File file(reinterpret_cast<std::intptr_t>(handle), true);
    file.readable_ = (access & GENERIC_READ) != 0;
    return file;
  }

  static File standard(DWORD which) {
    return File(reinterpret_cast<std::intptr_t>(GetStdHandle(which)), false);
  }
};

// Other programs may read and write the first file meanwhile, but not delete or rename it.
std::optional<File> File::open_for_append(const std::string& name, SystemError& error) {
  constexpr DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
  auto file = NativeFile::open(name, GENERIC_READ | GENERIC_WRITE, sharing, OPEN_ALWAYS, error);
  // A file that may be written but not read is still appended to.
  if (!file && error == ERROR_ACCESS_DENIED) {
    file = NativeFile::open(name, GENERIC_WRITE, sharing, OPEN_ALWAYS, error);
  }
  if (file) file->state_.appending = true;
  return file;
}

std::optional<File> File::open_for_reading(const std::string& name, SystemError& error) {
  return NativeFile::open(name, GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                          error);
}

std::optional<File> File::open_for_cut(const std::string& name, SystemError& error) {
  return NativeFile::open(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          OPEN_EXISTING, error);
}

File File::standard_input() {
  return NativeFile::standard(STD_INPUT_HANDLE);
}

File File::standard_output() {
  return NativeFile::standard(STD_OUTPUT_HANDLE);
}

File File::standard_error() {
  return NativeFile::standard(STD_ERROR_HANDLE);
}

Transfer File::read(char* data, std::size_t size, const Stop* stop) {
  const HANDLE handle = handle_of(native_);
  if (stop != nullptr && is_console_input(handle)) {
    if (state_.typed_as_utf8) return read_typed(handle, data, size, *stop, state_);
    return read_typed_bytes(handle, data, call_size(size), *stop, state_);
  }
  if (stop != nullptr && !wait_for_input(handle, *stop)) return {.stopped = true};
  DWORD got = 0;
  if (ReadFile(handle, data, call_size(size), &got, nullptr)) return {.bytes = got};
  const DWORD error = GetLastError();
  // A pipe whose writer has gone has simply ended.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {};
  return {.error = error != 0 ? error : static_cast<SystemError>(ERROR_GEN_FAILURE)};
}

// Windows sends a file inside the system only to a socket.
std::optional<Transfer> File::send_at(File&, std::size_t, std::uintmax_t) {
  return std::nullopt;
}

Transfer File::read_at(char* data, std::size_t size, std::uintmax_t offset) {
  OVERLAPPED where = at_offset(offset);
  DWORD got = 0;
  if (ReadFile(handle_of(native_), data, call_size(size), &got, &where)) return {.bytes = got};
  const DWORD error = GetLastError();
  if (error == ERROR_HANDLE_EOF) return {};
  return {.error = error != 0 ? error : static_cast<SystemError>(ERROR_GEN_FAILURE)};
}

namespace {

// One for the process: what a block held back waits there for the next.
ConsoleText console_text;

}  // namespace

bool File::end_text(SystemError& error) {
  return state_.console != 1 || console_text.end(handle_of(native_), error);
}

bool File::writes_characters() const {
  DWORD mode = 0;
  return GetConsoleMode(handle_of(native_), &mode) != 0;
}

void File::write_text_as(TextReading reading) {
  if (writes_characters()) console_text.take_as(reading);
}

Transfer File::write(const char* data, std::size_t size, const Stop*) {
  if (state_.console < 0) {
    DWORD mode = 0;
    state_.console = GetConsoleMode(handle_of(native_), &mode) ? 1 : 0;
  }
  if (state_.console == 1) {
    SystemError error = 0;
    if (console_text.write(handle_of(native_), data, size, error)) return {.bytes = size};
    return {.error = error};
  }
  Transfer done;
  while (done.bytes < size) {
    // Both offsets all ones: the write lands at the end, wherever the file ends by then.
    OVERLAPPED at_end = at_offset(~std::uintmax_t{0});
    DWORD put = 0;
    if (!WriteFile(handle_of(native_), data + done.bytes, call_size(size - done.bytes), &put,
                   state_.appending ? &at_end : nullptr)) {
      done.bytes += put;
      done.error = last_error();
      return done;
    }
    if (put == 0) {
      done.error = ERROR_WRITE_FAULT;
      return done;
    }
    done.bytes += put;
  }
  return done;
}

// A console's input.
// Three questions that POSIX tells apart come to one on Windows: the console's input is the only
// stream that a name (CON, CONIN$) opens again as standard input's own, the only one a person
// types at, and the only one that hands over characters.
bool File::is_standard_input_stream(const FileInfo&) const {
  return is_console_input(handle_of(native_));
}

bool File::is_terminal() const {
  return is_console_input(handle_of(native_));
}

bool File::reads_typed_characters() const {
  return is_console_input(handle_of(native_));
}

void File::read_typed_as_utf8() {
  state_.typed_as_utf8 = reads_typed_characters();
}

std::optional<FileInfo> File::info(SystemError& error) const {
  const HANDLE handle = handle_of(native_);
  FileInfo info;
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_DISK) {
    // A pipe, a console or a device: no file index, and no other handle leads to the same one.
    info.identity = {~std::uint64_t{0}, static_cast<std::uint64_t>(native_)};
    // NUL is the character device that is neither a console nor a serial port.
    DWORD mode = 0;
    DCB port{};
    port.DCBlength = sizeof port;
    info.null_device =
        type == FILE_TYPE_CHAR && !GetConsoleMode(handle, &mode) && !GetCommState(handle, &port);
    return info;
  }
  BY_HANDLE_FILE_INFORMATION found{};
  if (!GetFileInformationByHandle(handle, &found)) {
    error = last_error();
    return std::nullopt;
  }
  if (!file_id(handle, info.identity)) {
    info.identity = {found.dwVolumeSerialNumber,
                     (std::uint64_t{found.nFileIndexHigh} << 32) | found.nFileIndexLow};
  }
  info.size = (std::uintmax_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
  // The change time follows the data and the metadata alike. FAT keeps none, and tells it as 0:
  // there the last write time stands in, which FAT keeps to two seconds. A change time with no
  // fraction of a second comes from a file system that keeps whole seconds, such as a Unix one
  // that keeps no more, under Wine. Elsewhere the system's clock ticks every 15.6 ms unless a
  // program asks for finer.
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    constexpr std::int64_t second = 10'000'000;
    info.written = static_cast<std::int64_t>(basic.LastWriteTime.QuadPart);
    info.changed = static_cast<std::int64_t>(basic.ChangeTime.QuadPart);
    if (info.changed == 0) info.changed = info.written;
    info.changed_tick = info.changed % second == 0 ? 2 * second : second / 50;
  }
  info.regular = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return info;
}

std::optional<std::uintmax_t> File::read_position() const {
  const HANDLE handle = handle_of(native_);
  if (GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
  LARGE_INTEGER at{}, none{};
  if (!SetFilePointerEx(handle, none, &at, FILE_CURRENT)) return std::nullopt;
  return static_cast<std::uintmax_t>(at.QuadPart);
}

std::optional<std::uintmax_t> File::write_position() const {
  const HANDLE handle = handle_of(native_);
  if (GetFileType(handle) != FILE_TYPE_DISK) return std::nullopt;
  LARGE_INTEGER at{}, none{};
  if (state_.appending) {
    if (!GetFileSizeEx(handle, &at)) return std::nullopt;
  } else if (!SetFilePointerEx(handle, none, &at, FILE_CURRENT)) {
    return std::nullopt;
  }
  return static_cast<std::uintmax_t>(at.QuadPart);
}

// The handle tells its type and its position itself: `now` spares no call here.
std::optional<std::uintmax_t> File::write_position(const FileInfo&) const {
  return write_position();
}

bool File::cut_to(std::uintmax_t size, SystemError& error) {
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  const HANDLE handle = handle_of(native_);
  if (SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) && SetEndOfFile(handle)) return true;
  error = last_error();
  return false;
}

// One byte far past any real end: runs of this program exclude each other, and readers and
// writers that take no lock are never held up by it.
File::LockTry File::try_lock(SystemError& error) {
  OVERLAPPED where = at_offset((std::uintmax_t{1} << 62) - 1);
  if (LockFileEx(handle_of(native_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                 &where)) {
    return LockTry::locked;
  }
  const DWORD failure = GetLastError();
  if (failure == ERROR_LOCK_VIOLATION || failure == ERROR_IO_PENDING) return LockTry::busy;
  // Some file systems and devices have no locks; the append goes ahead without one there.
  if (failure == ERROR_NOT_SUPPORTED || failure == ERROR_INVALID_FUNCTION ||
      failure == ERROR_INVALID_PARAMETER || failure == ERROR_INVALID_HANDLE) {
    return LockTry::locked;
  }
  error = failure;
  return LockTry::failed;
}

bool File::lock(SystemError& error) {
  for (;;) {
    switch (try_lock(error)) {
      case LockTry::locked:
        return true;
      case LockTry::failed:
        return false;
      case LockTry::busy:
        Sleep(20);
    }
  }
}

std::optional<File> File::duplicate() const {
  HANDLE copy = nullptr;
  const HANDLE process = GetCurrentProcess();
  if (!DuplicateHandle(process, handle_of(native_), process, &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return std::nullopt;
  }
  File file(reinterpret_cast<std::intptr_t>(copy), true);
  file.readable_ = readable_;
  return file;
}

bool File::close_native(Native native, SystemError& error) {
  if (CloseHandle(handle_of(native))) return true;
  error = last_error();
  return false;
}

}  // namespace adauga
