#pragma once

#include <streambuf>
#include <string>
#include <string_view>

namespace adauga {

// Makes the standard streams byte-exact and turns a closed pipe on standard output into a write
// error that can be reported, rather than a silent death.
void prepare_console();

// Reads one name: blanks are skipped, the name runs up to the next blank or the end of input.
bool read_name(std::string& name);

// The system's text for an errno value.
std::string reason(int error);

// Error lines on standard error; any one of them makes the exit status 1.
class Diagnostics {
 public:
  void error(std::string_view line);
  bool any() const { return any_; }

 private:
  bool any_ = false;
};

// Standard output, which reports its first failure and stays quiet about later ones.
class StandardOutput {
 public:
  explicit StandardOutput(Diagnostics& diagnostics) : diagnostics_(diagnostics) {}

  // Writes text and puts it on the console before the program waits for input.
  void show(std::string_view text);
  std::streambuf& buffer();
  void fail(int error);
  bool failed() const { return failed_; }
  // Pushes out whatever is still buffered.
  void flush();

 private:
  Diagnostics& diagnostics_;
  bool failed_ = false;
};

}  // namespace adauga
