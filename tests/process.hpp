#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "test_text.hpp"

namespace adauga::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

enum class StandardOutputKind {
  file,
  file_of_the_folder,           // Launch::output_path, opened for appending, as by >>
  file_of_the_folder_in_place,  // Launch::output_path, written from output_offset, as by 1<>
  file_of_the_folder_new,       // Launch::output_path, emptied and written only, as by >
  full_device,
  closed_pipe,
  // Only the length and both ends of standard output are kept, for outputs larger than memory.
  summary,
  // A pipe, all of whose bytes are kept.
  pipe,
  // Standard input, output and error are one pseudo-terminal, as at a console. Each line of the
  // input is typed there once the screen has shown `prompt` once more, a line of one control key
  // (Ctrl-C) as that key alone, with no Enter, and one that ends in a carriage return as it is;
  // the screen's text, with control sequences taken out, is the output.
  terminal,
};

struct Launch {
  SharedText input;                      // all of standard input
  std::vector<std::string> command;      // what is started, in place of program_command()
  std::vector<std::string> arguments;    // given after the program's command
  std::vector<std::string> environment;  // NAME=VALUE, in place of the test's own NAME
  StandardOutputKind output = StandardOutputKind::file;
  bool unprivileged = false;                     // run as the user nobody
  std::optional<unsigned long> file_size_limit;  // RLIMIT_FSIZE, with SIGXFSZ ignored
  bool file_size_signal = false;                 // leave SIGXFSZ at its default, as a shell does
  std::optional<unsigned long> process_limit;    // RLIMIT_NPROC, for an unprivileged run
  std::optional<unsigned long> address_space_limit;  // RLIMIT_AS
  std::optional<unsigned long> descriptor_limit;     // RLIMIT_NOFILE
  std::vector<int> closed_streams = {};   // standard streams the program starts without, as by 2>&-
  std::vector<int> ignored_signals = {};  // ignored when the program starts, as nohup leaves them
  std::string prompt;  // what a terminal shows before each typed line; texts apart by |
  // With a terminal: whether the screen shows all that the run has to show, for a console may
  // still be drawing it after the program has ended. Waited for, with a generous deadline.
  std::function<bool(const std::string&)> screen_complete = {};
  bool input_through_pipe = false;  // standard input is a pipe that `input` is written to
  // With a terminal: called with a line's index before it is typed, and may wait there.
  std::function<void(std::size_t)> before_typing = {};
  // With a terminal: standard input is `input` from a file, as `adauga < lista.txt` at a console,
  // and nothing is typed.
  bool input_redirected = false;
  bool err_as_written = false;    // standard error's bytes exactly, CRLF and all
  bool errors_to_output = false;  // standard error is standard output's own open, as by 2>&1
  // With a pipe, waited for before the input is written: lets runs start at one moment.
  std::function<void()> before_input = {};
  std::string input_path;   // standard input is this file or device instead
  std::string output_path;  // standard output is this file of the folder, opened for appending
  long output_offset = 0;   // where in it an output written in place starts
  // Called with the program's process id as soon as it has started, from the thread that ran
  // run_program.
  std::function<void(pid_t)> started = {};
  // With a summary: standard output's reader takes this many bytes, then closes its end.
  std::optional<std::size_t> output_read_limit = {};
  // With a pipe and a read limit: input up to here, and the rest only once standard output's
  // reader has closed its end, so that what the program writes after that fails for certain.
  std::optional<std::size_t> input_paused_at = {};
  // With a summary: standard output's reader stops once it has this many bytes, calls
  // `while_output_paused` and then reads on, so that the program waits in its display meanwhile.
  std::optional<std::size_t> output_paused_at = {};
  std::function<void()> while_output_paused = {};
  // Standard error alone is a pseudo-terminal, the run's own, as with `adauga > out` at a console;
  // its screen, as a terminal draws it, is Finished::err.
  bool error_at_terminal = false;
  bool terminal_not_own = false;  // the terminal is not the run's own: it is in no foreground there
  unsigned short terminal_columns = 300;
  // With a terminal: called with the cursor's line each time a drawing changes it; what it
  // returns is typed there, a control key as that key alone.
  std::function<std::string(const std::string&)> cursor_line_changed = {};
  std::string typed_first;  // with a terminal: typed there as soon as the program has started
  // With a terminal: Enter's carriage return becomes a line feed, as a terminal's default modes
  // make it (ICRNL), in place of ending the line as itself.
  bool enter_as_line_feed = false;
  std::vector<std::string> unset_environment = {};  // names left out of the program's environment
};

struct Finished {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  int signal = 0;   // the signal that ended it, as a shell's wait tells; 0 where it exited
  std::string out;  // with a summary, only the first summary_bytes of it
  std::string err;  // with the Windows build's CRLF line ends as LF, unless err_as_written
  std::uintmax_t out_size = 0;
  std::string out_tail;  // the last summary_bytes, with a summary
  // With a terminal: the cursor's line, in order, each time it changed: before each carriage
  // return, and after each piece of output.
  std::vector<std::string> cursor_lines;
};

constexpr std::size_t summary_bytes = 4096;

// The command that starts the program: ADAUGA_COMMAND from the environment split at spaces
// (such as "wine /path/adauga.exe"), or else the program that this build made.
std::vector<std::string> program_command();
bool custom_command();

// Runs the program with `folder` as its working folder.
Finished run_program(const std::filesystem::path& folder, const Launch& launch);

// Whether run_program can run a case as a user without root rights.
bool can_run_unprivileged();

// Whether strace is on this machine, for the cases that count, fail, delay or interrupt a run's
// calls with it.
bool have_strace();

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

}  // namespace adauga::testing
