#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/byte_stream.hpp"
#include "base/text_reading.hpp"
#include "native_state.hpp"
#include "sys/reason.hpp"

namespace adauga {

// Which file a descriptor leads to, whatever name, link or letter case led there.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::uint64_t index_high = 0;  // where the system numbers files with 128 bits, as ReFS does
  bool operator==(const FileIdentity&) const = default;
};

struct FileInfo {
  FileIdentity identity;
  std::uintmax_t size = 0;
  bool regular = false;
  bool null_device = false;  // what takes every write and gives nothing back
  // When the system last changed anything of it, its bytes, its length or its metadata (the
  // status change time on POSIX, ChangeTime on Windows), in the units of system_time()
  // (sys/clock.hpp). No program can set it back, but it moves only as finely as the file system's
  // clock ticks: a write in the same tick as a look leaves it as that look saw it. 0 where the
  // system does not tell.
  std::int64_t changed = 0;
  // The coarsest tick that `changed` may have on this file system, in the same units: once the
  // system's clock has passed `changed` by it, every later change moves `changed`.
  std::int64_t changed_tick = 0;
  // When its bytes or length were last written (the modification time, LastWriteTime), in the
  // same units. A change of status alone (a mode, a name, a link) leaves it; any program that
  // may write the file may set it, back too.
  std::int64_t written = 0;
};

// One open file of the system's own: a POSIX descriptor or a Windows handle. Reads and writes
// report exactly what they moved. Closed when destroyed.
class File : public ByteSource, public ByteSink {
 public:
  File() = default;
  ~File() override;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Each open refuses a name with a NUL byte in it, which would open the file named by the part
  // before the NUL, with invalid_name_error().
  //
  // Opens the name for appending, creating the file when it is missing; every write lands at
  // its end. For reading too where that is allowed, so that the same open can show the file.
  static std::optional<File> open_for_append(const std::string& name, SystemError& error);
  static std::optional<File> open_for_reading(const std::string& name, SystemError& error);
  // Opens a file that exists already for reading and writing where it stands, to read back what
  // a run wrote there and cut it back.
  static std::optional<File> open_for_cut(const std::string& name, SystemError& error);
  // The program's standard streams; they are not closed with the object.
  static File standard_input();
  static File standard_output();
  static File standard_error();

  bool readable() const { return readable_; }
  // Whether this, as `mine` saw it, is standard input's own pipe, FIFO or terminal (on Windows its
  // console input), opened again by a name such as /dev/stdin; a regular file is not.
  bool is_standard_input_stream(const FileInfo& mine) const;
  // Whether this is a terminal, or on Windows a console, that a person types at.
  bool is_terminal() const;
  // Whether this is a console that hands over what is typed as characters, not only as bytes in
  // a code page (Windows); and, where it is, reads them as UTF-8 from now on.
  bool reads_typed_characters() const;
  void read_typed_as_utf8();

  // A file that is not regular is waited on with `stop` too, so that a request ends the wait.
  Transfer read(char* data, std::size_t size, const Stop* stop) override;
  // The bytes at `offset`, for a file opened readable; the file position is not used.
  Transfer read_at(char* data, std::size_t size, std::uintmax_t offset);
  // A partial write is retried for the rest.
  Transfer write(const char* data, std::size_t size, const Stop* stop) override;
  // Sends up to `size` bytes of this file, from `offset`, to `destination` as they are, inside the
  // system (Linux's sendfile): each byte is still read, so a failed read still fails. Nothing
  // where the system has no such call for these two files, which the caller then copies itself.
  std::optional<Transfer> send_at(File& destination, std::size_t size, std::uintmax_t offset);
  // Writes what the last writes held back: at a Windows console, a letter whose last bytes never
  // came. False, with `error`, where that fails.
  bool end_text(SystemError& error);
  // Whether this is a console that is written characters, not bytes (Windows), so that how a
  // text reads decides what it shows.
  bool writes_characters() const;
  // How the text written to such a console reads from now on, as the first file's text was found
  // to read: as UTF-8, or as bytes in the console's code page. Where that text had nothing past
  // ASCII, the first block written that has something decides.
  void write_text_as(TextReading reading);

  std::optional<FileInfo> info(SystemError& error) const;
  // Where in a regular file the next write lands; nothing for anything else, or when the system
  // cannot tell. Only a hint for how to cut writes: another program may move it meanwhile.
  std::optional<std::uintmax_t> write_position() const;
  // The same, from `now`, a look at this file just taken.
  std::optional<std::uintmax_t> write_position(const FileInfo& now) const;
  // Where in a regular file the next read starts: 0 for one this program opened, further on for
  // a standard input that others have read from.
  std::optional<std::uintmax_t> read_position() const;
  // Cuts the file back to `size` bytes; the next write lands at the new end.
  bool cut_to(std::uintmax_t size, SystemError& error);
  // An exclusive lock that other runs of this program wait for; readers and writers that take
  // no lock are not held up. A file system without locks is not a failure. `try_lock` takes it
  // only if nobody holds it; `lock` waits for it, and is false, with `error`, when the wait fails.
  enum class LockTry { locked, busy, failed };
  LockTry try_lock(SystemError& error);
  bool lock(SystemError& error);
  // A copy of the handle that reads the same file, or nothing when it cannot be made.
  std::optional<File> duplicate() const;
  // Closes the file and says whether the system reported a failure then (some report a
  // failed write only when the file is closed).
  bool close(SystemError& error);

 private:
  // The platform's own code, which makes File objects from what the system hands out.
  friend struct NativeFile;
  friend struct NativeFileSystem;
  using Native = std::intptr_t;
  static constexpr Native closed = -1;
  File(Native native, bool owned) : native_(native), owned_(owned) {}
  static bool refused(const std::string& name, SystemError& error);
  static bool close_native(Native native, SystemError& error);
  Native native_ = closed;
  bool owned_ = true;
  bool readable_ = false;
  NativeState state_;  // what only the platform's own code keeps
};

// Reads a file from `offset` on, whatever the position of the handle it shares.
class FromOffset : public ByteSource {
 public:
  explicit FromOffset(File& file, std::uintmax_t offset = 0) : file_(file), offset_(offset) {}
  Transfer read(char* data, std::size_t size, const Stop*) override {
    const Transfer got = file_.read_at(data, size, offset_);
    offset_ += got.bytes;
    return got;
  }
  std::uintmax_t offset() const { return offset_; }

 private:
  File& file_;
  std::uintmax_t offset_;
};

}  // namespace adauga
