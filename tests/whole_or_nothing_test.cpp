// Whole or nothing: a failed append leaves the first file as it was, another program's bytes
// survive the undo, a rename cannot turn the cut onto another file, and runs on one file take
// turns, each append landing whole.

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <vector>

#include "beside_a_run.hpp"
#include "whole_program.hpp"

namespace adauga::testing {
namespace {

// A failed append leaves the first file as it was before the run.
INSTANTIATE_TEST_SUITE_P(
    FailedAppends, CliTest,
    ::testing::Values(
        CliCase{.name = "file_size_limit_reached_half_way",
                .before = {{"a.txt", "vechi\n"}, {"b.txt", large(large_text).text}},
                .launch = {.input = "a.txt b.txt\n", .file_size_limit = 256ul << 10},
                .out = prompts + "vechi",
                .err = "adauga: eroare la scrierea in \"a.txt\": {EFBIG}\n"
                       "adauga: adaugarea in \"a.txt\" a fost anulata\n",
                .status = 1,
                .after = {{"a.txt", "vechi\n"}, {"b.txt", large(large_text).text}}},
        // As a shell leaves it: the limit must not kill the run half-way.
        CliCase{.name = "file_size_limit_with_its_signal_at_the_default",
                .before = {{"a.txt", "vechi\n"}, {"b.txt", large(large_text).text}},
                .launch = {.input = "a.txt b.txt\n",
                           .file_size_limit = 256ul << 10,
                           .file_size_signal = true},
                .out = prompts + "vechi",
                .err = "adauga: eroare la scrierea in \"a.txt\": {EFBIG}\n"
                       "adauga: adaugarea in \"a.txt\" a fost anulata\n",
                .status = 1,
                .after = {{"a.txt", "vechi\n"}, {"b.txt", large(large_text).text}},
                .posix_only = "Windows has no file size limit; Wine leaves its "
                              "signal to the program as the shell set it"},
        // The limit is the first file's length, so that not one byte of the append
        // lands, while the shorter output still fits.
        // The run may write the first file but not read it: nothing proves the
        // part that landed, so it stays, and the line gives the system's reason.
        CliCase{.name = "write_only_first_file_over_its_size_limit",
                .before = {{"a.txt", "vechi\n"}, {"b.txt", large(large_text).text}},
                .launch = {.input = "a.txt b.txt\n",
                           .unprivileged = true,
                           .file_size_limit = 256ul << 10},
                .out = prompts,
                .err = "adauga: eroare la scrierea in \"a.txt\": {EFBIG}\n"
                       "adauga: nu pot readuce \"a.txt\" la lungimea dinainte: "
                       "{EACCES}\n"
                       "adauga: nu pot deschide \"a.txt\" pentru citire: {EACCES}\n",
                .status = 1,
                .after = {{"a.txt", later([] {
                             return ("vechi\n" + large(large_text).kept.str())
                                 .substr(0, 256ul << 10);
                           })},
                          {"b.txt", large(large_text).text}},
                .setup =
                    [](const fs::path& f) {
                      fs::permissions(f / "a.txt", fs::perms::owner_write | fs::perms::group_write |
                                                       fs::perms::others_write);
                    },
                .posix_only = "Windows has no file size limit"},
        CliCase{
            .name = "every_write_fails",
            .before = {{"a.txt", std::string(64, 'x') + std::string(64, ' ')}, {"b.txt", "y z"}},
            .launch = {.input = "a.txt b.txt\n", .file_size_limit = 128},
            .out = prompts + std::string(64, 'x'),
            .err = "adauga: eroare la scrierea in \"a.txt\": {EFBIG}\n",
            .status = 1,
            .after = {{"a.txt", std::string(64, 'x') + std::string(64, ' ')}, {"b.txt", "y z"}}}),
    case_name);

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

// What the run says where the undo finds bytes that are not its own.
const std::string not_restored =
    "adauga: nu pot readuce \"a.txt\" la lungimea dinainte: fisierul a fost schimbat de alt "
    "program\n";

// Another program's write over bytes of `path` in place, as `dd conv=notrunc` does.
void write_in_place(const fs::path& path, std::streamoff at, const std::string& text) {
  std::fstream other(path, std::ios::binary | std::ios::in | std::ios::out);
  other.seekp(at);
  other << text;
}

// Another program writes over the appended part in place, leaving the length as the run left it,
// and the run is then interrupted: the second file is a FIFO, which cannot be read again, but
// what the run wrote reads back otherwise, so nothing is cut and the line says why.
TEST_F(FirstFileTest, InPlaceBytesAtTheLengthTheRunLeftAreNotCut) {
  SKIP_UNDER_AN_EMULATOR(wine_signals);
  start("ab cd ef");
  write_in_place(a, 8, "XY");
  ASSERT_EQ(kill(program->pid(), SIGTERM), 0);
  const Finished finished = program->wait();
  EXPECT_EQ(finished.signal, SIGTERM) << "exit status " << finished.status;
  EXPECT_EQ(finished.err, not_restored);
  EXPECT_EQ(read_file(a), "vechi\nabXYef");
}

// Another program writes the very bytes that the run wrote, in place, while the undo reads them
// back (held there by strace): they read back as the run's, and only the change time tells that
// the file was written meanwhile, so nothing is cut.
TEST_F(FirstFileTest, AWriteWhileTheUndoReadsBackIsNotCut) {
  SKIP_UNDER_AN_EMULATOR(wine_signals);
  if (!have_strace()) GTEST_SKIP() << "strace is missing";
  if (sanitized()) GTEST_SKIP() << "a sanitized build's loader reads with pread64 too";
  // The undo's read-back is the run's first pread64.
  start("ab cd ef", traced({}, {"-e", "inject=pread64:delay_enter=3000000:when=1"}));
  const pid_t run = traced_child(program->pid());
  ASSERT_NE(run, 0);
  ASSERT_EQ(kill(run, SIGTERM), 0);
  ASSERT_TRUE(eventually([&] { return in_call(run, SYS_pread64); }))
      << "the undo never read the appended part back";
  write_in_place(a, 6, "abcdef");
  const Finished finished = program->wait();
  EXPECT_EQ(finished.signal, SIGTERM) << "exit status " << finished.status;
  EXPECT_EQ(finished.err, not_restored);
  EXPECT_EQ(read_file(a), "vechi\nabcdef");
}

// The undo's read-back, the run's first pread64, held by strace once it has read: what another
// program writes then lies behind the read, and only the file's times can tell of it.
Launch read_back_held() {
  return traced({}, {"-e", "inject=pread64:delay_exit=1500000:when=1"});
}

// Starts the undo by a signal and waits until it has read the appended part back and is held
// there; false where it never came so far.
bool undo_held(Background& program) {
  const pid_t run = traced_child(program.pid());
  return run != 0 && kill(run, SIGTERM) == 0 &&
         eventually([&] { return in_call(run, SYS_pread64); });
}

bool can_hold_the_read_back() {
  return have_strace() && !sanitized();
}

// What another program does to the first file's status while the undo reads it back, changing
// none of its bytes: the undo goes ahead all the same, and the file appended to is cut back.
struct StatusChange {
  const char* name;
  std::function<void(const fs::path& a)> change;
  const char* cut_back;  // where the file appended to is by then
};

void PrintTo(const StatusChange& c, std::ostream* os) {
  *os << c.name;
}

class StatusChangeTest : public FirstFileTest,
                         public ::testing::WithParamInterface<StatusChange> {};

TEST_P(StatusChangeTest, DuringTheReadBackLeavesTheUndoToGoAhead) {
  SKIP_UNDER_AN_EMULATOR(wine_signals);
  if (!can_hold_the_read_back()) GTEST_SKIP() << "strace is missing, or the loader reads too";
  start("ab cd ef", read_back_held());
  ASSERT_TRUE(undo_held(*program)) << "the undo never read the appended part back";
  GetParam().change(a);
  const Finished finished = program->wait();
  EXPECT_EQ(finished.signal, SIGTERM) << "exit status " << finished.status;
  EXPECT_EQ(finished.err, "adauga: adaugarea in \"a.txt\" a fost anulata\n");
  EXPECT_EQ(read_file(folder.path() / GetParam().cut_back), "vechi\n");
}

INSTANTIATE_TEST_SUITE_P(
    Undo, StatusChangeTest,
    ::testing::Values(
        StatusChange{"a_new_mode",
                     [](const fs::path& a) {
                       fs::permissions(a, fs::perms::owner_read | fs::perms::owner_write);
                     },
                     "a.txt"},
        // As logrotate moves a log away.
        StatusChange{"a_rename",
                     [](const fs::path& a) { fs::rename(a, a.parent_path() / "a.txt.1"); },
                     "a.txt.1"},
        StatusChange{"a_hard_link",
                     [](const fs::path& a) { fs::create_hard_link(a, a.parent_path() / "legat"); },
                     "a.txt"},
        // As `touch -a` does, or a reader on a file system mounted strictatime.
        StatusChange{"a_new_access_time",
                     [](const fs::path& a) {
                       const timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
                       ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
                     },
                     "a.txt"}),
    [](const ::testing::TestParamInfo<StatusChange>& param) {
      return std::string(param.param.name);
    });

// A file system of another kind in an image file, mounted in a folder for as long as the object
// lives; `refused` says why it could not be, for a case to skip.
class MountedImage {
 public:
  MountedImage(const fs::path& folder, const std::string& kind)
      : at_(folder / "montat"), release_("umount " + quoted(at_)) {
    fs::create_directory(at_);
    const std::string image = quoted(folder / "imagine");
    std::string make = "truncate -s 32M " + image + " && ";
    if (kind == "ext4_with_128_byte_inodes") {
      make += "mkfs.ext4 -q -I 128 " + image + " && mount -o loop " + image + " " + quoted(at_);
    } else {
      // exfat-fuse takes a block device, and leaves it to the caller to give back.
      const std::string device = quoted(folder / "dispozitiv");
      make += "mkfs.exfat " + image + " && losetup -f --show " + image + " > " + device +
              " && mount.exfat-fuse \"$(cat " + device + ")\" " + quoted(at_);
      release_ += "; [ -s " + device + " ] && losetup -d \"$(cat " + device + ")\"";
    }
    if (geteuid() != 0) {
      refused = "a file system of its own is mounted only by root";
    } else if (!quietly(make)) {
      refused = "could not make and mount " + kind + " (e2fsprogs, exfatprogs, exfat-fuse, loop)";
      quietly(release_);
    }
  }
  ~MountedImage() {
    if (refused.empty()) quietly(release_);
  }
  MountedImage(const MountedImage&) = delete;
  MountedImage& operator=(const MountedImage&) = delete;

  const fs::path& at() const { return at_; }
  std::string refused;

 private:
  static std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }
  static bool quietly(const std::string& commands) {
    return std::system(("{ " + commands + "; } > /dev/null 2>&1").c_str()) == 0;
  }

  fs::path at_;
  std::string release_;  // what unmounts it, and gives back what it took
};

// File systems whose change time ticks in whole seconds, where a write in the same tick as a look
// leaves it as that look saw it.
class CoarseChangeTime : public ::testing::TestWithParam<const char*> {};

// Another program writes other bytes over the appended part, behind the undo's read-back: they
// were read back as the run's, and the change time tells of the write only because the undo
// waited for the clock to pass the tick of its first look.
TEST_P(CoarseChangeTime, AWriteBehindTheUndosReadBackIsNotCut) {
  SKIP_UNDER_AN_EMULATOR("the mount is the native system's");
  if (!can_hold_the_read_back()) GTEST_SKIP() << "strace is missing, or the loader reads too";
  TemporaryFolder folder;
  const MountedImage mounted(folder.path(), GetParam());
  if (!mounted.refused.empty()) GTEST_SKIP() << mounted.refused;
  const fs::path a = mounted.at() / "a.txt";
  write_file(a, "vechi\n");
  // exFAT holds no FIFO: the second file stays outside.
  Fifo fifo(folder.path() / "b");
  ASSERT_TRUE(fifo.open_for_writing());
  Launch launch = read_back_held();
  launch.input = "montat/a.txt b\n";
  Background program(folder.path(), launch);
  fifo.write_all("ab cd ef");
  ASSERT_TRUE(eventually([&] { return size_of(a) == 12; }));
  ASSERT_TRUE(undo_held(program)) << "the undo never read the appended part back";
  write_in_place(a, 6, "XY");
  const Finished finished = program.wait();
  EXPECT_EQ(finished.signal, SIGTERM) << "exit status " << finished.status;
  EXPECT_EQ(finished.err,
            "adauga: nu pot readuce \"montat/a.txt\" la lungimea dinainte: fisierul a fost "
            "schimbat de alt program\n");
  EXPECT_EQ(read_file(a), "vechi\nXYcdef");
}

INSTANTIATE_TEST_SUITE_P(FileSystems, CoarseChangeTime,
                         ::testing::Values("ext4_with_128_byte_inodes", "exfat_through_fuse"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           return std::string(param.param);
                         });

// Another program cuts the first file back while the undo is about to read the appended part
// back: the read finds the file's end where the run's bytes were, and the run ends, saying that
// the file was changed, rather than read on at that end for good.
TEST_F(FirstFileTest, ACutBeforeTheUndosReadBackEndsIt) {
  SKIP_UNDER_AN_EMULATOR(wine_signals);
  if (!can_hold_the_read_back()) GTEST_SKIP() << "strace is missing, or the loader reads too";
  start("ab cd ef", traced({}, {"-e", "inject=pread64:delay_enter=1500000:when=1"}));
  ASSERT_TRUE(undo_held(*program)) << "the undo never read the appended part back";
  fs::resize_file(a, 6);
  const bool ended = eventually([&] { return !program->running(); });
  if (!ended) kill(traced_child(program->pid()), SIGKILL);
  const Finished finished = program->wait();
  ASSERT_TRUE(ended) << "the undo read on at the file's end";
  EXPECT_EQ(finished.signal, SIGTERM) << "exit status " << finished.status;
  EXPECT_EQ(finished.err, not_restored);
  EXPECT_EQ(read_file(a), "vechi\n");
}

// A run that goes whole never cuts the first file and takes no room past its end: a program that
// appends to the file meanwhile, as a logger does, cannot lose a line to a cut that looked at the
// length an instant before.
TEST(WholeRun, NeverCutsTheFirstFileNorTakesRoom) {
  SKIP_UNDER_AN_EMULATOR("the calls are the native system's");
  if (!have_strace()) GTEST_SKIP() << "strace is missing";
  TemporaryFolder folder;
  std::string words;
  while (words.size() < (16u << 20)) words += "cuvant ";
  write_file(folder.path() / "a.txt", "vechi\n");
  write_file(folder.path() / "b.txt", words);
  const fs::path log = folder.path() / "calls.log";
  Launch launch{.input = "a.txt b.txt\n", .output = StandardOutputKind::summary};
  launch.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  launch.command = {"strace", "-f", "-o", log.string(), "-e", "trace=ftruncate,fallocate"};
  for (const auto& word : program_command()) launch.command.push_back(word);
  const Finished finished = run_program(folder.path(), launch);
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_EQ(size_of(folder.path() / "a.txt"), 6 + without_blanks(words).size());
  const std::string calls = read_file(log);
  EXPECT_EQ(calls.find("ftruncate("), std::string::npos) << calls;
  EXPECT_EQ(calls.find("fallocate("), std::string::npos) << calls;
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
    ASSERT_TRUE(hold_still(pid));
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

// A run leaves the first file taking no more of the disk than its bytes do, whatever its blanks
// left of the second file.
TEST(RoomForTheAppend, WhatTheBlanksLeftIsGivenBack) {
  SKIP_UNDER_AN_EMULATOR("the room on disk is the native system's");
  TemporaryFolder folder;
  std::string half_blank;
  while (half_blank.size() < (8u << 20)) half_blank += "x ";
  write_file(folder.path() / "a.txt", "vechi\n");
  write_file(folder.path() / "b.txt", half_blank);
  const Finished finished =
      run_program(folder.path(), {.input = "a.txt b.txt\n", .output = StandardOutputKind::summary});
  EXPECT_EQ(finished.status, 0) << finished.err;
  struct stat status {};
  ASSERT_EQ(::stat((folder.path() / "a.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_size, static_cast<off_t>(6 + half_blank.size() / 2));
  EXPECT_LT(static_cast<std::uintmax_t>(status.st_blocks) * 512, status.st_size + (1u << 20))
      << "the first file keeps room past its end";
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

}  // namespace
}  // namespace adauga::testing
