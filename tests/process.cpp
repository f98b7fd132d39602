#include "process.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace adauga::testing {

namespace {

constexpr uid_t nobody = 65534;

[[noreturn]] void fail_system(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// In the child, between fork and exec: only async-signal-safe calls, and _exit on failure.
[[noreturn]] void start_child(const std::filesystem::path& folder, const Launch& launch, int input,
                              int output, int error, char* const* argv, char* const* environment) {
  if (dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 ||
      dup2(error, STDERR_FILENO) < 0)
    _exit(126);
  // The terminal becomes the program's own, as a console is to a program started at it.
  const bool at_terminal =
      launch.output == StandardOutputKind::terminal || launch.error_at_terminal;
  if (at_terminal && !launch.terminal_not_own &&
      (setsid() < 0 || ioctl(STDERR_FILENO, TIOCSCTTY, 0) != 0))
    _exit(126);
  // A run ended by SIGQUIT leaves no core file among the case's files.
  const rlimit no_core{0, 0};
  if (setrlimit(RLIMIT_CORE, &no_core) != 0) _exit(126);
  if (launch.file_size_limit) {
    std::signal(SIGXFSZ, launch.file_size_signal ? SIG_DFL : SIG_IGN);
    const rlimit limit{*launch.file_size_limit, *launch.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  if (launch.unprivileged && geteuid() == 0 &&
      (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
    _exit(126);
  if (launch.process_limit) {
    const rlimit limit{*launch.process_limit, *launch.process_limit};
    if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(126);
  }
  if (launch.address_space_limit) {
    const rlimit limit{*launch.address_space_limit, *launch.address_space_limit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
  }
  for (const int number : launch.ignored_signals) std::signal(number, SIG_IGN);
  if (launch.descriptor_limit) {
    const rlimit limit{*launch.descriptor_limit, *launch.descriptor_limit};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
  }
  for (const int stream : launch.closed_streams) close(stream);
  if (chdir(folder.c_str()) != 0) _exit(126);
  execvpe(argv[0], argv, environment);
  _exit(127);
}

}  // namespace

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "adauga-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) fail_system("mkdtemp");
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> program_command() {
  const char* custom = std::getenv("ADAUGA_COMMAND");
  if (custom == nullptr || *custom == '\0') return {ADAUGA_PROGRAM};
  std::vector<std::string> words;
  std::istringstream split(custom);
  for (std::string word; split >> word;) words.push_back(word);
  return words;
}

bool custom_command() {
  const char* custom = std::getenv("ADAUGA_COMMAND");
  return custom != nullptr && *custom != '\0';
}

bool can_run_unprivileged() {
  return geteuid() != 0 || !custom_command();
}

bool have_strace() {
  static const bool found = std::system("strace -V > /dev/null 2>&1") == 0;
  return found;
}

namespace {

// The program as the user nobody can start it: the build folder may sit in a private folder,
// such as root's home, so a copy goes to a folder of its own that everybody may enter.
const std::string& reachable_program() {
  static const std::string path = [] {
    static TemporaryFolder folder;
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all |
                                                    std::filesystem::perms::group_read |
                                                    std::filesystem::perms::group_exec |
                                                    std::filesystem::perms::others_read |
                                                    std::filesystem::perms::others_exec);
    const auto copy = folder.path() / "adauga";
    std::filesystem::copy_file(ADAUGA_PROGRAM, copy);
    return copy.string();
  }();
  return path;
}

}  // namespace

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

namespace {

// What a terminal was sent, two ways: as a text, with cursor moves to the right as the blanks
// they skip and every other control sequence taken out; and as the screen draws it, with carriage
// return, line feed, backspace, clear to the end of the line or of the screen, and cursor moves.
// Each letter takes one cell.
class Screen {
 public:
  void add(const char* data, std::size_t size) {
    pending_.append(data, size);
    std::size_t at = 0;
    while (at < pending_.size()) {
      const char c = pending_[at];
      if (c == '\x1b') {
        const std::size_t used = sequence(at);
        if (used == 0) break;
        at += used;
        continue;
      }
      text_.push_back(c);
      if (c == '\r') {
        // A line drawn over in place begins with a carriage return: what it replaces is kept.
        note_change();
        column_ = 0;
      } else if (c == '\n') {
        ++row_;
      } else if (c == '\b') {
        column_ -= column_ > 0 ? 1 : 0;
      } else if (static_cast<unsigned char>(c) >= ' ') {
        std::string& line = row();
        if (line.size() <= column_) line.resize(column_ + 1, ' ');
        line[column_++] = c;
      }
      ++at;
    }
    pending_.erase(0, at);
    note_change();
  }

  const std::string& text() const { return text_; }

  // Each line up to the cursor's with its line end, then the cursor's own where it holds anything.
  std::string drawn() const {
    std::string all;
    for (std::size_t at = 0; at < rows_.size() && at < row_; ++at) all += trimmed(rows_[at]) + '\n';
    if (row_ < rows_.size()) all += trimmed(rows_[row_]);
    return all;
  }

  const std::vector<std::string>& changes() const { return changes_; }

 private:
  static std::string trimmed(std::string line) {
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
  }

  void note_change() {
    const std::string now = trimmed(row());
    if (changes_.empty() || changes_.back() != now) changes_.push_back(now);
  }

  std::string& row() {
    if (rows_.size() <= row_) rows_.resize(row_ + 1);
    return rows_[row_];
  }

  // Applies the sequence at `at`; returns its length, or 0 while it is incomplete.
  std::size_t sequence(std::size_t at) {
    if (at + 1 >= pending_.size()) return 0;
    const char kind = pending_[at + 1];
    if (kind == ']') {
      const std::size_t bell = pending_.find('\a', at);
      return bell == std::string::npos ? 0 : bell + 1 - at;
    }
    if (kind == '7' || kind == '8') {
      if (kind == '7') saved_ = {row_, column_};
      if (kind == '8') std::tie(row_, column_) = saved_;
      return 2;
    }
    if (kind != '[') return 2;
    std::size_t end = at + 2;
    while (end < pending_.size() && (pending_[end] < 0x40 || pending_[end] > 0x7e)) ++end;
    if (end == pending_.size()) return 0;
    const std::string parameters = pending_.substr(at + 2, end - at - 2);
    if (parameters.empty() || parameters[0] != '?') apply(pending_[end], parameters);
    return end + 1 - at;
  }

  void apply(char command, const std::string& parameters) {
    std::vector<std::size_t> numbers;
    std::stringstream list(parameters);
    for (std::string number; std::getline(list, number, ';');) {
      numbers.push_back(number.empty() ? 0 : std::stoul(number));
    }
    const auto number = [&](std::size_t index, std::size_t otherwise) {
      return index < numbers.size() && numbers[index] != 0 ? numbers[index] : otherwise;
    };
    const std::size_t count = number(0, 1);
    switch (command) {
      case 'A':
        row_ -= std::min(row_, count);
        break;
      case 'B':
        row_ += count;
        break;
      case 'C':
        column_ += count;
        text_.append(count, ' ');
        break;
      case 'D':
        column_ -= std::min(column_, count);
        break;
      case 'G':
        column_ = count - 1;
        break;
      case 'H':
      case 'f':
        row_ = count - 1;
        column_ = number(1, 1) - 1;
        break;
      case 'K':
        clear_line(numbers.empty() ? 0 : numbers[0]);
        break;
      case 'J':
        if (!numbers.empty() && numbers[0] == 2) {
          rows_.clear();
        } else {
          clear_line(0);
          if (rows_.size() > row_ + 1) rows_.resize(row_ + 1);
        }
        break;
      default:
        break;
    }
  }

  void clear_line(std::size_t which) {
    std::string& line = row();
    if (which == 0) {
      if (line.size() > column_) line.resize(column_);
    } else if (which == 1) {
      line.replace(0, std::min(line.size(), column_ + 1),
                   std::string(std::min(line.size(), column_ + 1), ' '));
    } else {
      line.clear();
    }
  }

  std::string pending_;
  std::string text_;
  std::vector<std::string> rows_;
  std::size_t row_ = 0, column_ = 0;
  std::pair<std::size_t, std::size_t> saved_;
  std::vector<std::string> changes_;
};

// What the program writes to a pipe or a terminal, taken in as it comes.
class OutputReader {
  static constexpr std::size_t no_read_limit = std::numeric_limits<std::size_t>::max();

 public:
  OutputReader(const Launch& launch, int fd, std::atomic<bool>& closed)
      : launch_(launch), fd_(fd), closed_(closed) {
    if (launch.input_redirected) return;
    std::size_t at = 0;
    for (std::size_t end; (end = launch.input.str().find('\n', at)) != std::string::npos;
         at = end + 1) {
      lines_.push_back(launch.input.str().substr(at, end - at));
    }
  }

  bool open() const { return fd_ >= 0; }

  // Waits a little for output and takes in what came; returns whether anything did.
  bool pump() {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, 10) <= 0) return false;
    const std::size_t limit = launch_.output_paused_at && !paused_
                                  ? *launch_.output_paused_at
                                  : launch_.output_read_limit.value_or(no_read_limit);
    const ssize_t got =
        read(fd_, block_.data(), std::min<std::uintmax_t>(block_.size(), limit - size_));
    if (got <= 0) {  // the end, or EIO once a terminal has no one left on its other side
      if (got == 0 || errno != EINTR) finish();
      return false;
    }
    take(block_.data(), static_cast<std::size_t>(got));
    if (launch_.output_paused_at && !paused_ && size_ == *launch_.output_paused_at) {
      paused_ = true;
      if (launch_.while_output_paused) launch_.while_output_paused();
      return true;
    }
    if (size_ == limit) finish();
    return true;
  }

  void finish() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    closed_ = true;
  }

  const std::string& screen() const { return screen_.text(); }

  void fill(Finished& finished) const {
    finished.cursor_lines = screen_.changes();
    if (launch_.error_at_terminal) {
      finished.err = screen_.drawn();
      return;
    }
    finished.out = launch_.output == StandardOutputKind::terminal ? screen_.text() : head_;
    finished.out_size = size_;
    finished.out_tail = tail_;
  }

 private:
  void take(const char* data, std::size_t size) {
    size_ += size;
    if (launch_.output == StandardOutputKind::terminal || launch_.error_at_terminal) {
      const std::size_t changes = screen_.changes().size();
      screen_.add(data, size);
      if (launch_.cursor_line_changed && screen_.changes().size() != changes) {
        const std::string keys = launch_.cursor_line_changed(screen_.changes().back());
        if (!keys.empty() &&
            write(fd_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
          fail_system("type at the terminal");
        }
      }
      type_answers();
      return;
    }
    if (launch_.output == StandardOutputKind::pipe) {
      head_.append(data, size);
      return;
    }
    head_.append(data, std::min(size, summary_bytes - head_.size()));
    const std::size_t recent = std::min(size, summary_bytes);
    tail_.append(data + size - recent, recent);
    if (tail_.size() > summary_bytes) tail_.erase(0, tail_.size() - summary_bytes);
  }

  void type_answers() {
    if (lines_.empty() || launch_.prompt.empty()) return;
    std::size_t prompts = 0;
    std::size_t from = 0;
    for (std::size_t bar; from <= launch_.prompt.size(); from = bar + 1) {
      bar = std::min(launch_.prompt.find('|', from), launch_.prompt.size());
      const std::string prompt = launch_.prompt.substr(from, bar - from);
      for (std::size_t at = 0; (at = screen_.text().find(prompt, at)) != std::string::npos;
           at += prompt.size()) {
        ++prompts;
      }
    }
    for (; typed_ < std::min(prompts, lines_.size()); ++typed_) {
      if (launch_.before_typing) launch_.before_typing(typed_);
      const std::string& line = lines_[typed_];
      const bool one_control_key = line.size() == 1 && static_cast<unsigned char>(line[0]) < ' ';
      const std::string keys = one_control_key || line.ends_with('\r') ? line : line + '\r';
      if (write(fd_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {
        fail_system("type at the terminal");
      }
    }
  }

  const Launch& launch_;
  int fd_;
  std::atomic<bool>& closed_;
  std::vector<std::string> lines_;
  std::size_t typed_ = 0;
  bool paused_ = false;
  Screen screen_;
  std::string head_, tail_;
  std::uintmax_t size_ = 0;
  std::vector<char> block_ = std::vector<char>(1 << 20);
};

// A pseudo-terminal of a fixed size, wide enough that no line of a case wraps unless the case
// asks for fewer columns.
int open_terminal(int& other_side, unsigned short columns, bool enter_as_line_feed) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) fail_system("posix_openpt");
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) fail_system("ptsname");
  other_side = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (other_side < 0) fail_system("open the terminal");
  // Enter sends a carriage return. A program that reads the terminal a line at a time takes it as
  // the end of the line, and one that switches it to raw input, as Wine's console does, gets the
  // carriage return it expects, even for keys typed before the switch.
  termios modes{};
  if (tcgetattr(other_side, &modes) != 0) fail_system("tcgetattr");
  if (!enter_as_line_feed) {
    modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    modes.c_cc[VEOL] = '\r';
  }
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);  // echoed as itself, not as ^M
  if (tcsetattr(other_side, TCSANOW, &modes) != 0) fail_system("tcsetattr");
  const winsize size{50, columns, 0, 0};
  if (ioctl(master, TIOCSWINSZ, &size) != 0) fail_system("set the terminal's size");
  return master;
}

}  // namespace

Finished run_program(const std::filesystem::path& folder, const Launch& launch) {
  // Input that the program leaves unread must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  // The standard streams live beside the working folder, so that they are not among its files.
  TemporaryFolder streams;
  const auto in_path = streams.path() / "in";
  const auto out_path = streams.path() / "out";
  const auto err_path = streams.path() / "err";
  write_file(in_path, launch.input.str());

  std::vector<std::string> words = launch.command.empty() ? program_command() : launch.command;
  if (launch.unprivileged && !custom_command()) words = {reachable_program()};
  words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // The program's reasons come in the C library's own words, whatever the locale of the test run,
  // unless a case asks for another; and a terminal's characters are UTF-8, as the names typed at
  // it are, for a console reads them by the locale.
  std::vector<char*> environment;
  std::vector<std::string> replaced = launch.environment;
  for (const std::string fallback : {"LC_ALL=C.UTF-8", "LANGUAGE="}) {
    const bool given = std::any_of(replaced.begin(), replaced.end(), [&](const std::string& v) {
      return v.substr(0, v.find('=') + 1) == fallback.substr(0, fallback.find('=') + 1);
    });
    if (!given) replaced.push_back(fallback);
  }
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string_view own(*variable);
    const bool kept = std::none_of(replaced.begin(), replaced.end(), [&](const std::string& other) {
      return own.substr(0, own.find('=') + 1) == other.substr(0, other.find('=') + 1);
    });
    const bool unset =
        std::any_of(launch.unset_environment.begin(), launch.unset_environment.end(),
                    [&](const std::string& name) { return own.substr(0, own.find('=')) == name; });
    if (kept && !unset) environment.push_back(*variable);
  }
  for (std::string& variable : replaced) environment.push_back(variable.data());
  environment.push_back(nullptr);

  int input = -1;
  int input_writer = -1;  // the end of a pipe that the input goes into
  if (launch.input_through_pipe) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) fail_system("pipe");
    input = ends[0];
    input_writer = ends[1];
  } else {
    input = open(launch.input_path.empty() ? in_path.c_str() : launch.input_path.c_str(),
                 O_RDONLY | O_CLOEXEC);
  }
  int error = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int output = -1;
  int watched = -1;  // what the program writes, read here as it runs
  switch (launch.output) {
    case StandardOutputKind::file:
      output = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      break;
    case StandardOutputKind::file_of_the_folder:
      output = open((folder / launch.output_path).c_str(),
                    O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      break;
    case StandardOutputKind::file_of_the_folder_new:
      output = open((folder / launch.output_path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                    0644);
      break;
    case StandardOutputKind::file_of_the_folder_in_place:
      output = open((folder / launch.output_path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (output >= 0 && lseek(output, launch.output_offset, SEEK_SET) < 0) fail_system("lseek");
      break;
    case StandardOutputKind::full_device:
      output = open("/dev/full", O_WRONLY | O_CLOEXEC);
      break;
    case StandardOutputKind::closed_pipe:
    case StandardOutputKind::pipe:
    case StandardOutputKind::summary: {
      int ends[2];
      if (pipe2(ends, O_CLOEXEC) != 0) fail_system("pipe");
      watched = ends[0];
      output = ends[1];
      fcntl(watched, F_SETPIPE_SZ, 1 << 20);  // fewer, larger reads; the default size only slower
      if (launch.output == StandardOutputKind::closed_pipe) {
        close(watched);  // nobody will ever read what the program writes
        watched = -1;
      }
      break;
    }
    case StandardOutputKind::terminal:
      close(error);
      watched = open_terminal(output, launch.terminal_columns, launch.enter_as_line_feed);
      if (!launch.input_redirected) {
        close(input);
        input = dup(output);
      }
      error = dup(output);
      break;
  }
  if (launch.error_at_terminal) {
    close(error);
    watched = open_terminal(error, launch.terminal_columns, launch.enter_as_line_feed);
  }
  if (launch.errors_to_output) {
    close(error);
    error = dup(output);
  }
  if (input < 0 || output < 0 || error < 0) fail_system("open the standard streams");

  const pid_t child = fork();
  if (child < 0) fail_system("fork");
  if (child == 0)
    start_child(folder, launch, input, output, error, argv.data(), environment.data());
  close(input);
  close(output);
  close(error);
  if (launch.started) launch.started(child);
  if (!launch.typed_first.empty() &&
      write(watched, launch.typed_first.data(), launch.typed_first.size()) < 0) {
    fail_system("type at the terminal");
  }
  // Written from a thread of its own, so that a program that reads only part of it, or reads it
  // slowly, holds nothing up.
  std::thread feeder;
  std::atomic<bool> output_closed{false};
  if (input_writer >= 0) {
    feeder = std::thread([&launch, &output_closed, input_writer] {
      if (launch.before_input) launch.before_input();
      std::size_t at = 0;
      while (at < launch.input.str().size()) {
        if (launch.input_paused_at && at == *launch.input_paused_at) {
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
          while (!output_closed && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }
        const std::size_t end = launch.input_paused_at && at < *launch.input_paused_at
                                    ? *launch.input_paused_at
                                    : launch.input.str().size();
        const ssize_t put = write(input_writer, launch.input.str().data() + at, end - at);
        if (put <= 0 && errno != EINTR) break;
        if (put > 0) at += static_cast<std::size_t>(put);
      }
      close(input_writer);
    });
  }

  // A run that never ends (one reading its own output, say) is ended rather than left to fill
  // the disk.
  OutputReader reader(launch, watched, output_closed);
  int wait_status = 0;
  bool exited = false;
  auto quiet_since = std::chrono::steady_clock::now();
  const auto deadline = quiet_since + std::chrono::minutes(2);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (reader.open() && reader.pump()) quiet_since = now;
    if (!exited) {
      const pid_t done = waitpid(child, &wait_status, WNOHANG);
      if (done < 0 && errno != EINTR) fail_system("waitpid");
      exited = done == child;
      if (!exited && now > deadline) kill(child, SIGKILL);
    }
    // A program that has ended may still have output on its way: through a console that draws
    // it, which the case says when it is complete, or through a pipe that a helper it started
    // holds open, which goes quiet.
    if (exited && !reader.open()) break;
    if (exited && launch.screen_complete) {
      if (launch.screen_complete(reader.screen()) || now > deadline) break;
    } else if (exited && now - quiet_since > std::chrono::milliseconds(500)) {
      break;
    }
    if (!reader.open() && !exited) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  reader.finish();
  if (feeder.joinable()) feeder.join();
  Finished finished;
  finished.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  finished.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  reader.fill(finished);
  if (launch.output == StandardOutputKind::file) {
    finished.out = read_file(out_path);
    finished.out_size = finished.out.size();
  }
  if (launch.output != StandardOutputKind::terminal && !launch.error_at_terminal) {
    finished.err = read_file(err_path);
  }
  // The Windows build ends its redirected lines as Notepad wants them; the cases compare lines.
  if (custom_command() && !launch.err_as_written) {
    for (std::size_t at; (at = finished.err.find("\r\n")) != std::string::npos;) {
      finished.err.erase(at, 1);
    }
  }
  return finished;
}

}  // namespace adauga::testing
