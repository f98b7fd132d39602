// Standard streams that are one of the files, or closed, and files that are devices, FIFOs,
// pseudo-files or standard input: apart from the refusals, each run gives what appending and then
// showing gives.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>

#include "beside_a_run.hpp"
#include "whole_program.hpp"

namespace adauga::testing {
namespace {

// What the plain order gives where standard output is the second file, written in place near its
// end (1<> and a seek): the prompts land over some of its bytes before it is read, and the display
// over those that follow them once the append is done. Near the end, so that a display beside the
// append would write there long before the append read it.
constexpr long near_the_end = static_cast<long>(large_text_size) - 100000;

struct InPlace {
  std::string a, b;
};

const InPlace& display_over_the_second_file() {
  static const InPlace after = [] {
    const auto at = static_cast<std::size_t>(near_the_end);
    std::string read = large_text();
    read.replace(at, prompts.size(), prompts);
    const std::string a = large_text() + without_blanks(read);
    std::string b = read.substr(0, at + prompts.size()) + without_blanks(a);
    if (b.size() < read.size()) b += read.substr(b.size());
    return InPlace{a, b};
  }();
  return after;
}

// Standard streams that are one of the files, or closed; files that are devices or standard
// input. Apart from the refusals, each run gives what appending and then showing gives.
INSTANTIATE_TEST_SUITE_P(
    Streams, CliTest,
    ::testing::Values(
        CliCase{.name = "display_appended_to_the_second_file",
                .before = {{"a.txt", large(large_text).text}, {"b.txt", large(large_text).text}},
                .launch = {.input = "a.txt b.txt\n",
                           .output = StandardOutputKind::file_of_the_folder,
                           .output_path = "b.txt"},
                .after = {{"a.txt", later([] {
                             return large_text() + without_blanks(large_text() + prompts);
                           })},
                          {"b.txt", later([] {
                             return large_text() + prompts + large(large_text).kept.str() +
                                    without_blanks(large_text() + prompts);
                           })}}},
        CliCase{.name = "display_over_the_second_file",
                .before = {{"a.txt", large(large_text).text}, {"b.txt", large(large_text).text}},
                .launch = {.input = "a.txt b.txt\n",
                           .output = StandardOutputKind::file_of_the_folder_in_place,
                           .output_path = "b.txt",
                           .output_offset = near_the_end},
                .after = {{"a.txt", later([] { return display_over_the_second_file().a; })},
                          {"b.txt", later([] { return display_over_the_second_file().b; })}},
                .posix_only = wine_output_identity},
        CliCase{.name = "first_file_is_standard_output",
                .before = {{"b.txt", letters}},
                .launch = {.input = "/dev/stdout b.txt\n", .output = StandardOutputKind::summary},
                .out = prompts + "abcd",
                .err = "adauga: nu pot afisa \"/dev/stdout\": iesirea standard este chiar acest "
                       "fisier\n" +
                       append_made("/dev/stdout"),
                .status = 1,
                .after = {{"b.txt", letters}},
                .posix_only = "Windows has no /dev/stdout"},
        CliCase{.name = "first_file_is_a_device_that_never_ends",
                .before = {{"b.txt", letters}},
                .launch = {.input = "/dev/zero b.txt\n"},
                .out = prompts,
                .err = "adauga: nu pot afisa \"/dev/zero\": nu este un fisier obisnuit\n" +
                       append_made("/dev/zero"),
                .status = 1,
                .after = {{"b.txt", letters}},
                .posix_only = "Windows has no /dev/zero"},
        CliCase{.name = "first_file_is_the_null_device",
                .before = {{"b.txt", letters}},
                .launch = {.input = "/dev/null b.txt\n"},
                .out = prompts,
                .after = {{"b.txt", letters}},
                .posix_only = "Windows names it NUL"},
        on_windows(CliCase{.name = "first_file_is_nul",
                           .before = {{"b.txt", letters}},
                           .launch = {.input = "NUL b.txt\n"},
                           .out = prompts,
                           .after = {{"b.txt", letters}}}),
        CliCase{.name = "second_file_is_standard_input_from_a_file",
                .launch = {.input = "jurnal.txt /dev/stdin\nazi am scris\n"},
                .out = prompts + "aziamscris",
                .after = {{"jurnal.txt", "aziamscris"}},
                .posix_only = "Windows has no /dev/stdin"},
        // With the descriptors that the system allows all taken by the standard streams, no
        // file can be opened; none may take the number of a stream that was closed.
        CliCase{.name = "closed_standard_error",
                .before = {{"a.txt", "vechi\n"}, {"b.txt", letters}},
                .launch = {.input = "a.txt b.txt\n", .descriptor_limit = 3, .closed_streams = {2}},
                .out = prompts,
                .status = 1,
                .after = {{"a.txt", "vechi\n"}, {"b.txt", letters}},
                .posix_only = "Windows handles are no small numbers",
                .unsanitized = true},
        CliCase{.name = "closed_standard_output",
                .before = {{"a.txt", "vechi\n"}, {"b.txt", letters}},
                .launch = {.input = "a.txt b.txt\n", .descriptor_limit = 3, .closed_streams = {1}},
                .err = "adauga: eroare la scrierea la iesirea standard: {EBADF}\n"
                       "adauga: nu pot deschide \"a.txt\" pentru adaugare: {EMFILE}\n"
                       "adauga: nu pot deschide \"b.txt\" pentru citire: {EMFILE}\n",
                .status = 1,
                .after = {{"a.txt", "vechi\n"}, {"b.txt", letters}},
                .posix_only = "Windows handles are no small numbers",
                .unsanitized = true},
        CliCase{.name = "closed_standard_input",
                .before = {{"a.txt", "vechi\n"}},
                .launch = {.input = "a.txt b.txt\n", .descriptor_limit = 3, .closed_streams = {0}},
                .out = prompt1,
                .err = "adauga: eroare la citirea de la intrarea standard: {EBADF}\n",
                .status = 1,
                .after = {{"a.txt", "vechi\n"}},
                .posix_only = "Windows handles are no small numbers",
                .unsanitized = true}),
    case_name);

// Into the null device the first file goes as it is, sent inside the system, and nothing of it is
// read into the program; a failed send is a failed read of the first file, and is said. Where the
// system sends nothing (no sendfile for these files), the display reads the file itself, and a
// failed read is still said.
Launch null_output_run(const TemporaryFolder& folder) {
  write_file(folder.path() / "a.txt", "vechi rand\n");
  write_file(folder.path() / "b.txt", "x y");
  Launch launch{.input = "a.txt b.txt\n",
                .output = StandardOutputKind::file_of_the_folder_new,
                .output_path = "/dev/null"};
  // A build with LeakSanitizer cannot end under a tracer with its leak check.
  launch.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  return launch;
}

// The program under strace, with the calls that `trace` names written to `log`.
Launch logged(Launch launch, const fs::path& log, const std::string& trace) {
  launch.command = {"strace", "-f", "-o", log.string(), "-e", "trace=" + trace};
  for (const auto& word : program_command()) launch.command.push_back(word);
  return launch;
}

void expect_failed_read(const Finished& failed, const TemporaryFolder& folder,
                        const std::string& first_file = "vechi rand\nxyxyxy") {
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(std::regex_match(
      failed.err,
      expected_pattern("adauga: eroare la citirea din \"a.txt\": {EIO}\n" + append_made())))
      << failed.err;
  EXPECT_EQ(read_file(folder.path() / "a.txt"), first_file);
}

TEST(NullOutput, AFailedSendOfTheFirstFileIsSaid) {
  if (custom_command()) GTEST_SKIP() << "strace cannot tell the emulator's own calls apart";
  if (!have_strace()) GTEST_SKIP() << "strace is missing";
  TemporaryFolder folder;
  const Launch launch = null_output_run(folder);
  const Finished whole = run_program(folder.path(), launch);
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.err, "");
  // The display's reads all happen inside the system.
  const fs::path log = folder.path() / "calls.log";
  ASSERT_EQ(run_program(folder.path(), logged(launch, log, "pread64,read,sendfile")).status, 0);
  std::ifstream lines(log);
  std::size_t sends = 0;
  std::string after_send;
  for (std::string line; std::getline(lines, line);) {
    const bool send = line.find("sendfile(") != std::string::npos;
    sends += send ? 1 : 0;
    if (sends > 0 && !send && line.find("+++") == std::string::npos) after_send += line + "\n";
  }
  EXPECT_GE(sends, 1u);
  EXPECT_EQ(after_send, "") << "the first file read into the program";
  expect_failed_read(
      run_program(folder.path(), traced(launch, {"-e", "inject=sendfile:error=EIO:when=1"})),
      folder);
}

TEST(NullOutput, WithoutASendAFailedReadOfTheFirstFileIsStillSaid) {
  if (custom_command()) GTEST_SKIP() << "strace cannot tell the emulator's own reads apart";
  if (!have_strace()) GTEST_SKIP() << "strace is missing";
  TemporaryFolder folder;
  Launch launch = null_output_run(folder);
  // The display reads the first file with pread; the append never does. A dynamically linked
  // build's loader reads its libraries so before the first prompt.
  const fs::path log = folder.path() / "preads.log";
  Launch counting = logged(launch, log, "pread64,write");
  const std::string no_send = "inject=sendfile:error=ENOSYS";
  counting.command.insert(counting.command.begin() + 1, {"-e", no_send});
  ASSERT_EQ(run_program(folder.path(), counting).status, 0);
  EXPECT_EQ(read_file(folder.path() / "a.txt"), "vechi rand\nxy");
  std::ifstream lines(log);
  std::size_t before = 0;
  for (std::string line; std::getline(lines, line) && line.find("write(1,") == std::string::npos;) {
    before += line.find("pread64(") != std::string::npos ? 1 : 0;
  }
  expect_failed_read(run_program(folder.path(), traced(launch, {"-e", no_send, "-e",
                                                                "inject=pread64:error=EIO:when=" +
                                                                    std::to_string(before + 1)})),
                     folder, "vechi rand\nxyxy");
}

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
  EXPECT_EQ(finished.err, "adauga: nu pot afisa \"a.fifo\": nu este un fisier obisnuit\n" +
                              append_made("a.fifo"));
  EXPECT_EQ(finished.out, prompts);
  EXPECT_TRUE(got == without_blanks(text))
      << got.size() << " bytes, expected " << without_blanks(text).size();
}

// The FIFO's reader leaves after the first block, in the middle of the append: what went into the
// FIFO is its reader's, and there is no end to cut back, so the run says why the append failed and
// nothing of an undo.
TEST(FifoAsFirstFile, AReaderThatLeavesMidAppendIsNoUndo) {
  SKIP_UNDER_AN_EMULATOR("Windows has no FIFOs");
  TemporaryFolder folder;
  write_file(folder.path() / "b.txt", std::string(4u << 20, 'x'));
  const Fifo fifo(folder.path() / "a.fifo");
  Background program(folder.path(), {.input = "a.fifo b.txt\n"});
  ASSERT_TRUE(eventually([&] { return waits_for_a_fifo_reader(program.pid()); }));
  const int reader = ::open((folder.path() / "a.fifo").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  char block[4096];
  EXPECT_GT(::read(reader, block, sizeof block), 0);
  ::close(reader);
  const Finished finished = program.wait();

  EXPECT_EQ(finished.status, 1);
  EXPECT_TRUE(std::regex_match(
      finished.err,
      expected_pattern("adauga: eroare la scrierea in \"a.fifo\": {EPIPE}\n"
                       "adauga: nu pot afisa \"a.fifo\": nu este un fisier obisnuit\n")))
      << finished.err;
  EXPECT_EQ(finished.out, prompts);
}

// Ends a process and every process it started, as SIGKILL to a tracer alone would leave its tracee
// running.
void kill_with_children(pid_t pid) {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  for (pid_t child; children >> child;) kill_with_children(child);
  kill(pid, SIGKILL);
}

// A reader that already waits at the FIFO when the run opens it gets every byte: the run is never
// a writer of the FIFO but through the open that writes the append. Each look at a file is held
// back a little, so that a writer of a moment before the real one would be seen, and gone.
TEST(FifoAsFirstFile, AReaderThatWaitsAlreadyGetsEveryByte) {
  SKIP_UNDER_AN_EMULATOR("Windows has no FIFOs");
  if (!have_strace()) GTEST_SKIP() << "strace is missing";
  TemporaryFolder folder;
  write_file(folder.path() / "b.txt", "x y\n");
  const Fifo fifo(folder.path() / "a.fifo");
  std::string got;
  std::thread reader([&] {
    const int fd = ::open((folder.path() / "a.fifo").c_str(), O_RDONLY | O_CLOEXEC);
    char block[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, block, sizeof block)) > 0;) got.append(block, n);
    if (fd >= 0) ::close(fd);
  });
  Launch launch{.input = "a.fifo b.txt\n", .environment = {"ASAN_OPTIONS=detect_leaks=0"}};
  launch.command = {"strace",    "-f", "-o",
                    "/dev/null", "-e", "inject=fstat,newfstatat:delay_enter=100000"};
  for (const auto& word : program_command()) launch.command.push_back(word);
  Background program(folder.path(), launch);
  reader.join();
  const bool ended = eventually([&] { return !program.running(); });
  if (!ended) kill_with_children(program.pid());
  const Finished finished = program.wait();

  EXPECT_TRUE(ended) << "the run still waited for a reader";
  EXPECT_EQ(got, "xy");
  EXPECT_EQ(finished.status, 1);
  EXPECT_EQ(finished.err, "adauga: nu pot afisa \"a.fifo\": nu este un fisier obisnuit\n" +
                              append_made("a.fifo"));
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
