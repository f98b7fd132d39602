#include <windows.h>

#include <algorithm>
#include <string>

#include "sys/file.hpp"
#include "sys/windows/text_encoding.hpp"

namespace adauga {

namespace {

HANDLE handle_of(std::intptr_t native) {
  return reinterpret_cast<HANDLE>(native);
}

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

// Waits until a pipe has bytes, or has lost its writer, or the stop is requested; false for a
// stop. Other kinds of file are read at once.
bool wait_for_input(HANDLE handle, const Stop& stop) {
  if (GetFileType(handle) != FILE_TYPE_PIPE) return !stop.requested();
  for (;;) {
    if (stop.requested()) return false;
    DWORD available = 0;
    if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0) {
      return true;  // the read then finds the end, or the bytes
    }
    WaitForSingleObject(handle_of(stop.wait_handle()), 5);
    if (WaitTicker* ticker = stop.ticker()) ticker->waiting();
  }
}

// Only a console's input handle reports its events.
bool is_console_input(HANDLE handle) {
  DWORD events = 0;
  return GetFileType(handle) == FILE_TYPE_CHAR && GetNumberOfConsoleInputEvents(handle, &events);
}

// A console's read waits for Enter, so a stop cancels it. Windows itself may end a read at
// Ctrl-C with no bytes, a moment before the handler runs; such an end waits a little for the
// stop before it is taken for the end of the input (Ctrl-Z).
Transfer read_console(HANDLE console, char* data, std::size_t size, const Stop& stop) {
  stop.console_read(reinterpret_cast<std::intptr_t>(console));
  DWORD got = 0;
  const bool read = !stop.requested() && ReadFile(console, data, call_size(size), &got, nullptr);
  const DWORD error = read ? 0 : GetLastError();
  stop.console_read(-1);
  if (read && got > 0) return {.bytes = got};
  if (read || error == ERROR_OPERATION_ABORTED) {
    WaitForSingleObject(handle_of(stop.wait_handle()), 250);
  }
  if (stop.requested()) return {.stopped = true};
  if (read) return {};
  return {.error = error != 0 ? error : static_cast<SystemError>(ERROR_GEN_FAILURE)};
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

std::string reason(SystemError error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error != 0 ? error : ERROR_GEN_FAILURE, 0, reinterpret_cast<wchar_t*>(&text), 0,
      nullptr);
  if (length == 0 || text == nullptr) return "eroarea " + std::to_string(error);
  std::wstring message(text, length);
  LocalFree(text);
  while (!message.empty() &&
         (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  return utf8_from_wide(message);
}

SystemError invalid_name_error() {
  return ERROR_INVALID_PARAMETER;
}

SystemError no_memory_error() {
  return ERROR_NOT_ENOUGH_MEMORY;
}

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
  return NativeFile::open(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                          error);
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
  if (stop != nullptr && is_console_input(handle)) return read_console(handle, data, size, *stop);
  if (stop != nullptr && !wait_for_input(handle, *stop)) return {.stopped = true};
  DWORD got = 0;
  if (ReadFile(handle, data, call_size(size), &got, nullptr)) return {.bytes = got};
  const DWORD error = GetLastError();
  // A pipe whose writer has gone has simply ended.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {};
  return {.error = error != 0 ? error : static_cast<SystemError>(ERROR_GEN_FAILURE)};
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

// Text for a console, which takes bytes in its own code page only: where the first block with a
// byte past ASCII is well-formed UTF-8, all that follows is taken for UTF-8 and written as
// characters, a sequence cut by a block's end carried to the next and a later ill-formed byte
// shown in the console's code page; otherwise the bytes go as they are, for a file that cmd wrote
// in the console's code page. One block decides, not each byte: text in 1250 such as "Îş" happens
// to be well-formed UTF-8 too. A lead byte that the bytes after it do not continue, as 1250's ă
// before a full stop, is ill-formed at once; only a sequence that the block's end truly cuts is
// held, and end() writes what is still held when the display is over.
class ConsoleText {
 public:
  // False, with `error`, where the console refuses the text.
  bool write(HANDLE console, const char* data, std::size_t size, SystemError& error) {
    std::string bytes = std::move(carry_);
    carry_.clear();
    bytes.append(data, size);
    // A console in UTF-8 takes the text as UTF-8 whatever it holds: written as bytes, a byte that
    // starts a sequence which never ends would wait there for good (so Wine's console does).
    if (mode_ == Mode::undecided && GetConsoleOutputCP() == CP_UTF8) mode_ = Mode::utf8;
    const std::size_t held = mode_ == Mode::undecided ? decide(bytes) : bytes.size();
    if (mode_ == Mode::bytes) return write_bytes(console, bytes.data(), bytes.size(), error);
    if (mode_ == Mode::undecided) {
      // Only ASCII yet, and perhaps a sequence that the next block finishes.
      carry_ = bytes.substr(held);
      return write_bytes(console, bytes.data(), held, error);
    }
    std::wstring text;
    std::size_t at = 0;
    while (at < bytes.size()) {
      const std::size_t length = sequence_length(bytes, at);
      if (length == 0) break;  // its end is still to come
      const std::string_view sequence(bytes.data() + at, length);
      const bool good = well_formed(sequence);
      text += good ? wide_from_utf8(sequence) : in_console_code_page(bytes[at]);
      at += good ? length : 1;
    }
    carry_ = bytes.substr(at);
    return write_text(console, text, error);
  }

  // What is still held goes out as it is: in the console's code page, as a display that never
  // chose UTF-8 shows every byte.
  bool end(HANDLE console, SystemError& error) {
    const std::string rest = std::move(carry_);
    carry_.clear();
    if (rest.empty()) return true;
    if (mode_ != Mode::utf8) return write_bytes(console, rest.data(), rest.size(), error);
    std::wstring text;
    for (const char byte : rest) text += in_console_code_page(byte);
    return write_text(console, text, error);
  }

 private:
  enum class Mode { undecided, utf8, bytes };

  // Decides from `block` where it holds a whole sequence past ASCII; returns where a sequence
  // that its end cuts begins, or its size.
  std::size_t decide(std::string_view block) {
    bool past_ascii = false;
    std::size_t at = 0;
    for (std::size_t length; at < block.size(); at += length) {
      length = sequence_length(block, at);
      if (length == 0) break;  // cut at the block's end: the next block tells
      if (!well_formed(block.substr(at, length))) {
        mode_ = Mode::bytes;
        return block.size();
      }
      past_ascii = past_ascii || length > 1;
    }
    if (past_ascii) mode_ = Mode::utf8;
    return at;
  }

  // How long the sequence at `at` is: 1 for ASCII, for a byte that starts none and for a lead
  // byte that the next bytes do not continue; 0 where the text ends before it does.
  static std::size_t sequence_length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    for (std::size_t next = 1; next < length; ++next) {
      if (at + next >= text.size()) return 0;
      if ((static_cast<unsigned char>(text[at + next]) & 0xC0) != 0x80) return 1;
    }
    return length;
  }

  static bool well_formed(std::string_view sequence) {
    return is_utf8(sequence) && (sequence.size() > 1 || (sequence[0] & 0x80) == 0);
  }

  static std::wstring in_console_code_page(char byte) {
    return wide_from_code_page(std::string_view(&byte, 1), GetConsoleOutputCP());
  }

  // Pieces of 8 KiB at most, which is what the console of Windows 7 takes at once.
  static bool write_text(HANDLE console, const std::wstring& text, SystemError& error) {
    for (std::size_t from = 0; from < text.size(); from += 4096) {
      const auto piece = static_cast<DWORD>(std::min<std::size_t>(4096, text.size() - from));
      DWORD written = 0;
      if (!WriteConsoleW(console, text.data() + from, piece, &written, nullptr)) {
        error = GetLastError();
        return false;
      }
    }
    return true;
  }

  static bool write_bytes(HANDLE console, const char* data, std::size_t size, SystemError& error) {
    for (std::size_t done = 0; done < size;) {
      DWORD put = 0;
      if (!WriteFile(console, data + done, call_size(size - done), &put, nullptr) || put == 0) {
        error = put == 0 && GetLastError() == 0 ? ERROR_WRITE_FAULT : GetLastError();
        return false;
      }
      done += put;
    }
    return true;
  }

  Mode mode_ = Mode::undecided;
  std::string carry_;
};

ConsoleText console_text;

}  // namespace

bool File::end_text(SystemError& error) {
  return state_.console != 1 || console_text.end(handle_of(native_), error);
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

// Windows has no such copy into a console, a pipe or a file: the plain copy does it all.
std::uintmax_t File::send_from(File&, std::uintmax_t, std::uintmax_t) {
  return 0;
}

// A console's input.
bool File::is_standard_input_stream() const {
  return is_console_input(handle_of(native_));
}

bool File::is_terminal() const {
  return is_console_input(handle_of(native_));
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
