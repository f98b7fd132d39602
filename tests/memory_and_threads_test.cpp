// Large files, short memory and threads: a run on a file past 4 GiB, a run with little memory,
// the threads a large append starts and the memory that the display takes over.

#include <gtest/gtest.h>

#include "whole_program.hpp"

namespace adauga::testing {
namespace {

// A first file past 4 GiB, where 32-bit offsets and sizes would wrap. Most of it is a hole, so
// that it takes next to no room on disk.
TEST(LargeFile, AppendedAtItsTrueEndAndShownWhole) {
  TemporaryFolder folder;
  const fs::path large = folder.path() / "mare.bin";
  const std::uintmax_t hole_end = (std::uintmax_t{4} << 30) + 2;
  write_file(large, "abc");
  fs::resize_file(large, hole_end);
  {
    std::ofstream end(large, std::ios::binary | std::ios::app);
    ASSERT_TRUE(end << "xy");
  }
  write_file(folder.path() / "b.txt", "q r\ns");

  const Finished finished = run_program(
      folder.path(), {.input = "mare.bin b.txt\n", .output = StandardOutputKind::summary});

  EXPECT_EQ(finished.status, 0);
  EXPECT_EQ(finished.err, "");
  const std::uintmax_t grown = hole_end + 2 + 3;
  ASSERT_EQ(fs::file_size(large), grown);
  std::ifstream in(large, std::ios::binary);
  std::string last(8, '?');
  ASSERT_TRUE(in.seekg(-8, std::ios::end).read(last.data(), 8));
  EXPECT_EQ(last, "\0\0\0xyqrs"s);
  EXPECT_EQ(finished.out_size, prompts.size() + grown);
  EXPECT_EQ(finished.out.substr(0, prompts.size() + 4), prompts + "abc\0"s);
  ASSERT_GE(finished.out_tail.size(), 8u);
  EXPECT_EQ(finished.out_tail.substr(finished.out_tail.size() - 8), "\0\0\0xyqrs"s);
}

// An address space with room for the program and 1.5 MiB more: not enough for the buffer that
// a large file gets, nor for a second thread. The copy takes smaller blocks on one thread, and
// the run is whole.
TEST(ShortOfMemory, SmallerBlocksStillMakeAWholeRun) {
  if (sanitized()) GTEST_SKIP() << "a sanitizer's own memory does not fit the limit";
  if (custom_command()) GTEST_SKIP() << "the emulator's own memory does not fit the limit";
  TemporaryFolder folder;
  write_file(folder.path() / "b.txt", large(threads_text).text.str());
  const unsigned long limit = smallest_address_space() + (3ul << 19);
  const Finished finished = run_program(folder.path(), {.input = "a.txt b.txt\n",
                                                        .output = StandardOutputKind::summary,
                                                        .address_space_limit = limit});
  EXPECT_EQ(finished.status, 0) << "with " << limit << " bytes of address space";
  EXPECT_EQ(finished.err, "");
  EXPECT_EQ(finished.out_size, large(threads_text).shown.str().size());
  EXPECT_TRUE(read_file(folder.path() / "a.txt") == large(threads_text).kept.str());
}

// The threads a run starts, as strace counts them: a large append reads on a thread of its own
// only where no display runs beside it, for three threads cost more than two give back.
struct ThreadCase {
  const char* name;
  StandardOutputKind output;
  std::size_t threads;
};

class Threads : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(Threads, ALargeAppendReadsOnAThreadOfItsOwnOnlyAlone) {
  if (sanitized()) GTEST_SKIP() << "a sanitizer starts threads of its own";
  if (custom_command()) GTEST_SKIP() << "the emulator starts threads of its own";
  if (!have_strace()) GTEST_SKIP() << "strace is missing";
  TemporaryFolder folder;
  write_file(folder.path() / "b.txt", large(threads_text).text.str());
  const fs::path log = folder.path() / "threads.log";
  Launch launch{.input = "a.txt b.txt\n", .output = GetParam().output};
  launch.command = {"strace", "-f", "-o", log.string(), "-e", "trace=clone,clone3"};
  for (const auto& word : program_command()) launch.command.push_back(word);
  const Finished finished = run_program(folder.path(), launch);
  EXPECT_EQ(finished.status, 0);
  EXPECT_TRUE(read_file(folder.path() / "a.txt") == large(threads_text).kept.str());
  std::ifstream lines(log);
  std::size_t started = 0;
  // A call that another thread's line cuts in two ends on its "resumed" line.
  const std::regex thread_started(R"(\bclone3?\b.* = \d+$)");
  for (std::string line; std::getline(lines, line);) {
    started += std::regex_search(line, thread_started) ? 1 : 0;
  }
  EXPECT_EQ(started, GetParam().threads);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Threads,
    ::testing::Values(
        // The display follows the append into a file on a thread of its own; the append reads
        // on the thread that writes.
        ThreadCase{"display_beside", StandardOutputKind::file, 1},
        // Into a pipe the display waits for the append, which reads on a thread of its own.
        ThreadCase{"append_alone", StandardOutputKind::summary, 1}),
    [](const ::testing::TestParamInfo<ThreadCase>& param) {
      return std::string(param.param.name);
    });

// A display after the append reads the first file through the memory that the append took, made
// large enough for it: a small second file, a first file of 1 MiB, one mapping for the whole run.
TEST(ReusedMemory, TheDisplayAfterTheAppendTakesTheAppendsMemory) {
  if (sanitized()) GTEST_SKIP() << "a sanitizer maps memory of its own";
  if (custom_command()) GTEST_SKIP() << "the emulator maps memory of its own";
  if (!have_strace()) GTEST_SKIP() << "strace is missing";
  TemporaryFolder folder;
  std::string old, text;
  for (int line = 0; old.size() < (1u << 20); ++line) old += "vechi " + std::to_string(line) + "\n";
  while (text.size() < (64u << 10)) text += "cuvant nou\t";
  write_file(folder.path() / "a.txt", old);
  write_file(folder.path() / "b.txt", text);
  const fs::path log = folder.path() / "memory.log";
  // Into a pipe the display waits for the append.
  Launch launch{.input = "a.txt b.txt\n", .output = StandardOutputKind::summary};
  launch.command = {"strace", "-o", log.string(), "-e", "trace=mmap"};
  for (const auto& word : program_command()) launch.command.push_back(word);
  const Finished finished = run_program(folder.path(), launch);
  EXPECT_EQ(finished.status, 0);
  EXPECT_EQ(finished.out_size, prompts.size() + without_blanks(old + text).size());
  std::ifstream lines(log);
  std::size_t mapped = 0;
  const std::regex anonymous(R"(^mmap\(NULL, .*MAP_ANONYMOUS)");
  for (std::string line; std::getline(lines, line);) {
    mapped += std::regex_search(line, anonymous) ? 1 : 0;
  }
  EXPECT_EQ(mapped, 1u);
}

}  // namespace
}  // namespace adauga::testing
