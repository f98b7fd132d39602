#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "byte_stream.hpp"
#include "file.hpp"

namespace adauga {

enum class NameRead { read, missing, too_long, failed };

// Reads one name from standard input: blanks are skipped, and the name runs up to the next blank
// or the end of input. Not a byte past the blank that ends it is taken, so that what follows is
// still there for a second file that is standard input. A name longer than any path the system
// takes is given up on as soon as that length is passed. A failed read of standard input is
// no end of the name: it is `failed`, with the system's `error`.
NameRead read_name(std::string& name, SystemError& error);

// A name as the messages show it: in double quotes, with a NUL byte as \0.
std::string quoted(const std::string& name);

// Error lines on standard error; any one of them makes the exit status 1.
class Diagnostics {
 public:
  enum Mode { at_once, held };
  explicit Diagnostics(Mode mode = at_once) : mode_(mode) {}

  void error(std::string_view line);
  bool any() const { return any_; }
  // Says the lines held so far through `later`, so that a part of the run that went on beside
  // another reports after it, as it would have done after it.
  void pass_on(Diagnostics& later);

 private:
  Mode mode_;
  bool any_ = false;
  std::vector<std::string> lines_;
};

// Writes one whole line to standard error, as the console shows text where it is one.
void write_error_line(const std::string& line);

// Standard output, which reports its first failure and stays quiet about later ones. It keeps
// no buffer: every write reaches the system at once, so nothing is left to flush at the end.
class StandardOutput : public ByteSink {
 public:
  explicit StandardOutput(Diagnostics& diagnostics) : diagnostics_(&diagnostics) {}

  void show(std::string_view text);
  Transfer write(const char* data, std::size_t size, const Stop* stop) override;
  // As File::send_from: bytes known to hold no blank, for as far as the system can send them.
  std::uintmax_t send_from(File& source, std::uintmax_t offset, std::uintmax_t size) {
    return failed_ ? 0 : file_.send_from(source, offset, size);
  }
  bool failed() const { return failed_; }
  std::optional<std::uintmax_t> write_position() const { return file_.write_position(); }
  void widen_pipe() { file_.widen_pipe(); }
  std::optional<FileInfo> info(SystemError& error) const { return file_.info(error); }
  // Where its failure is reported from now on.
  void report_to(Diagnostics& diagnostics) { diagnostics_ = &diagnostics; }

 private:
  Diagnostics* diagnostics_;
  File file_ = File::standard_output();
  bool failed_ = false;
};

}  // namespace adauga
