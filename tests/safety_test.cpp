// The first file's data under everything that can happen while it is appended to: a second file
// that is a pipe fed slowly, another program writing meanwhile, a name moved away, signals, and
// other runs appending to the same file at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "process.hpp"
#include "test_text.hpp"

namespace adauga::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string prompts = "Nume fisier 1: Nume fisier 2: ";

// Waits, with a deadline that a loaded machine still meets, for `condition`.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

std::uintmax_t size_of(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : size;
}

// A FIFO in the case's folder, named as the second file, that the test writes to while the
// program reads it: the run waits on it between blocks, which opens a window for whatever the
// test does then.
class Fifo {
 public:
  explicit Fifo(fs::path path) : path_(std::move(path)) {
    if (mkfifo(path_.c_str(), 0666) != 0) throw std::runtime_error("mkfifo");
  }
  ~Fifo() { close(); }

  // For reading too, so that it opens at once, before the program starts: a program that finds
  // no writer reads the end at once, under Wine, whose server opens a FIFO without waiting.
  bool open_for_writing() {
    fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return fd_ >= 0;
  }

  // Writes what the pipe takes now; returns how much.
  std::size_t offer(const std::string& text) {
    const ssize_t put = ::write(fd_, text.data(), text.size());
    return put > 0 ? static_cast<std::size_t>(put) : 0;
  }

  void write_all(const std::string& text) {
    std::size_t at = 0;
    ASSERT_TRUE(eventually([&] {
      at += offer(text.substr(at));
      return at == text.size();
    }));
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

// The program started on its own thread, as a user starts it beside what the test does.
class Background {
 public:
  Background(const fs::path& folder, Launch launch) {
    launch.started = [this](pid_t pid) { pid_ = pid; };
    finished_ =
        std::async(std::launch::async, [folder, launch] { return run_program(folder, launch); });
  }

  bool running() { return finished_.wait_for(0s) != std::future_status::ready; }
  pid_t pid() {
    eventually([&] { return pid_ != 0; });
    return pid_;
  }
  Finished wait() { return finished_.get(); }

 private:
  std::atomic<pid_t> pid_{0};
  std::future<Finished> finished_;
};

// Cases that work on POSIX names, signals and locks.
bool posix_only() {
  return custom_command();
}
#define SKIP_UNDER_AN_EMULATOR(why) \
  if (posix_only()) GTEST_SKIP() << why

constexpr const char* wine_signals =
    "a signal reaches the Windows program under Wine only through the processes that start it";

class FirstFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(a, "vechi\n");
    fifo.emplace(folder.path() / "b");
  }

  // Starts the program on a.txt and the FIFO, and waits until it has appended `first`.
  void start(const std::string& first, Launch launch = {}) {
    launch.input = "a.txt b\n";
    ASSERT_TRUE(fifo->open_for_writing());
    program.emplace(folder.path(), launch);
    fifo->write_all(first);
    ASSERT_TRUE(eventually([&] { return size_of(a) >= 6 + without_blanks(first).size(); }));
  }

  // Writes the rest, closes the FIFO and waits for the program to end.
  Finished finish_with(const std::string& rest) {
    fifo->write_all(rest);
    fifo->close();
    return program->wait();
  }

  // Feeds the FIFO, without closing it, until the program ends by itself.
  Finished feed_until_the_end() {
    const std::string more(4096, 'y');
    while (program->running()) {
      fifo->offer(more);
      std::this_thread::sleep_for(1ms);
    }
    return program->wait();
  }

  TemporaryFolder folder;
  const fs::path a = folder.path() / "a.txt";
  std::optional<Fifo> fifo;
  std::optional<Background> program;
};

// A file size limit stops the append after another program has appended to the first file:
// the cut back would destroy that program's data, so the file stays as it is and the run says
// so. The FIFO stays open: a failed write ends the run without waiting for its writer.
TEST_F(FirstFileTest, AnotherProgramsAppendSurvivesAFailedOne) {
  start(std::string(8192, 'x'),
        {.output = StandardOutputKind::summary, .file_size_limit = 64 << 10});
  {
    std::ofstream other(a, std::ios::binary | std::ios::app);
    other << "ALTUL";
  }
  const Finished finished = feed_until_the_end();
  fifo->close();

  EXPECT_EQ(finished.status, 1);
  EXPECT_EQ(finished.err.substr(finished.err.find('\n') + 1),
            "adauga: nu pot readuce \"a.txt\" la lungimea dinainte: fisierul a fost schimbat de "
            "alt program\n")
      << finished.err;
  const std::string after = read_file(a);
  EXPECT_TRUE(after.substr(0, 6 + 8192) == "vechi\n" + std::string(8192, 'x'));
  EXPECT_EQ(after.substr(6 + 8192, 5), "ALTUL");
  const std::string shown = prompts + without_blanks(after);
  EXPECT_EQ(finished.out_size, shown.size());
  EXPECT_TRUE(finished.out == shown.substr(0, summary_bytes));
}

// The first file's name is moved away and another file takes it while the append runs: the
// cut back goes to the file that was appended to, and the newcomer is left alone.
TEST_F(FirstFileTest, ARenameMidwayDoesNotTurnTheCutOnAnotherFile) {
  SKIP_UNDER_AN_EMULATOR("Windows does not let a file that is open for appending be renamed");
  start(std::string(8192, 'x'),
        {.output = StandardOutputKind::summary, .file_size_limit = 64 << 10});
  fs::rename(a, folder.path() / "mutat.txt");
  write_file(a, "ALT");
  const Finished finished = feed_until_the_end();
  fifo->close();

  EXPECT_EQ(finished.status, 1);
  EXPECT_EQ(finished.err.substr(finished.err.find('\n') + 1),
            "adauga: adaugarea in \"a.txt\" a fost anulata\n")
      << finished.err;
  const std::string moved = read_file(folder.path() / "mutat.txt");
  EXPECT_TRUE(moved == "vechi\n") << "the file appended to holds " << moved.size() << " bytes";
  EXPECT_EQ(read_file(a), "ALT");
  EXPECT_EQ(finished.out, prompts + "vechi") << "shown through the same open";
}

// What a pipe has delivered lands at once, although it is far less than a block.
TEST_F(FirstFileTest, APipeWithASlowWriterIsAppendedAsItComes) {
  start("ab c");
  EXPECT_EQ(read_file(a), "vechi\nabc");
  const Finished finished = finish_with(" d\n");
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_EQ(read_file(a), "vechi\nabcd");
  EXPECT_EQ(finished.out, prompts + "vechiabcd");
}

// Another program appends between two blocks of a successful append: the display shows its bytes
// in their place without their blanks, and the rest of this run's append behind them.
TEST_F(FirstFileTest, AnotherProgramsBytesAmidAnAppendAreShownWithoutBlanks) {
  start("ab c");
  {
    std::ofstream other(a, std::ios::binary | std::ios::app);
    other << "X Y";
  }
  const Finished finished = finish_with(" d\n");
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_EQ(read_file(a), "vechi\nabcX Yd");
  EXPECT_EQ(finished.out, prompts + "vechiabcXYd");
}

// Ctrl-C and the signals that stop a script, in the middle of an append whose FIFO still has a
// writer: the append is undone, the run says so and ends by that same signal.
class InterruptedAppend : public FirstFileTest, public ::testing::WithParamInterface<int> {};

TEST_P(InterruptedAppend, IsUndoneAndEndsByTheSignal) {
  SKIP_UNDER_AN_EMULATOR(wine_signals);
  start(std::string(3 << 20, 'x'));
  ASSERT_EQ(kill(program->pid(), GetParam()), 0);
  const Finished finished = program->wait();
  fifo->close();

  EXPECT_EQ(finished.signal, GetParam()) << "exit status " << finished.status;
  EXPECT_EQ(finished.err, "adauga: adaugarea in \"a.txt\" a fost anulata\n");
  const std::string after = read_file(a);
  EXPECT_TRUE(after == "vechi\n") << "the first file holds " << after.size() << " bytes";
  EXPECT_EQ(finished.out, prompts);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedAppend,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return std::string(sigabbrev_np(param.param));
                         });

// Another program appends to the second file while the run reads it: the append takes the second
// file as it was when it was opened. The run is held still (SIGSTOP) half-way through, so that
// the other program's bytes land before the run reaches the end.
TEST(GrowingSecondFile, OnlyWhatItHeldWhenOpenedIsAppended) {
  SKIP_UNDER_AN_EMULATOR(
      "a signal reaches the Windows program under Wine only through the "
      "processes that start it");
  TemporaryFolder folder;
  const fs::path a = folder.path() / "a.txt", b = folder.path() / "b.txt";
  // A machine fast enough to be through first gets the run again, with a second file four times
  // as large.
  std::size_t whole = 0;
  std::optional<Finished> finished;
  for (std::size_t size = 64u << 20; !finished && size <= (1u << 30); size *= 4) {
    std::string text;
    while (text.size() < size) text += "cuvant ";
    write_file(b, text);
    write_file(a, "");
    whole = without_blanks(text).size();
    Background program(folder.path(), {.input = "a.txt b.txt\n"});
    const pid_t pid = program.pid();
    ASSERT_TRUE(eventually([&] { return size_of(a) > 0; }));
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    const bool half_way = size_of(a) < whole;
    if (half_way) {
      std::ofstream other(b, std::ios::binary | std::ios::app);
      other << "ALTUL";
    }
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    Finished done = program.wait();
    if (half_way) finished = std::move(done);
  }
  ASSERT_TRUE(finished) << "the run was through before it could be held, at 1 GiB too";

  EXPECT_EQ(finished->status, 0) << finished->err;
  const std::string after = read_file(a);
  EXPECT_EQ(after.size(), whole);
  EXPECT_EQ(after.find("ALTUL"), std::string::npos);
}

// Whether the process waits for a lock that another holds, as /proc/locks tells.
bool waits_for_a_lock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  const std::string waiter = " " + std::to_string(pid) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(waiter) != std::string::npos) return true;
  }
  return false;
}

// Another program holds the first file's lock and appends to it while the run waits: the run's
// old length is the one it finds once it has the lock, so a failed append cuts back to that and
// keeps the other program's bytes.
TEST(LockedFirstFile, AFailedAppendAfterTheWaitCutsBackToTheLengthFoundThen) {
  SKIP_UNDER_AN_EMULATOR("Wine does not enforce byte-range locks");
  TemporaryFolder folder;
  const fs::path a = folder.path() / "a.txt";
  write_file(a, "vechi\n");
  std::string words;
  while (words.size() < (1u << 20)) words += "cuvant ";
  write_file(folder.path() / "b.txt", words);
  const int held = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  Background program(folder.path(), {.input = "a.txt b.txt\n", .file_size_limit = 256 << 10});
  const bool waited = eventually([&] { return waits_for_a_lock(program.pid()); });
  {
    std::ofstream other(a, std::ios::binary | std::ios::app);
    other << "ALTUL";
  }
  ::close(held);
  ASSERT_TRUE(waited) << "the run never waited for the lock";
  const Finished finished = program.wait();

  EXPECT_EQ(finished.status, 1);
  EXPECT_EQ(finished.err,
            "adauga: eroare la scrierea in \"a.txt\": " + std::string(std::strerror(EFBIG)) +
                "\nadauga: adaugarea in \"a.txt\" a fost anulata\n");
  EXPECT_EQ(read_file(a), "vechi\nALTUL");
  EXPECT_EQ(finished.out, prompts + "vechiALTUL");
}

// Another program holds the first file's lock: a person at a terminal is told that the run
// waits, a script is told nothing, and a signal during the wait ends the run as it always does,
// for there is nothing to undo yet.
class LockWait : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNDER_AN_EMULATOR("Wine does not enforce byte-range locks");
    write_file(a, "vechi\n");
    write_file(folder.path() / "b.txt", "x y");
    held = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
  }
  void TearDown() override {
    if (held >= 0) ::close(held);
  }

  // Runs the program until it waits for the lock, does `meanwhile` and lets the lock go.
  Finished run_while_locked(Launch launch, const std::function<void(pid_t)>& meanwhile = {}) {
    Background program(folder.path(), std::move(launch));
    EXPECT_TRUE(eventually([&] { return waits_for_a_lock(program.pid()); }))
        << "the run never waited for the lock";
    if (meanwhile) meanwhile(program.pid());
    ::close(held);
    held = -1;
    return program.wait();
  }

  TemporaryFolder folder;
  const fs::path a = folder.path() / "a.txt";
  int held = -1;
};

TEST_F(LockWait, APersonAtATerminalIsToldOfIt) {
  const Finished finished = run_while_locked({.input = "a.txt\nb.txt\n",
                                              .output = StandardOutputKind::terminal,
                                              .prompt = "Nume fisier ",
                                              .screen_complete = [](const std::string& screen) {
                                                return screen.find("vechixy") != std::string::npos;
                                              }});
  EXPECT_EQ(finished.status, 0);
  const std::string said = "adauga: astept ca alt program sa elibereze \"a.txt\"";
  const std::size_t at = finished.out.find(said);
  EXPECT_NE(at, std::string::npos) << finished.out;
  EXPECT_LT(at, finished.out.find("vechixy")) << finished.out;
  EXPECT_EQ(read_file(a), "vechi\nxy");
}

TEST_F(LockWait, AScriptIsToldNothing) {
  const Finished finished = run_while_locked({.input = "a.txt b.txt\n"});
  EXPECT_EQ(finished.status, 0);
  EXPECT_EQ(finished.err, "");
  EXPECT_EQ(finished.out, prompts + "vechixy");
  EXPECT_EQ(read_file(a), "vechi\nxy");
}

TEST_F(LockWait, ASignalEndsItAsItWould) {
  const Finished finished = run_while_locked({.input = "a.txt b.txt\n"},
                                             [](pid_t pid) { ASSERT_EQ(kill(pid, SIGTERM), 0); });
  EXPECT_EQ(finished.signal, SIGTERM) << "exit status " << finished.status;
  EXPECT_EQ(finished.err, "");
  EXPECT_EQ(read_file(a), "vechi\n");
}

// A signal the instant the lock is taken, before anything is read: it is caught already, so the
// run says that it undid the append, and ends by the signal.
TEST(LockedFirstFile, ASignalTheInstantTheLockIsTakenIsSaid) {
  SKIP_UNDER_AN_EMULATOR(wine_signals);
  if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace is missing";
  TemporaryFolder folder;
  const fs::path a = folder.path() / "a.txt";
  write_file(a, "vechi\n");
  write_file(folder.path() / "b.txt", "x y");
  // A build with LeakSanitizer cannot end under a tracer with its leak check.
  Launch launch{.input = "a.txt b.txt\n", .environment = {"ASAN_OPTIONS=detect_leaks=0"}};
  launch.command = {"strace", "-o", "/dev/null", "-e", "inject=flock:signal=SIGTERM:when=1"};
  for (const auto& word : program_command()) launch.command.push_back(word);
  const Finished finished = run_program(folder.path(), launch);
  EXPECT_EQ(finished.signal, SIGTERM) << "exit status " << finished.status;
  EXPECT_EQ(finished.err, "adauga: adaugarea in \"a.txt\" a fost anulata\n");
  EXPECT_EQ(read_file(a), "vechi\n");
}

// A signal that the caller ignored, as nohup and a shell's background jobs leave them, stays
// ignored: sent during the append or during the display, the run goes on to its end.
class IgnoredSignal : public FirstFileTest, public ::testing::WithParamInterface<int> {};

// One of the signal sets that /proc/PID/status shows, as SigIgn or SigCgt: a mask in hex.
std::uint64_t signal_set(pid_t pid, const std::string& which) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(which + ":", 0) == 0)
      return std::stoull(line.substr(which.size() + 1), nullptr, 16);
  }
  return 0;
}

TEST_P(IgnoredSignal, DuringTheAppendChangesNothing) {
  SKIP_UNDER_AN_EMULATOR(wine_signals);
  start("ab c", {.ignored_signals = {GetParam()}});
  // Still ignored by the system itself, not caught and then passed over.
  const std::uint64_t bit = std::uint64_t{1} << (GetParam() - 1);
  EXPECT_NE(signal_set(program->pid(), "SigIgn") & bit, 0U);
  EXPECT_EQ(signal_set(program->pid(), "SigCgt") & bit, 0U);
  ASSERT_EQ(kill(program->pid(), GetParam()), 0);
  const Finished finished = finish_with(" d\n");
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_EQ(read_file(a), "vechi\nabcd");
  EXPECT_EQ(finished.out, prompts + "vechiabcd");
}

// The display is more than standard output's pipe holds, and its reader pauses: the program
// waits in the display when the signal comes.
TEST_P(IgnoredSignal, DuringTheDisplayChangesNothing) {
  SKIP_UNDER_AN_EMULATOR(wine_signals);
  const std::string text(4 << 20, 'x');
  write_file(folder.path() / "c.txt", text);
  std::atomic<pid_t> pid{0};
  const Finished finished =
      run_program(folder.path(), {.input = "a.txt c.txt\n",
                                  .output = StandardOutputKind::summary,
                                  .ignored_signals = {GetParam()},
                                  .started = [&](pid_t started) { pid = started; },
                                  .output_paused_at = prompts.size() + 1,
                                  .while_output_paused =
                                      [&] {
                                        ASSERT_EQ(kill(pid, GetParam()), 0);
                                        std::this_thread::sleep_for(20ms);
                                      }});
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_EQ(finished.out_size, prompts.size() + 5 + text.size());
  EXPECT_EQ(finished.out.substr(0, prompts.size() + 5), prompts + "vechi");
  EXPECT_TRUE(read_file(a) == "vechi\n" + text);
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredSignal,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return std::string(sigabbrev_np(param.param));
                         });

// Whether the process holds a lock, as /proc/locks tells.
bool holds_a_lock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  const std::string holder = " " + std::to_string(pid) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") == std::string::npos && line.find(holder) != std::string::npos) return true;
  }
  return false;
}

// Whether the run waits for a reader of a FIFO as its first file: it tries to open it for
// writing every few milliseconds, and sleeps in between, as it does nowhere else.
bool waits_for_a_fifo_reader(pid_t pid) {
  std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
  std::string where;
  return std::getline(wchan, where) && where == "hrtimer_nanosleep";
}

// A FIFO that nobody opens on its other side keeps the run waiting, as it must, until a signal
// ends it: as the second file, with the first file locked, the run says it undid nothing; as the
// first file, before anything is locked, it ends as the signal ends any program. Another run on
// the same first file is not held up afterwards.
class UnansweredFifo : public ::testing::TestWithParam<std::tuple<bool, int>> {};

TEST_P(UnansweredFifo, EndsByASignalAndHoldsNothingUp) {
  SKIP_UNDER_AN_EMULATOR("Windows has no FIFOs");
  const auto [second, signal] = GetParam();
  TemporaryFolder folder;
  const fs::path a = folder.path() / "a.txt";
  write_file(a, "vechi\n");
  write_file(folder.path() / "b.txt", "x y");
  const Fifo fifo(folder.path() / "f");
  Background program(folder.path(), {.input = second ? "a.txt f\n" : "f b.txt\n"});
  if (second) {
    ASSERT_TRUE(eventually([&] { return holds_a_lock(program.pid()); }));
  } else {
    ASSERT_TRUE(eventually([&] { return waits_for_a_fifo_reader(program.pid()); }));
  }
  ASSERT_EQ(kill(program.pid(), signal), 0);
  const Finished finished = program.wait();

  EXPECT_EQ(finished.status, 128 + signal);
  EXPECT_EQ(finished.err, second ? "adauga: adaugarea in \"a.txt\" a fost anulata\n" : "");
  EXPECT_EQ(read_file(a), "vechi\n");
  const Finished next = run_program(folder.path(), {.input = "a.txt b.txt\n"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(read_file(a), "vechi\nxy");
}

INSTANTIATE_TEST_SUITE_P(Signals, UnansweredFifo,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT)),
                         [](const ::testing::TestParamInfo<UnansweredFifo::ParamType>& param) {
                           return std::string(std::get<0>(param.param) ? "second_file_"
                                                                       : "first_file_") +
                                  sigabbrev_np(std::get<1>(param.param));
                         });

// A FIFO as the first file gets every appended byte once its reader comes, however many more
// than the FIFO holds; what went into it is its reader's, so nothing is read back to be shown.
TEST(FifoAsFirstFile, ItsReaderGetsEveryByteAndNothingIsShown) {
  SKIP_UNDER_AN_EMULATOR("Windows has no FIFOs");
  TemporaryFolder folder;
  std::string text;
  for (int i = 0; text.size() < (300u << 10); ++i) text += "cuvant" + std::to_string(i) + " \n";
  write_file(folder.path() / "b.txt", text);
  const Fifo fifo(folder.path() / "a.fifo");
  Background program(folder.path(), {.input = "a.fifo b.txt\n"});
  ASSERT_TRUE(eventually([&] { return waits_for_a_fifo_reader(program.pid()); }));
  const int reader = ::open((folder.path() / "a.fifo").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::string got;
  char block[65536];
  for (ssize_t n; (n = ::read(reader, block, sizeof block)) > 0;) got.append(block, n);
  ::close(reader);
  const Finished finished = program.wait();

  EXPECT_EQ(finished.status, 1);
  EXPECT_EQ(finished.err, "adauga: nu pot afisa \"a.fifo\": nu este un fisier obisnuit\n");
  EXPECT_EQ(finished.out, prompts);
  EXPECT_TRUE(got == without_blanks(text))
      << got.size() << " bytes, expected " << without_blanks(text).size();
}

// Runs that append to one first file at once take turns: each append lands whole, one after
// the other, however the system schedules them.
TEST(ConcurrentRuns, EachAppendLandsWholeAndApart) {
  SKIP_UNDER_AN_EMULATOR("Wine does not enforce byte-range locks");
  TemporaryFolder folder;
  constexpr int runs = 8;
  std::string piece;
  for (int i = 0; piece.size() < (3u << 20); ++i) piece += (i % 9 == 0) ? " " : "_";
  const std::size_t kept = without_blanks(piece).size();
  const auto name = [](int run) { return "b" + std::to_string(run) + ".txt"; };
  for (int run = 0; run < runs; ++run) {
    std::string text = piece;
    for (char& c : text) c = c == '_' ? static_cast<char>('a' + run) : c;
    write_file(folder.path() / name(run), text);
  }
  // The names reach every run at one moment, once all of them have started.
  std::atomic<int> started{0};
  const auto all_started = [&] {
    ++started;
    eventually([&] { return started == runs; });
  };
  std::vector<std::future<Finished>> finished;
  for (int run = 0; run < runs; ++run) {
    finished.push_back(std::async(std::launch::async, [&, name = name(run)] {
      return run_program(folder.path(), {.input = "a.txt " + name + "\n",
                                         .output = StandardOutputKind::summary,
                                         .input_through_pipe = true,
                                         .before_input = all_started});
    }));
  }
  for (auto& run : finished) EXPECT_EQ(run.get().status, 0);

  const std::string after = read_file(folder.path() / "a.txt");
  ASSERT_EQ(after.size(), runs * kept);
  std::string order;
  for (std::size_t at = 0; at < after.size(); at += kept) {
    const char letter = after[at];
    EXPECT_EQ(after.find_first_not_of(letter, at),
              at + kept == after.size() ? std::string::npos : at + kept)
        << "the append of " << letter << " is not in one piece";
    order.push_back(letter);
  }
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, "abcdefgh");
}

// A display into a file follows the append as it lands. The run is held still (SIGSTOP) once
// standard output holds some of the append, and then ends without it: by the file size limit, by
// a signal, or by a signal after another program wrote to standard output meanwhile.
enum class Ending { size_limit, signal, signal_after_another_output };

struct FollowedCase {
  const char* name;
  bool appending_output;  // `>>` onto what the file held already, else `>` into a new one
  Ending ending;
};

// A run whose display may follow its append: a small first file, and a second file of 64 MiB of
// words, large enough that the run can be held in the middle.
class FollowedRun : public ::testing::Test {
 protected:
  void SetUp() override { make_files(64u << 20); }

  void make_files(std::size_t size) {
    write_file(a, "vechi unu\n");
    std::string text;
    while (text.size() < size) text += "cuvant ";
    write_file(folder.path() / "b.txt", text);
    kept = without_blanks(text);
    whole = 10 + kept.size();
  }

  // Waits for the held run to end by itself, and ends it where a minute was not enough.
  Finished wait_for_the_end(bool& ended) {
    ended = eventually([&] { return !program->running(); });
    if (!ended) kill(pid, SIGKILL);
    return program->wait();
  }

  // Starts the run and holds it once the display has shown some of the append; false where the
  // run was through before that.
  // A machine fast enough to be through first gets the run again, with a second file four times
  // as large, so that the case holds the run somewhere.
  bool start_and_hold(Launch launch) {
    launch.input = "a.txt b.txt\n";
    launch.output_path = "iesire.txt";
    const std::string output_before = read_file(out);
    for (int attempt = 0;; ++attempt) {
      program.emplace(folder.path(), launch);
      pid = program->pid();
      const bool followed = eventually([&] { return size_of(out) > old_shown().size(); });
      if (kill(pid, SIGSTOP) != 0) return false;
      if (followed && size_of(a) < whole && program->running()) return true;
      kill(pid, SIGCONT);
      program->wait();
      if (attempt == 2) return false;
      make_files(kept.size() * 4);
      write_file(out, output_before);
    }
  }

  // Starts the run and holds it once the append is under way, again with a second file four
  // times as large where the machine was through first; `reset` puts standard output back as it
  // was before each new try.
  bool hold_mid_append(const Launch& launch, const std::function<void()>& reset) {
    for (int attempt = 0;; ++attempt) {
      program.emplace(folder.path(), launch);
      pid = program->pid();
      eventually([&] { return size_of(a) > (1u << 20); });
      kill(pid, SIGSTOP);
      if (size_of(a) < whole && program->running()) return true;
      kill(pid, SIGCONT);
      program->wait();
      if (attempt == 2) return false;
      make_files(kept.size() * 4);
      reset();
    }
  }

  std::string old_shown() const { return before_output + prompts + "vechiunu"; }

  TemporaryFolder folder;
  const fs::path a = folder.path() / "a.txt", out = folder.path() / "iesire.txt";
  std::string before_output;
  std::string kept;  // what the append lands
  std::size_t whole = 0;
  std::optional<Background> program;
  pid_t pid = 0;
};

class FollowedDisplay : public FollowedRun, public ::testing::WithParamInterface<FollowedCase> {};

TEST_P(FollowedDisplay, NothingOfAnUndoneAppendStaysOnStandardOutput) {
  SKIP_UNDER_AN_EMULATOR(wine_signals);
  const FollowedCase& c = GetParam();
  if (c.appending_output) before_output = "dinainte\n";
  write_file(out, before_output);
  Launch launch{.output = c.appending_output ? StandardOutputKind::file_of_the_folder
                                             : StandardOutputKind::file_of_the_folder_in_place};
  if (c.ending == Ending::size_limit) launch.file_size_limit = 32u << 20;
  const bool held = start_and_hold(launch);
  if (c.ending == Ending::signal_after_another_output) {
    std::ofstream other(out, std::ios::binary | std::ios::app);
    other << "ALTUL";
  }
  if (c.ending != Ending::size_limit) kill(pid, SIGINT);
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  const Finished finished = program->wait();
  if (!held) GTEST_SKIP() << "the run was through before it could be held";

  const std::string undone = "adauga: adaugarea in \"a.txt\" a fost anulata\n";
  EXPECT_EQ(read_file(a), "vechi unu\n");
  const std::string shown = read_file(out);
  switch (c.ending) {
    case Ending::size_limit:
      EXPECT_EQ(finished.status, 1);
      EXPECT_TRUE(finished.err.ends_with(undone)) << finished.err;
      EXPECT_EQ(shown, old_shown());
      break;
    case Ending::signal:
      EXPECT_EQ(finished.signal, SIGINT) << "exit status " << finished.status;
      EXPECT_EQ(finished.err, undone);
      EXPECT_EQ(shown, old_shown());
      break;
    case Ending::signal_after_another_output:
      // Nothing else is cut: what the other program wrote stays, and so does what was shown.
      EXPECT_EQ(finished.signal, SIGINT) << "exit status " << finished.status;
      EXPECT_EQ(finished.err, undone +
                                  "adauga: nu pot retrage de la iesirea standard ce am afisat din "
                                  "adaugare: iesirea standard a fost schimbata de alt program\n");
      EXPECT_TRUE(shown.starts_with(old_shown()));
      EXPECT_NE(shown.find("ALTUL"), std::string::npos);
      EXPECT_GT(shown.size(), old_shown().size() + 5);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, FollowedDisplay,
    ::testing::Values(FollowedCase{"size_limit_into_a_new_file", false, Ending::size_limit},
                      FollowedCase{"size_limit_onto_a_file", true, Ending::size_limit},
                      FollowedCase{"signal_into_a_new_file", false, Ending::signal},
                      FollowedCase{"signal_onto_a_file", true, Ending::signal},
                      FollowedCase{"another_program_wrote_to_the_output", true,
                                   Ending::signal_after_another_output}),
    [](const ::testing::TestParamInfo<FollowedCase>& param) { return param.param.name; });

// With `>> iesire.txt 2>&1` a cut would take the run's own lines with it, so the display waits
// for the append, and the lines come where a display after the append puts them.
TEST_F(FollowedRun, IntoTheFileOfStandardErrorWaitsForTheAppend) {
  SKIP_UNDER_AN_EMULATOR("the Windows build does not follow the append");
  write_file(out, "");
  const Finished finished =
      run_program(folder.path(), {.input = "a.txt b.txt\n",
                                  .output = StandardOutputKind::file_of_the_folder,
                                  .file_size_limit = 32u << 20,
                                  .errors_to_output = true,
                                  .output_path = "iesire.txt"});
  EXPECT_EQ(finished.status, 1);
  EXPECT_EQ(read_file(a), "vechi unu\n");
  const std::string shown = read_file(out);
  EXPECT_TRUE(shown.starts_with(prompts + "adauga: eroare la scrierea in \"a.txt\": ")) << shown;
  EXPECT_TRUE(shown.ends_with("adauga: adaugarea in \"a.txt\" a fost anulata\nvechiunu"))
      << shown.size() << " bytes";
}

// Whether `path` could be made append-only, as by `chattr +a`.
bool make_append_only(const fs::path& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
  done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

// An append-only standard output cannot be cut back, so the display waits for the append there.
TEST_F(FollowedRun, IntoAnAppendOnlyFileWaitsForTheAppend) {
  SKIP_UNDER_AN_EMULATOR(wine_signals);
  write_file(out, "");
  if (!make_append_only(out, true)) {
    GTEST_SKIP() << "this file system, or this user, cannot make a file append-only";
  }
  const bool half_way = hold_mid_append({.input = "a.txt b.txt\n",
                                         .output = StandardOutputKind::file_of_the_folder,
                                         .output_path = "iesire.txt"},
                                        [&] {
                                          make_append_only(out, false);
                                          write_file(out, "");
                                          make_append_only(out, true);
                                        });
  const std::uintmax_t shown_meanwhile = size_of(out);
  kill(pid, SIGCONT);
  const Finished finished = program->wait();
  make_append_only(out, false);
  if (!half_way) GTEST_SKIP() << "the run was through before it could be held";

  EXPECT_EQ(shown_meanwhile, prompts.size());
  EXPECT_EQ(finished.status, 0) << finished.err;
  const std::string shown = read_file(out);
  EXPECT_EQ(shown.size(), prompts.size() + whole - 2);
  EXPECT_TRUE(shown.starts_with(prompts + "vechiunu"));
}

// Another program cuts the first file while the display follows the append, as log rotation's
// copy and truncate does: the display stops at what it did not expect, the run ends by itself,
// and a line says that standard output may not match the file.
struct CutCase {
  const char* name;
  int kept_eighths;      // how much of the file's length then stays
  bool to_the_old_part;  // cut to its old length instead
};

void PrintTo(const CutCase& c, std::ostream* os) {
  *os << c.name;
}

class FirstFileCut : public FollowedRun, public ::testing::WithParamInterface<CutCase> {};

TEST_P(FirstFileCut, DuringAFollowedAppendEndsTheRunWithALine) {
  SKIP_UNDER_AN_EMULATOR(wine_signals);
  const CutCase& c = GetParam();
  write_file(out, "");
  const bool held = start_and_hold({.output = StandardOutputKind::file_of_the_folder_new});
  const std::uintmax_t length = size_of(a);
  fs::resize_file(a, c.to_the_old_part ? 10 : length * c.kept_eighths / 8);
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  bool ended = false;
  const Finished finished = wait_for_the_end(ended);
  ASSERT_TRUE(ended) << "the run went on for a minute after the first file was cut";
  if (!held) GTEST_SKIP() << "the run was through before it could be held";
  EXPECT_EQ(finished.status, 1);
  EXPECT_EQ(finished.err,
            "adauga: ce am afisat din \"a.txt\" poate sa nu se potriveasca cu fisierul: a fost "
            "schimbat de alt program\n");
  EXPECT_TRUE(read_file(out).starts_with(old_shown()));
}

INSTANTIATE_TEST_SUITE_P(Cuts, FirstFileCut,
                         ::testing::Values(CutCase{"emptied", 0, false},
                                           CutCase{"halved", 4, false},
                                           CutCase{"to_its_old_length", 0, true}),
                         [](const ::testing::TestParamInfo<CutCase>& param) {
                           return std::string(param.param.name);
                         });

// A display that follows a whole append, compared byte for byte with what the display after the
// append gives: into a new file, and onto files whose length lines up with the pages and does
// not; and where another program appends to the first file in the middle, which the followed
// part is then withdrawn for, and the rest shown with its blanks dropped.
struct WholeCase {
  const char* name;
  std::size_t before;  // bytes standard output holds already, or none for a new file as by >
  bool another_append;
};

void PrintTo(const WholeCase& c, std::ostream* os) {
  *os << c.name;
}

class WholeFollowedDisplay : public FollowedRun, public ::testing::WithParamInterface<WholeCase> {};

TEST_P(WholeFollowedDisplay, IsTheDisplayAfterTheAppend) {
  SKIP_UNDER_AN_EMULATOR(wine_signals);
  const WholeCase& c = GetParam();
  before_output = std::string(c.before, 'o');
  write_file(out, before_output);
  const Launch launch{.output = c.before == 0 ? StandardOutputKind::file_of_the_folder_new
                                              : StandardOutputKind::file_of_the_folder};
  bool held = true;
  if (c.another_append) {
    held = start_and_hold(launch);
    std::ofstream other(a, std::ios::binary | std::ios::app);
    other << "ALT ALT\n";
    other.close();
    ASSERT_EQ(kill(pid, SIGCONT), 0);
  } else {
    Launch whole_run = launch;
    whole_run.input = "a.txt b.txt\n";
    whole_run.output_path = "iesire.txt";
    program.emplace(folder.path(), whole_run);
    pid = program->pid();
  }
  bool ended = false;
  const Finished finished = wait_for_the_end(ended);
  ASSERT_TRUE(ended);
  if (!held) GTEST_SKIP() << "the run was through before it could be held";
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_EQ(finished.err, "");
  const std::string grown = read_file(a);
  EXPECT_EQ(grown.size(), whole + (c.another_append ? 8 : 0));
  const std::string shown = read_file(out);
  const std::string expected = before_output + prompts + without_blanks(grown);
  EXPECT_EQ(shown.size(), expected.size());
  EXPECT_TRUE(shown == expected) << "the display differs from the file";
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WholeFollowedDisplay,
    ::testing::Values(WholeCase{"into_a_new_file", 0, false},
                      WholeCase{"onto_whole_pages", 4096, false},
                      WholeCase{"onto_part_of_a_page", 4000, false},
                      WholeCase{"another_program_appends", 0, true},
                      WholeCase{"another_program_appends_onto_a_file", 4000, true}),
    [](const ::testing::TestParamInfo<WholeCase>& param) { return std::string(param.param.name); });

// Another program empties standard output and writes to it as much as it held; the append is
// then undone. Standard output's length is as the run left it, but its bytes are the other
// program's: they stay, and a line says that the display could not be withdrawn.
TEST_F(FollowedRun, AWithdrawalNeverTakesAnotherProgramsBytes) {
  SKIP_UNDER_AN_EMULATOR(wine_signals);
  write_file(out, "");
  const bool held = start_and_hold({.output = StandardOutputKind::file_of_the_folder_new});
  const std::string others(size_of(out), 'X');
  write_file(out, others);
  kill(pid, SIGINT);
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  bool ended = false;
  const Finished finished = wait_for_the_end(ended);
  ASSERT_TRUE(ended);
  if (!held) GTEST_SKIP() << "the run was through before it could be held";
  EXPECT_EQ(finished.signal, SIGINT) << "exit status " << finished.status;
  EXPECT_EQ(finished.err,
            "adauga: adaugarea in \"a.txt\" a fost anulata\n"
            "adauga: nu pot retrage de la iesirea standard ce am afisat din adaugare: iesirea "
            "standard a fost schimbata de alt program\n");
  EXPECT_EQ(read_file(a), "vechi unu\n");
  EXPECT_TRUE(read_file(out).starts_with(others));
}

// Written in place into a larger file (1<>), standard output holds bytes past where the run
// writes, which a cut would take: the display waits for the append, and an interrupted run
// leaves the rest of that file as it was.
TEST_F(FollowedRun, InPlaceIntoALargerFileWaitsForTheAppend) {
  SKIP_UNDER_AN_EMULATOR(wine_signals);
  const std::string larger(256 << 10, 'Z');
  write_file(out, larger);
  const bool half_way = hold_mid_append({.input = "a.txt b.txt\n",
                                         .output = StandardOutputKind::file_of_the_folder_in_place,
                                         .output_path = "iesire.txt"},
                                        [&] { write_file(out, larger); });
  const std::string meanwhile = read_file(out);
  kill(pid, SIGINT);
  kill(pid, SIGCONT);
  bool ended = false;
  const Finished finished = wait_for_the_end(ended);
  ASSERT_TRUE(ended);
  if (!half_way) GTEST_SKIP() << "the run was through before it could be held";
  const std::string prompted = prompts + larger.substr(prompts.size());
  EXPECT_TRUE(meanwhile == prompted) << "the display did not wait for the append";
  EXPECT_EQ(finished.signal, SIGINT) << "exit status " << finished.status;
  EXPECT_EQ(finished.err, "adauga: adaugarea in \"a.txt\" a fost anulata\n");
  EXPECT_TRUE(read_file(out) == prompted);
}

// Standard input's own pipe, FIFO or terminal named as the first file (/dev/stdin) would take the
// append into the run's own input, where it is lost, or, past what a pipe holds, waits for good
// for the run itself to read it. It is refused before anything is written, and nothing is shown.
enum class InputKind { pipe, fifo, terminal };

struct InputCase {
  const char* name;
  InputKind kind;
};

void PrintTo(const InputCase& c, std::ostream* os) {
  *os << c.name;
}

class InputAsFirstFile : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputAsFirstFile, IsRefusedWithNothingWritten) {
  SKIP_UNDER_AN_EMULATOR("/dev/stdin is a POSIX name");
  TemporaryFolder folder;
  write_file(folder.path() / "b.txt", "zz\n");
  const std::string names = "/dev/stdin b.txt\n";
  const std::string refused =
      "adauga: nu pot deschide \"/dev/stdin\" pentru adaugare: este chiar intrarea standard\n";
  Launch launch{.input = names};
  std::optional<Fifo> fifo;
  switch (GetParam().kind) {
    case InputKind::pipe:
      launch.input_through_pipe = true;
      break;
    case InputKind::fifo:
      fifo.emplace(folder.path() / "intrare");
      ASSERT_TRUE(fifo->open_for_writing());
      fifo->write_all(names);
      launch.input_path = (folder.path() / "intrare").string();
      break;
    case InputKind::terminal:
      launch.output = StandardOutputKind::terminal;
      launch.prompt = "Nume fisier ";
      launch.screen_complete = [&](const std::string& screen) {
        return screen.find("intrarea standard") != std::string::npos;
      };
      break;
  }
  const Finished finished = run_program(folder.path(), launch);
  EXPECT_EQ(finished.status, 1);
  if (GetParam().kind == InputKind::terminal) {
    EXPECT_NE(finished.out.find(refused.substr(0, refused.size() - 1)), std::string::npos)
        << finished.out;
    EXPECT_EQ(finished.out.find("zz"), std::string::npos) << finished.out;
  } else {
    EXPECT_EQ(finished.out, prompts);
    EXPECT_EQ(finished.err, refused);
  }
  if (fifo) {
    char left[16];
    const int reader = ::open((folder.path() / "intrare").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_LE(::read(reader, left, sizeof left), 0) << "the FIFO holds what was appended";
    ::close(reader);
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, InputAsFirstFile,
                         ::testing::Values(InputCase{"pipe", InputKind::pipe},
                                           InputCase{"fifo", InputKind::fifo},
                                           InputCase{"terminal", InputKind::terminal}),
                         [](const ::testing::TestParamInfo<InputCase>& param) {
                           return std::string(param.param.name);
                         });

// A kernel's pseudo-file tells the length 0 and has bytes all the same: as the second file it is
// read to its end, like any file, and appended whole.
class PseudoFile : public ::testing::TestWithParam<const char*> {};

TEST_P(PseudoFile, IsAppendedWhole) {
  const std::string path = GetParam();
  std::error_code missing;
  if (!fs::exists(path, missing)) GTEST_SKIP() << path << " is not on this system";
  TemporaryFolder folder;
  std::string name = path;
  if (custom_command()) {
    std::replace(name.begin(), name.end(), '/', '\\');
    name = "Z:" + name;
  }
  const Finished finished = run_program(folder.path(), {.input = "a.txt " + name + "\n"});
  const std::string kept = without_blanks(read_file(path));
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_EQ(finished.err, "");
  EXPECT_EQ(read_file(folder.path() / "a.txt"), kept);
  EXPECT_EQ(finished.out, prompts + kept);
}

INSTANTIATE_TEST_SUITE_P(Kernel, PseudoFile,
                         ::testing::Values("/proc/version", "/proc/sys/kernel/ostype",
                                           "/sys/devices/system/cpu/online"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           std::string name = param.param + 1;
                           std::replace(name.begin(), name.end(), '/', '_');
                           return name;
                         });

}  // namespace
}  // namespace adauga::testing
