#pragma once

// Standard output as the run writes it: every byte counted, the first failure said.

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/messages.hpp"
#include "base/byte_stream.hpp"
#include "sys/file.hpp"

namespace adauga {

// Standard output, which reports its first failure and stays quiet about later ones, though
// each later write still fails with it. It keeps no buffer: every write reaches the system at
// once, so nothing is left to flush at the end.
class StandardOutput : public ByteSink {
 public:
  explicit StandardOutput(Diagnostics& diagnostics) : diagnostics_(&diagnostics) {}

  void show(std::string_view text);
  Transfer write(const char* data, std::size_t size, const Stop* stop) override;
  // Up to `size` bytes of `source` from `offset`, sent as they are inside the system; nothing
  // where the system cannot. For the null device, which takes everything, so that a failure is
  // the read of `source`, for its owner to say.
  std::optional<Transfer> send(File& source, std::size_t size, std::uintmax_t offset);
  // The display is over: what the console's text held back goes out too.
  void end();
  // How many bytes this run has put on standard output, counted exactly.
  std::uintmax_t written() const { return written_; }
  bool failed() const { return error_ != 0; }
  std::optional<std::uintmax_t> write_position() const { return file_.write_position(); }
  std::optional<std::uintmax_t> write_position(const FileInfo& now) const {
    return file_.write_position(now);
  }
  std::optional<FileInfo> info(SystemError& error) const { return file_.info(error); }
  // The descriptor itself, for the questions that only the display asks of it.
  const File& file() const { return file_; }
  File& file() { return file_; }
  // What has been written so far and whether it failed, so that a display that is withdrawn
  // takes back with it what went wrong while it was shown.
  struct Mark {
    std::uintmax_t written = 0;
    SystemError error = 0;
  };
  Mark mark() const { return {written_, error_}; }
  void back_to(const Mark& mark) {
    written_ = mark.written;
    error_ = mark.error;
  }
  // Where its failure is reported from now on.
  void report_to(Diagnostics& diagnostics) { diagnostics_ = &diagnostics; }

 private:
  Diagnostics* diagnostics_;
  File file_ = File::standard_output();
  SystemError error_ = 0;
  std::uintmax_t written_ = 0;
};

}  // namespace adauga
