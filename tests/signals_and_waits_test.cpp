// Signals and waits: an interrupted append is undone and ends by its signal, an ignored signal
// stays ignored, and the waits for a lock or a FIFO end as they should.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "beside_a_run.hpp"
#include "whole_program.hpp"

namespace adauga::testing {
namespace {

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

// The run ends while the lock is still held: it does not wait on for the lock to come.
TEST_F(LockWait, ASignalEndsItAsItWould) {
  bool ended_while_locked = false;
  const Finished finished = run_while_locked({.input = "a.txt b.txt\n"}, [&](pid_t pid) {
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ended_while_locked = eventually([&] {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      return !std::getline(stat, line) || line.find(") Z ") != std::string::npos;
    });
  });
  EXPECT_TRUE(ended_while_locked) << "the run waited on for the lock after the signal";
  EXPECT_EQ(finished.signal, SIGTERM) << "exit status " << finished.status;
  EXPECT_EQ(finished.err, "");
  EXPECT_EQ(read_file(a), "vechi\n");
}

// A signal the instant the lock is taken, before anything is read: it is caught already, so the
// run says that it undid the append, and ends by the signal.
TEST(LockedFirstFile, ASignalTheInstantTheLockIsTakenIsSaid) {
  SKIP_UNDER_AN_EMULATOR(wine_signals);
  if (!have_strace()) GTEST_SKIP() << "strace is missing";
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

// How many calls a traced run of `launch` makes that `trace` names, up to and including the first
// whose line `which` matches, or the last where `last_one`; 0 where none does.
std::size_t calls_up_to(const fs::path& folder, const Launch& launch, const std::string& trace,
                        const std::regex& which, bool last_one = false) {
  const fs::path log = folder / "calls.log";
  Launch counted = launch;
  counted.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  counted.command = {"strace", "-o", log.string(), "-e", "trace=" + trace};
  for (const auto& word : program_command()) counted.command.push_back(word);
  run_program(folder, counted);
  std::ifstream lines(log);
  std::size_t count = 0, found = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("+++") || line.starts_with("---")) continue;
    ++count;
    if (!std::regex_search(line, which)) continue;
    found = count;
    if (!last_one) break;
  }
  return found;
}

// The look at the first file that the display after the append takes, to know its length and
// kind, fails: the display cannot know where to end, so it shows nothing, and the run says why
// rather than end with a display that is missing and unsaid.
TEST(FailedLook, AtTheFirstFileBeforeTheDisplayIsSaid) {
  SKIP_UNDER_AN_EMULATOR("the calls are the native system's");
  if (!have_strace()) GTEST_SKIP() << "strace is missing";
  TemporaryFolder folder;
  const fs::path a = folder.path() / "a.txt";
  const auto put_back = [&] {
    write_file(a, "vechi\n");
    write_file(folder.path() / "b.txt", "x y");
  };
  put_back();
  const Launch launch{.input = "a.txt b.txt\n"};
  // The first look that finds the first file grown by the append is the display's.
  const std::size_t at =
      calls_up_to(folder.path(), launch, "newfstatat,fstat",
                  std::regex(R"(^(newfstatat|fstat)\(\d+, .*S_IFREG.*st_size=8,)"));
  ASSERT_GT(at, 0u) << "the run never looked at the grown first file";
  put_back();
  const Finished finished = run_program(
      folder.path(),
      traced(launch, {"-e", "inject=newfstatat,fstat:error=EIO:when=" + std::to_string(at)}));
  EXPECT_EQ(finished.status, 1) << finished.err;
  EXPECT_TRUE(std::regex_match(
      finished.err,
      expected_pattern("adauga: eroare la citirea din \"a.txt\": {EIO}\n" + append_made())))
      << finished.err;
  EXPECT_EQ(read_file(a), "vechi\nxy");
  EXPECT_EQ(finished.out, prompts);
}

// Another program opens the first file while the run holds it, here in the display after the
// append, which waits for standard output's reader: the open is answered at once. The run takes
// no lease on the file, which would have the system refuse an open that will not wait until the
// run, which cannot answer while it waits, gave it up.
TEST(OtherPrograms, AnOpenOfTheFirstFileIsNotHeldUp) {
  SKIP_UNDER_AN_EMULATOR("the open that will not wait is the native system's");
  TemporaryFolder folder;
  const fs::path a = folder.path() / "a.txt";
  write_file(a, "vechi\n");
  const std::string text(4 << 20, 'x');
  write_file(folder.path() / "b.txt", text);
  int refused = -1;
  const Finished finished = run_program(
      folder.path(), {.input = "a.txt b.txt\n",
                      .output = StandardOutputKind::summary,
                      .output_paused_at = prompts.size() + 1,
                      .while_output_paused = [&] {
                        const int first = ::open(a.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                        refused = first < 0 ? errno : 0;
                        if (first >= 0) ::close(first);
                      }});
  EXPECT_EQ(refused, 0) << "the open waited for the run: " << std::strerror(refused);
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_EQ(finished.err, "");
  EXPECT_EQ(finished.out_size, prompts.size() + 5 + text.size());
  EXPECT_TRUE(read_file(a) == "vechi\n" + text);
}

// A run of a.txt and b.txt under strace with a signal at one exact call, whose index a traced run
// without the signal finds first; the files are put back as they were between the two runs.
class SignalAtOneCall : public ::testing::Test {
 protected:
  void SetUp() override {
    if (posix_only()) GTEST_SKIP() << wine_signals;
    if (!have_strace()) GTEST_SKIP() << "strace is missing";
    put_back();
  }

  // The first file as `old` from now on.
  void put_back(const std::string& old) {
    old_first_ = old;
    put_back();
  }
  void put_back() {
    write_file(a, old_first_);
    write_file(folder.path() / "b.txt", "x y");
  }

  // `signal` at the call of `launch` that `call` names and whose line `which` matches: the first
  // such, or the last where `last_one`.
  Finished signalled_at(const Launch& launch, const std::string& call, const std::regex& which,
                        const std::string& signal, bool last_one = false) {
    const std::size_t at = calls_up_to(folder.path(), launch, call, which, last_one);
    EXPECT_GT(at, 0u) << "the run never made that " << call;
    put_back();
    return run_program(folder.path(), traced(launch, {"-e", "inject=" + call + ":signal=" + signal +
                                                                ":when=" + std::to_string(at)}));
  }

  TemporaryFolder folder;
  const fs::path a = folder.path() / "a.txt";
  std::string old_first_ = "vechi\n";
};

// A signal that the caller ignored, sent in the instant that the run sets its handler in place of
// the ignored disposition, before the run can know it was ignored: the run goes on to its end.
TEST_F(SignalAtOneCall, AnIgnoredOneWhileTheHandlersAreSetIsPassedOver) {
  const Finished finished =
      signalled_at({.input = "a.txt b.txt\n", .ignored_signals = {SIGHUP}}, "rt_sigaction",
                   std::regex(R"(^rt_sigaction\(SIGHUP, \{sa_handler=0x)"), "SIGHUP");
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_EQ(finished.err, "");
  EXPECT_EQ(read_file(a), "vechi\nxy");
  EXPECT_EQ(finished.out, prompts + "vechixy");
}

// A signal the instant the append's last block has landed in the first file, with the copy
// complete: the append is still undone and said, the run ends by the signal, and nothing of the
// append is on standard output, whether the display waits for the append into a file or a pipe,
// or follows it into a file and is withdrawn.
TEST_F(SignalAtOneCall, AtTheAppendsLastWriteUndoesIt) {
  const std::string undone = "adauga: adaugarea in \"a.txt\" a fost anulata\n";
  for (const StandardOutputKind output : {StandardOutputKind::file, StandardOutputKind::pipe}) {
    put_back();
    const Finished finished = signalled_at({.input = "a.txt b.txt\n", .output = output}, "write",
                                           std::regex(R"(^write\(\d+, "xy", 2\))"), "SIGTERM");
    EXPECT_EQ(finished.signal, SIGTERM)
        << "exit status " << finished.status << ": " << finished.err;
    EXPECT_EQ(finished.err, undone);
    EXPECT_EQ(read_file(a), "vechi\n");
    EXPECT_EQ(finished.out, prompts);
  }

  std::string words;
  while (words.size() < (16u << 20)) words += "cuvant ";
  const auto followed = [&] {
    put_back();
    write_file(folder.path() / "b.txt", words);
    write_file(folder.path() / "iesire.txt", "");
  };
  followed();
  const Launch into_a_file{.input = "a.txt b.txt\n",
                           .output = StandardOutputKind::file_of_the_folder_new,
                           .output_path = "iesire.txt"};
  // The append's writes are this thread's alone while the display follows on its own.
  const std::size_t at =
      calls_up_to(folder.path(), into_a_file, "write", std::regex(R"(^write\(\d+, "cuvant)"), true);
  ASSERT_GT(at, 0u);
  followed();
  const Finished finished = run_program(
      folder.path(),
      traced(into_a_file, {"-e", "inject=write:signal=SIGTERM:when=" + std::to_string(at)}));
  EXPECT_EQ(finished.signal, SIGTERM) << "exit status " << finished.status << ": " << finished.err;
  EXPECT_EQ(finished.err, undone);
  EXPECT_EQ(read_file(a), "vechi\n");
  EXPECT_EQ(read_file(folder.path() / "iesire.txt"), prompts + "vechi");
}

// A signal at the display's first write, once the append is whole, with more left to show: the
// append stays, the line says so and that the display was cut short, and the run ends by the
// signal, into a file or a pipe alike. A script that sees the signal alone could not tell whether
// to run it again. At the last write, with everything shown, nothing was cut short and no line
// says so; the run still ends by the signal that asked it to.
TEST_F(SignalAtOneCall, InTheDisplaySaysTheAppendIsWholeAndWhetherTheDisplayWasCutShort) {
  const std::string cut_short =
      "adauga: adaugarea in \"a.txt\" s-a facut; afisarea a fost intrerupta\n";
  // Shown in several writes, and too short to be shown beside the append.
  const std::string longer = "vechi\n" + std::string(3 << 20, 'x');
  for (const StandardOutputKind output : {StandardOutputKind::file, StandardOutputKind::pipe}) {
    put_back(longer);
    Finished finished = signalled_at({.input = "a.txt b.txt\n", .output = output}, "write",
                                     std::regex(R"(^write\(1, "vechixx)"), "SIGTERM");
    EXPECT_EQ(finished.signal, SIGTERM)
        << "exit status " << finished.status << ": " << finished.err;
    EXPECT_EQ(finished.err, cut_short);
    EXPECT_TRUE(read_file(a) == longer + "xy");
    const std::string whole = prompts + without_blanks(longer) + "xy";
    EXPECT_LT(finished.out.size(), whole.size());
    EXPECT_TRUE(whole.starts_with(finished.out));

    put_back("vechi\n");
    finished = signalled_at({.input = "a.txt b.txt\n", .output = output}, "write",
                            std::regex(R"(^write\(1, "vechixy", 7\))"), "SIGTERM");
    EXPECT_EQ(finished.signal, SIGTERM)
        << "exit status " << finished.status << ": " << finished.err;
    EXPECT_EQ(finished.err, "");
    EXPECT_EQ(read_file(a), "vechi\nxy");
    EXPECT_EQ(finished.out, prompts + "vechixy");
  }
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

}  // namespace
}  // namespace adauga::testing
