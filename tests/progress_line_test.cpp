// The line that shows how far a long append has come, at the terminal that standard error
// reaches: when it is drawn, what it says, and that the terminal holds afterwards exactly what it
// would have held without it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "process.hpp"

namespace adauga::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Words with blanks, `count` bytes of them.
std::string words(std::size_t count, std::size_t first = 0) {
  std::string text;
  for (std::size_t i = first; text.size() < count; ++i)
    text += "cuvant" + std::to_string(i) + " \n";
  text.resize(count);
  return text;
}

// A FIFO that a thread of the test feeds: `pieces` in turn, each after `pause`, and a silence of
// `silence` before the piece at `silent_at`. The test holds it open from the start, so that a
// reader that opens it without waiting for a writer, as Wine does, still finds one; and it gives
// up on a reader that takes nothing for a minute.
class SlowFifo {
 public:
  SlowFifo(const fs::path& path, std::vector<std::string> pieces, std::chrono::milliseconds pause,
           std::size_t silent_at = 0, std::chrono::milliseconds silence = 0ms) {
    if (mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo");
    fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("open the FIFO");
    feeder_ = std::thread([=, this] {
      for (std::size_t i = 0; i < pieces.size() && !abandoned_; ++i) {
        std::this_thread::sleep_for(pause);
        if (silent_at != 0 && i == silent_at) std::this_thread::sleep_for(silence);
        put(pieces[i]);
      }
      close(fd_);
    });
  }
  ~SlowFifo() {
    abandoned_ = true;
    feeder_.join();
  }

 private:
  void put(const std::string& piece) {
    const auto deadline = std::chrono::steady_clock::now() + 1min;
    for (std::size_t at = 0; at < piece.size() && !abandoned_;) {
      pollfd room{fd_, POLLOUT, 0};
      if (std::chrono::steady_clock::now() > deadline) abandoned_ = true;
      if (poll(&room, 1, 100) <= 0) continue;
      const ssize_t put = write(fd_, piece.data() + at, piece.size() - at);
      if (put > 0) at += static_cast<std::size_t>(put);
    }
  }

  int fd_ = -1;
  std::atomic<bool> abandoned_{false};
  std::thread feeder_;
};

// Twelve pieces of 16 KiB, one each 200 ms: about two and a half seconds in all.
std::vector<std::string> pieces(std::size_t count = 12, std::size_t size = 16 * 1024) {
  std::vector<std::string> all;
  for (std::size_t i = 0; i < count; ++i) all.push_back(words(size, i * size));
  return all;
}

std::string joined(const std::vector<std::string>& all) {
  std::string text;
  for (const auto& piece : all) text += piece;
  return text;
}

// The cursor's lines that were the progress line.
std::vector<std::string> progress_lines(const Finished& finished) {
  std::vector<std::string> found;
  for (const std::string& line : finished.cursor_lines) {
    if (line.find("adauga: adaug la") != std::string::npos) found.push_back(line);
  }
  return found;
}

class ProgressLineTest : public ::testing::Test {
 protected:
  void SetUp() override { write_file(folder_.path() / "a.txt", "vechi\n"); }

  Launch at_terminal(const std::string& first = "a.txt") {
    Launch launch;
    launch.input = first + " b.txt\n";
    launch.error_at_terminal = true;
    launch.environment = {"TERM=xterm"};
    return launch;
  }

  void expect_appended(const std::string& text, const std::string& first = "a.txt") {
    EXPECT_EQ(read_file(folder_.path() / first), "vechi\n" + without_blanks(text));
  }

  TemporaryFolder folder_;
};

// The unknown-length form, from a FIFO: the bytes so far and the rate, redrawn as they grow; and
// once nothing has come for a while, for how long. Gone at the end, with nothing left on the
// terminal.
TEST_F(ProgressLineTest, SlowFifoShowsBytesRateAndSilence) {
  const auto all = pieces();
  SlowFifo fifo(folder_.path() / "b.txt", all, 200ms, 8, 4000ms);
  const Finished finished = run_program(folder_.path(), at_terminal());
  EXPECT_EQ(finished.status, 0);
  EXPECT_EQ(finished.err, "");
  EXPECT_EQ(finished.out, prompts + "vechi" + without_blanks(joined(all)));
  expect_appended(joined(all));

  const auto lines = progress_lines(finished);
  ASSERT_GE(lines.size(), 2u) << ::testing::PrintToString(finished.cursor_lines);
  const std::regex growing(R"(adauga: adaug la "a\.txt": \d+,\d KiB, \d+,\d KiB/s)");
  const std::regex silent(
      R"(adauga: adaug la "a\.txt": \d+,\d KiB, \d+,\d KiB/s, nimic nou de [3-9] s)");
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [&](const auto& line) { return std::regex_match(line, growing); }));
  // Windows waits only for a pipe: it reads a FIFO, which it does not know, as a file.
  if (!custom_command()) {
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
      return std::regex_match(line, silent);
    })) << ::testing::PrintToString(lines);
  }
  for (const auto& line : lines) {
    EXPECT_TRUE(std::regex_match(line, growing) || std::regex_match(line, silent)) << line;
  }
  EXPECT_NE(lines.front(), lines.back());
  EXPECT_EQ(finished.cursor_lines.back(), "");
}

// How many reads the run makes before its first read of the second file, as strace numbers them.
std::optional<std::size_t> reads_before_second(const fs::path& folder, const Launch& plain) {
  const fs::path log = folder / "reads.log";
  Launch counted = plain;
  counted.command = {"strace", "-o", log.string(), "-e", "trace=read"};
  for (const auto& word : program_command()) counted.command.push_back(word);
  const Finished finished = run_program(folder, counted);
  if (finished.status != 0) return std::nullopt;
  std::ifstream lines(log);
  std::size_t count = 0;
  // The second file is read in blocks of 64 KiB or more; the names, and the program's libraries, in
  // less than a block.
  const std::regex read_call(R"(^read\(\d+, .*, (\d+)\) += )");
  for (std::string line; std::getline(lines, line);) {
    std::smatch found;
    if (!std::regex_search(line, found, read_call)) continue;
    if (std::stoul(found[1]) >= 65536) return count;
    ++count;
  }
  return std::nullopt;
}

// The known-length form, from a regular file that a slow disk gives out: strace holds each of its
// reads. The line gives the share and the time left, and ends at 100%.
TEST_F(ProgressLineTest, SlowRegularFileShowsShareAndTimeLeft) {
  if (custom_command()) GTEST_SKIP() << "strace cannot tell the emulator's own reads apart";
  if (!have_strace()) GTEST_SKIP() << "strace is missing";
  // Fifty blocks: where the last one comes is not where a drawing falls due.
  const std::string text = words((6 << 20) + (256 << 10));
  write_file(folder_.path() / "b.txt", text);
  Launch launch = at_terminal();
  // A build with LeakSanitizer cannot end under a tracer with its leak check.
  launch.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  const auto before = reads_before_second(folder_.path(), launch);
  ASSERT_TRUE(before.has_value());
  write_file(folder_.path() / "a.txt", "vechi\n");
  launch.command = {"strace",
                    "-o",
                    "/dev/null",
                    "-e",
                    "trace=read",
                    "-e",
                    "inject=read:delay_enter=70000:when=" + std::to_string(*before + 1) + "+"};
  for (const auto& word : program_command()) launch.command.push_back(word);
  const Finished finished = run_program(folder_.path(), launch);
  EXPECT_EQ(finished.status, 0);
  EXPECT_EQ(finished.err, "");
  expect_appended(text);

  const auto lines = progress_lines(finished);
  ASSERT_GE(lines.size(), 2u) << ::testing::PrintToString(finished.cursor_lines);
  const std::regex known(
      R"(adauga: adaug la "a\.txt": \d+,\d (KiB|MiB) din 6,2 MiB \((\d+)%\), \d+,\d (KiB|MiB)/s, inca \d+ s)");
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, known)) << line;
  EXPECT_NE(lines.front(), lines.back());
  EXPECT_NE(lines.back().find("6,2 MiB din 6,2 MiB (100%)"), std::string::npos)
      << ::testing::PrintToString(lines);
  EXPECT_EQ(finished.cursor_lines.back(), "");
}

// A slow append of a long name at a terminal of `columns`: the lines that were the progress
// line, once the append is whole.
std::vector<std::string> narrow_lines(const TemporaryFolder& folder, unsigned short columns) {
  const std::string name = "un_nume_foarte_lung_pentru_primul_fisier.txt";
  write_file(folder.path() / name, "vechi\n");
  const auto all = pieces();
  SlowFifo fifo(folder.path() / "b.txt", all, 200ms);
  Launch launch{.input = name + " b.txt\n",
                .environment = {"TERM=xterm"},
                .error_at_terminal = true,
                .terminal_columns = columns};
  const Finished finished = run_program(folder.path(), launch);
  EXPECT_EQ(finished.status, 0);
  EXPECT_EQ(finished.err, "");
  EXPECT_EQ(read_file(folder.path() / name), "vechi\n" + without_blanks(joined(all)));
  return progress_lines(finished);
}

// A narrow terminal: the line never reaches its last column, so it never wraps, and the long name
// loses its middle.
TEST_F(ProgressLineTest, NarrowTerminalShortensTheName) {
  const auto lines = narrow_lines(folder_, 40);
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) {
    EXPECT_LE(line.size(), 39u) << line;
    EXPECT_EQ(line.rfind("adauga: adaug la \"", 0), 0u) << line;
    // The name keeps its end, where its extension is.
    EXPECT_NE(line.find("er.txt\": "), std::string::npos) << line;
  }
}

// Narrower still, where not even the name's extension and the figure done fit: no line at all,
// rather than one whose figures are cut.
TEST_F(ProgressLineTest, TooNarrowATerminalDrawsNoLine) {
  EXPECT_EQ(narrow_lines(folder_, 30), std::vector<std::string>{});
}

// Ctrl-C pressed while the line is shown: the line goes before the line that says the append was
// undone, which is then all that the terminal holds.
TEST_F(ProgressLineTest, InterruptedLineGoneBeforeTheUndoLine) {
  const auto all = pieces(40);
  SlowFifo fifo(folder_.path() / "b.txt", all, 200ms);
  Launch launch = at_terminal();
  bool interrupted = false;
  launch.cursor_line_changed = [&](const std::string& line) {
    if (interrupted || line.find("adaug la") == std::string::npos) return std::string();
    interrupted = true;
    return std::string("\x03");
  };
  const Finished finished = run_program(folder_.path(), launch);
  EXPECT_TRUE(interrupted);
  EXPECT_NE(finished.status, 0);
  if (!custom_command()) {
    EXPECT_EQ(finished.signal, SIGINT);
  }
  EXPECT_EQ(finished.err, "adauga: adaugarea in \"a.txt\" a fost anulata\n");
  EXPECT_EQ(read_file(folder_.path() / "a.txt"), "vechi\n");
}

// Where the line would not be seen, or would be in the way, or the append is quick, none is
// shown, and standard error holds what it always held.
enum class Second { slow_fifo, small_file, typed };

struct Unwatched {
  const char* name;
  std::function<void(Launch&)> change;
  Second second = Second::slow_fifo;
  // Windows has no terminal types and no foreground to be out of; and Wine's console takes no keys
  // from a terminal that is not its standard input, so that CON there never ends.
  bool posix_only = false;
};

void PrintTo(const Unwatched& c, std::ostream* os) {
  *os << c.name;
}

class NoProgressLine : public ProgressLineTest, public ::testing::WithParamInterface<Unwatched> {};

TEST_P(NoProgressLine, AppendShowsNothing) {
  const Unwatched& c = GetParam();
  if (c.posix_only && custom_command()) GTEST_SKIP() << "only POSIX terminals have it";
  Launch launch = at_terminal();
  std::string appended;
  std::optional<SlowFifo> fifo;
  switch (c.second) {
    case Second::slow_fifo:
      fifo.emplace(folder_.path() / "b.txt", pieces(8), 200ms);
      appended = joined(pieces(8));
      break;
    case Second::small_file:
      appended = words(100 * 1024);
      write_file(folder_.path() / "b.txt", appended);
      break;
    case Second::typed:
      // A line typed at the terminal, and its end a second and a half later, while the append
      // waits for more.
      launch.input = "a.txt /dev/tty\n";
      launch.typed_first = "zi buna\r";
      launch.cursor_line_changed = [](const std::string& line) {
        if (line != "zi buna") return std::string();
        std::this_thread::sleep_for(1500ms);
        return std::string("\x04");
      };
      appended = "zi buna";
      break;
  }
  c.change(launch);
  const Finished finished = run_program(folder_.path(), launch);
  EXPECT_EQ(finished.status, 0);
  expect_appended(appended);
  const bool output_there = launch.output == StandardOutputKind::terminal;
  const std::string seen = output_there ? finished.out : finished.err;
  EXPECT_EQ(seen.find("adaug la"), std::string::npos) << seen;
  EXPECT_TRUE(progress_lines(finished).empty()) << ::testing::PrintToString(finished.cursor_lines);
  if (!output_there) {
    EXPECT_EQ(finished.err, c.second == Second::typed ? "zi buna" : "");
  }
}

void unchanged(Launch&) {}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoProgressLine,
    ::testing::Values(
        Unwatched{"error_to_a_file", [](Launch& l) { l.error_at_terminal = false; }},
        Unwatched{"dumb_terminal", [](Launch& l) { l.environment = {"TERM=dumb"}; },
                  Second::slow_fifo, true},
        Unwatched{"no_terminal_type",
                  [](Launch& l) {
                    l.environment.clear();
                    l.unset_environment = {"TERM"};
                  },
                  Second::slow_fifo, true},
        Unwatched{"not_the_runs_own_terminal", [](Launch& l) { l.terminal_not_own = true; },
                  Second::slow_fifo, true},
        // The display writes to that terminal too, and where its cursor stands is not known.
        Unwatched{"output_at_the_same_terminal",
                  [](Launch& l) {
                    l.error_at_terminal = false;
                    l.output = StandardOutputKind::terminal;
                    l.input_redirected = true;
                  }},
        Unwatched{"quick_append", unchanged, Second::small_file},
        Unwatched{"second_file_typed_there", unchanged, Second::typed, true}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace adauga::testing
