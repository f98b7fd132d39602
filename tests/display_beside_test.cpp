// The display beside the append: the old part shown while the append runs, a display that
// follows it, and every way that such a display ends as the display after the append would.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "beside_a_run.hpp"
#include "whole_program.hpp"

namespace adauga::testing {
namespace {

// A first file large enough that its old part is shown while the append runs. The display and
// the error lines stay as a show after the append gives them: the append's lines come first, even
// where the display fails long before the append does.
const SharedText& large_old_and_appended() {
  static const SharedText text = later([] { return large_text() + large(large_text).kept.str(); });
  return text;
}

// Standard output is a pipe whose reader goes away once it has the prompts, before the second
// name arrives: the display's first write fails, while the append is still to come.
const Launch display_cut_off{.input = "a.txt b.txt\n",
                             .output = StandardOutputKind::summary,
                             .input_through_pipe = true,
                             .output_read_limit = 30,
                             .input_paused_at = 6};

Launch with_file_size_limit(Launch launch, unsigned long limit) {
  launch.file_size_limit = limit;
  return launch;
}

Launch without_threads(Launch launch) {
  // The leak check at the end of a sanitized build needs a thread of its own.
  launch.environment = {"ASAN_OPTIONS=detect_leaks=0"};
  launch.unprivileged = true;
  launch.process_limit = 1;
  return launch;
}

constexpr auto old_size = static_cast<unsigned long>(large_text_size);

INSTANTIATE_TEST_SUITE_P(
    LargeOldPart, CliTest,
    ::testing::Values(
        CliCase{.name = "large_old_part_and_large_append",
                .before = {{"a.txt", large(large_text).text}, {"b.txt", large(large_text).text}},
                .launch = {.input = "a.txt b.txt\n"},
                .out = later([] {
                  return prompts + large(large_text).kept.str() + large(large_text).kept.str();
                }),
                .after = {{"a.txt", large_old_and_appended()}, {"b.txt", large(large_text).text}}},
        CliCase{.name = "failed_append_behind_a_large_old_part",
                .before = {{"a.txt", large(large_text).text}, {"b.txt", large(large_text).text}},
                .launch = {.input = "a.txt b.txt\n", .file_size_limit = old_size + (512ul << 10)},
                .out = large(large_text).shown,
                .err = "adauga: eroare la scrierea in \"a.txt\": {EFBIG}\n"
                       "adauga: adaugarea in \"a.txt\" a fost anulata\n",
                .status = 1,
                .after = {{"a.txt", large(large_text).text}, {"b.txt", large(large_text).text}}},
        // The display fails at once; the append fails after tens of MiB.
        CliCase{.name = "failed_append_and_failed_display",
                .before = {{"a.txt", large(solid_text).text}, {"b.txt", large(threads_text).text}},
                .launch = with_file_size_limit(display_cut_off, solid_text_size + (24ul << 20)),
                .out = prompts,
                .err = "adauga: eroare la scrierea in \"a.txt\": {EFBIG}\n"
                       "adauga: adaugarea in \"a.txt\" a fost anulata\n"
                       "adauga: eroare la scrierea la iesirea standard: {EPIPE}\n",
                .status = 1,
                .after = {{"a.txt", large(solid_text).text}, {"b.txt", large(threads_text).text}}},
        // Standard output goes to the end of the first file: the display, which would read
        // what it writes, is left out, and nothing of it mixes with the append.
        CliCase{
            .name = "display_into_the_first_file",
            .before = {{"a.txt", large(large_text).text}, {"b.txt", large(large_text).text}},
            .launch = {.input = "a.txt b.txt\n",
                       .output = StandardOutputKind::file_of_the_folder,
                       .file_size_limit = 64ul << 20,
                       .output_path = "a.txt"},
            .err = "adauga: nu pot afisa \"a.txt\": iesirea standard este chiar acest fisier\n" +
                   append_made(),
            .status = 1,
            .after = {{"a.txt",
                       later([] { return large_text() + prompts + large(large_text).kept.str(); })},
                      {"b.txt", large(large_text).text}},
            .posix_only = wine_output_identity},
        // The old part is then shown after the append, and its failure still said.
        CliCase{.name = "failed_display_and_no_thread_to_be_had",
                .before = {{"a.txt", large(solid_text).text}, {"b.txt", large(solid_text).text}},
                .launch = without_threads(display_cut_off),
                .out = prompts,
                .err = "adauga: eroare la scrierea la iesirea standard: {EPIPE}\n" + append_made(),
                .status = 1,
                .after = {{"a.txt", solid_old_and_appended()}, {"b.txt", large(solid_text).text}},
                .setup = [](const fs::path& f) { fs::permissions(f / "a.txt", fs::perms::all); }}),
    case_name);

// Another program cuts the first file while its old part is shown beside the append, with the
// display held in a write to standard output's pipe: the old part ends short of where it did, and
// the run says that what it showed may not match the file, rather than end silently.
TEST(OldPartBeside, AFirstFileCutWhileItIsShownIsSaid) {
  SKIP_UNDER_AN_EMULATOR("the Windows build shows nothing beside the append");
  TemporaryFolder folder;
  std::string old_words, words;
  while (old_words.size() < (16u << 20)) old_words += "vechi ";
  while (words.size() < (8u << 20)) words += "cuvant ";
  const fs::path a = folder.path() / "a.txt";
  write_file(a, old_words);
  write_file(folder.path() / "b.txt", words);
  // Then the file is shorter than its old part, however much of the append lands after the cut.
  const std::uintmax_t kept = 4u << 20;
  const Finished finished =
      run_program(folder.path(), {.input = "a.txt b.txt\n",
                                  .output = StandardOutputKind::summary,
                                  .output_paused_at = prompts.size() + (1u << 20),
                                  .while_output_paused = [&] { fs::resize_file(a, kept); }});
  EXPECT_EQ(finished.status, 1);
  EXPECT_EQ(finished.err,
            "adauga: ce am afisat din \"a.txt\" poate sa nu se potriveasca cu fisierul: a fost "
            "schimbat de alt program\n" +
                append_made());
  EXPECT_LT(size_of(a), old_words.size());
}

// Address spaces around what the display beside the append needs, from where its thread cannot
// be had to where all of its buffers can: every run ends as the plain order does, whole, or with
// an append that failed for want of memory, undone and said, and nothing more on standard output
// than a display after it gives.
TEST(ShortOfMemory, AroundTheDisplaysThreadEveryRunIsThePlainOrders) {
  if (sanitized()) GTEST_SKIP() << "a sanitizer's own memory does not fit the limit";
  if (custom_command()) GTEST_SKIP() << "the emulator's own memory does not fit the limit";
  TemporaryFolder folder;
  std::string text;
  while (text.size() < display_beside_from + (1u << 20)) text += "cuvant ";
  write_file(folder.path() / "b.txt", text);
  const std::string kept = without_blanks(text);
  const std::regex documented(
      "(adauga: (eroare la citirea din \"[ab].txt\": .+|adaugarea in \"a.txt\" a fost anulata|"
      "eroare neprevazuta: .+)\n)+");
  const unsigned long smallest = smallest_address_space();
  for (unsigned long limit = smallest + (6ul << 20); limit <= smallest + (12ul << 20);
       limit += 64ul << 10) {
    write_file(folder.path() / "a.txt", "vechi\n");
    const Finished finished =
        run_program(folder.path(), {.input = "a.txt b.txt\n", .address_space_limit = limit});
    const std::string grown = read_file(folder.path() / "a.txt");
    if (finished.status == 0) {
      EXPECT_TRUE(grown == "vechi\n" + kept) << limit;
      EXPECT_TRUE(finished.out == "Nume fisier 1: Nume fisier 2: vechi" + kept) << limit;
      EXPECT_EQ(finished.err, "") << limit;
    } else {
      EXPECT_EQ(finished.status, 1) << limit;
      EXPECT_TRUE(std::regex_match(finished.err, documented)) << limit << ": " << finished.err;
      EXPECT_EQ(grown, "vechi\n") << limit << ": " << finished.err;
      EXPECT_TRUE(std::string("Nume fisier 1: Nume fisier 2: vechi").starts_with(finished.out))
          << limit << ": " << finished.out.size() << " bytes shown";
    }
  }
}

// Two views of one file through an overlay, the first file by one and standard output by the
// other: no identity tells that they are one file. The display waits for the append, so the first
// file holds the whole append in one piece, and after it what a display after the append writes
// into it, once.
struct OverlayCase {
  const char* name;
  const char* first;   // the first file's view
  const char* output;  // standard output's
};

void PrintTo(const OverlayCase& c, std::ostream* os) {
  *os << c.name;
}

class OverlayViews : public ::testing::TestWithParam<OverlayCase> {};

TEST_P(OverlayViews, TheDisplayWaitsForTheAppend) {
  if (custom_command()) GTEST_SKIP() << "the mount is the native system's";
  TemporaryFolder folder;
  const fs::path root = folder.path();
  for (const char* part : {"jos", "sus", "lucru", "vedere"}) fs::create_directory(root / part);
  const std::string options = "lowerdir=" + (root / "jos").string() +
                              ",upperdir=" + (root / "sus").string() +
                              ",workdir=" + (root / "lucru").string();
  if (::mount("overlay", (root / "vedere").c_str(), "overlay", 0, options.c_str()) != 0) {
    GTEST_SKIP() << "no overlayfs can be mounted here: " << std::strerror(errno);
  }
  const std::string mounted_at = (root / "vedere").string();
  const std::unique_ptr<const char, void (*)(const char*)> mounted(
      mounted_at.c_str(), [](const char* path) { ::umount2(path, MNT_DETACH); });
  write_file(root / "vedere" / "a.txt", "vechi unu\n");
  std::string text;
  while (text.size() < (4u << 20)) text += "cuvant ";
  write_file(root / "b.txt", text);
  const OverlayCase& c = GetParam();
  const Finished finished = run_program(root, {.input = std::string(c.first) + "/a.txt b.txt\n",
                                               .output = StandardOutputKind::file_of_the_folder,
                                               .output_path = std::string(c.output) + "/a.txt"});
  EXPECT_EQ(finished.status, 0) << finished.err;
  const std::string appended = "vechi unu\nNume fisier 1: Nume fisier 2: " + without_blanks(text);
  EXPECT_TRUE(read_file(root / "sus" / "a.txt") == appended + without_blanks(appended));
}

INSTANTIATE_TEST_SUITE_P(
    Views, OverlayViews,
    ::testing::Values(OverlayCase{"first_merged_output_upper", "vedere", "sus"},
                      OverlayCase{"first_upper_output_merged", "sus", "vedere"}),
    [](const ::testing::TestParamInfo<OverlayCase>& param) {
      return std::string(param.param.name);
    });

// A standard output that shares a small file system with the first file: the display, which
// the plain order puts after the append, never takes the room that the append needs, however
// the two would race. The file system is a tmpfs of the case's own, with room for the append but
// not for the display too.
TEST(NearlyFullDisk, TheDisplayNeverTakesTheAppendsRoom) {
  if (custom_command()) GTEST_SKIP() << "the mount is the native system's";
  TemporaryFolder folder;
  const fs::path small = folder.path() / "mic";
  fs::create_directory(small);
  // Room for the first file, its append and a quarter more.
  const std::string room = "size=" + std::to_string(large_text().size() * 9 / 4 / 1024) + "k";
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, room.c_str()) != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  }
  const std::unique_ptr<const char, void (*)(const char*)> mounted(
      small.c_str(), [](const char* path) { ::umount2(path, MNT_DETACH); });
  const std::string grown = large_text() + large(large_text).kept.str();
  write_file(folder.path() / "b.txt", large_text());
  for (int round = 0; round < 10; ++round) {
    write_file(small / "a.txt", large_text());
    fs::remove(small / "out");
    const Finished finished =
        run_program(folder.path(), {.input = "mic/a.txt b.txt\n",
                                    .output = StandardOutputKind::file_of_the_folder,
                                    .output_path = "mic/out"});
    EXPECT_TRUE(read_file(small / "a.txt") == grown) << "round " << round;
    EXPECT_EQ(finished.status, 1) << "round " << round;
    EXPECT_TRUE(std::regex_match(
        finished.err,
        expected_pattern("adauga: eroare la scrierea la iesirea standard: {ENOSPC}\n" +
                         append_made("mic/a.txt"))))
        << "round " << round << ": " << finished.err;
  }
}

// The same small file system, which another program fills while the run is held in the middle of
// its append, with the display following it there. The append then finds the disk full, and the
// display steps aside and takes back all it wrote.
struct RoomCase {
  const char* name;
  bool room_enough;  // whether the room that the display gives back is enough for the append
};

void PrintTo(const RoomCase& c, std::ostream* os) {
  *os << c.name;
}

class RoomGivenBack : public ::testing::TestWithParam<RoomCase> {};

// With room enough, the rest of the append fits only in the room that the display took: the
// append, tried again, lands whole, as in the plain order, and the display after it is what runs
// out of room. Where the disk is full again before the append is through, the append is undone, as
// in the plain order, and the display after it shows the old part.
TEST_P(RoomGivenBack, TheAppendEndsAsInThePlainOrder) {
  if (custom_command()) GTEST_SKIP() << "the mount is the native system's";
  SKIP_UNDER_AN_EMULATOR(wine_signals);
  TemporaryFolder folder;
  const fs::path small = folder.path() / "mic";
  fs::create_directory(small);
  std::string words;
  while (words.size() < (64u << 20)) words += "cuvant ";
  const std::string kept = without_blanks(words);
  // Room for both files, the display and the margin that a display into a file asks for.
  const std::string room = "size=" + std::to_string((2 * words.size() + (96u << 20)) / 1024) + "k";
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, room.c_str()) != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  }
  const std::unique_ptr<const char, void (*)(const char*)> mounted(
      small.c_str(), [](const char* path) { ::umount2(path, MNT_DETACH); });
  write_file(folder.path() / "b.txt", words);
  const fs::path a = small / "a.txt", out = small / "out";
  bool held = false;
  std::optional<Finished> finished;
  for (int attempt = 0; attempt < 3 && !held; ++attempt) {
    write_file(a, "vechi unu\n");
    fs::remove(small / "umplut");
    Background program(folder.path(), {.input = "mic/a.txt b.txt\n",
                                       .output = StandardOutputKind::file_of_the_folder_new,
                                       .output_path = "mic/out"});
    eventually([&] { return size_of(out) > (4u << 20) || !program.running(); });
    hold_still(program.pid());
    const std::uintmax_t shown = size_of(out), landed = size_of(a);
    held = shown > (4u << 20) && landed < kept.size() / 2 && program.running();
    if (held) {
      // All that is left but what the rest of the append needs, less half of what the display
      // holds, as `fallocate -l` takes it; or more than all that the display could give back.
      struct statvfs left {};
      ASSERT_EQ(::statvfs(small.c_str(), &left), 0);
      const std::uintmax_t rest = 10 + kept.size() - landed + (1u << 20);
      const std::uintmax_t free = left.f_bavail * left.f_frsize;
      const std::uintmax_t taken =
          GetParam().room_enough ? free - rest + shown / 2 : free - (1u << 20);
      const int filler = ::open((small / "umplut").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_EQ(::fallocate(filler, 0, 0, static_cast<off_t>(taken)), 0) << std::strerror(errno);
      ::close(filler);
    }
    kill(program.pid(), SIGCONT);
    finished = program.wait();
  }
  if (!held) GTEST_SKIP() << "the run was through before it could be held";
  EXPECT_EQ(finished->status, 1);
  const std::string shown = read_file(out);
  if (GetParam().room_enough) {
    EXPECT_TRUE(read_file(a) == "vechi unu\n" + kept) << finished->err;
    EXPECT_TRUE(std::regex_match(finished->err,
                                 expected_pattern("adauga: eroare la scrierea la iesirea standard: "
                                                  "{ENOSPC}\n" +
                                                  append_made("mic/a.txt"))))
        << finished->err;
    EXPECT_TRUE(std::string(prompts + "vechiunu" + kept).starts_with(shown))
        << "standard output is not the start of the display after the append";
    // The room that the append left over, past what the display gave back, holds some of it.
    EXPECT_GT(shown.size(), prompts.size() + (1u << 20));
  } else {
    EXPECT_EQ(read_file(a), "vechi unu\n");
    EXPECT_TRUE(std::regex_match(
        finished->err, expected_pattern("adauga: eroare la scrierea in \"mic/a.txt\": {ENOSPC}\n"
                                        "adauga: adaugarea in \"mic/a.txt\" a fost anulata\n")))
        << finished->err;
    EXPECT_EQ(shown, prompts + "vechiunu");
  }
}

INSTANTIATE_TEST_SUITE_P(
    NearlyFullDisk, RoomGivenBack,
    ::testing::Values(RoomCase{"enough_for_the_append", true},
                      RoomCase{"full_again_before_the_append_is_through", false}),
    [](const ::testing::TestParamInfo<RoomCase>& param) { return std::string(param.param.name); });

// Standard output reaches the first file through a view of its folder that tells other
// identities (bindfs, over FUSE): the display reads no further than the file's length when it
// starts, and no old part is shown beside the append, so each run gives what appending and then
// showing gives, and ends.
TEST(AliasedOutput, ADisplayThroughAViewOfTheFirstFileEnds) {
  if (custom_command()) GTEST_SKIP() << "the mount is the native system's";
  TemporaryFolder folder;
  const fs::path real = folder.path() / "real", view = folder.path() / "view";
  fs::create_directory(real);
  fs::create_directory(view);
  // An ordinary user's FUSE may refuse the allow_other that bindfs asks for by default.
  const std::string mount = "bindfs '" + real.string() + "' '" + view.string() + "' 2>/dev/null";
  const std::string own_view =
      "bindfs --no-allow-other '" + real.string() + "' '" + view.string() + "' 2>/dev/null";
  if (std::system(mount.c_str()) != 0 && std::system(own_view.c_str()) != 0) {
    GTEST_SKIP() << "needs bindfs (Debian's bindfs) and a FUSE that this user may open (/dev/fuse)";
  }
  const std::unique_ptr<const char, void (*)(const char*)> mounted(
      view.c_str(), [](const char* path) {
        [[maybe_unused]] const int ignored =
            std::system(("fusermount -u '" + std::string(path) + "'").c_str());
      });
  write_file(folder.path() / "b.txt", large_text());
  const Launch through_the_view{.input = "real/a.txt b.txt\n",
                                .output = StandardOutputKind::file_of_the_folder,
                                .file_size_limit = 64ul << 20,
                                .output_path = "view/a.txt"};

  write_file(real / "a.txt", large_text());
  Finished finished = run_program(folder.path(), through_the_view);
  EXPECT_EQ(finished.status, 0) << finished.err;
  const std::string appended = large_text() + prompts + large(large_text).kept.str();
  EXPECT_TRUE(read_file(real / "a.txt") == appended + without_blanks(appended));

  // Nothing appended: the whole file is read back with its blanks dropped.
  write_file(real / "a.txt", large_text());
  Launch nothing_to_append = through_the_view;
  nothing_to_append.input = "real/a.txt lipsa.txt\n";
  finished = run_program(folder.path(), nothing_to_append);
  EXPECT_EQ(finished.status, 1);
  const std::string shown = large_text() + prompts;
  EXPECT_TRUE(read_file(real / "a.txt") == shown + without_blanks(shown));
}

// The first file opened by another program, which may then write over its bytes in place, as
// `dd conv=notrunc` does, add to it or cut it. It is opened while the run goes, right before the
// run is held.
class OtherOpen {
 public:
  explicit OtherOpen(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
  ~OtherOpen() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool open() const { return fd_ >= 0; }
  bool write_at(std::uintmax_t offset, const std::string& text) const {
    return ::pwrite(fd_, text.data(), text.size(), static_cast<off_t>(offset)) ==
           static_cast<ssize_t>(text.size());
  }
  bool append(const std::string& text) const {
    return ::fcntl(fd_, F_SETFL, O_APPEND) == 0 &&
           ::write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  bool cut_to(std::uintmax_t size) const { return ::ftruncate(fd_, static_cast<off_t>(size)) == 0; }

 private:
  int fd_;
};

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
      if (before_hold) before_hold();
      if (!hold_still(pid)) return false;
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
      if (before_hold) before_hold();
      hold_still(pid);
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
  // Called while the run still goes, right before it is held.
  std::function<void()> before_hold;
};

// A signal once the append's verdict is taken, while the display that follows it is still
// showing it: the append stays whole, the display stops there, and the run says both and ends by
// the signal. The follower is held at its first stretch (its second look at standard output's
// position) long enough for the append to end, and the signal comes at its next read of the first
// file, the first of that stretch.
TEST_F(FollowedRun, ASignalAfterTheVerdictKeepsTheAppendWhole) {
  SKIP_UNDER_AN_EMULATOR(wine_signals);
  if (!have_strace()) GTEST_SKIP() << "strace is missing";
  if (sanitized()) GTEST_SKIP() << "a sanitized build's loader reads with pread64 too";
  make_files(16u << 20);
  before_output = std::string(4000, 'o');
  write_file(out, before_output);
  Launch launch{.input = "a.txt b.txt\n",
                .output = StandardOutputKind::file_of_the_folder,
                .output_path = "iesire.txt"};
  launch.command = {"strace", "-f",
                    "-o",     "/dev/null",
                    "-e",     "inject=lseek:delay_enter=2000000:when=2",
                    "-e",     "inject=pread64:signal=SIGTERM:when=2"};
  for (const auto& word : program_command()) launch.command.push_back(word);
  const Finished finished = run_program(folder.path(), launch);
  EXPECT_EQ(finished.signal, SIGTERM) << "exit status " << finished.status << ": " << finished.err;
  EXPECT_EQ(finished.err, "adauga: adaugarea in \"a.txt\" s-a facut; afisarea a fost intrerupta\n");
  EXPECT_EQ(size_of(a), whole);
  const std::string shown = read_file(out);
  EXPECT_TRUE(shown.starts_with(old_shown()) && std::string(old_shown() + kept).starts_with(shown))
      << "standard output holds " << shown.size() << " bytes, of "
      << old_shown().size() + kept.size();
}

// A run killed mid-append (SIGKILL) leaves the first file taking no more of the disk than its
// bytes do: no room was taken for the append ahead of it.
TEST_F(FollowedRun, AKilledRunLeavesNoRoomPastTheEnd) {
  SKIP_UNDER_AN_EMULATOR("the room on disk is the native system's");
  const bool held = hold_mid_append({.input = "a.txt b.txt\n",
                                     .output = StandardOutputKind::file_of_the_folder_new,
                                     .output_path = "iesire.txt"},
                                    [] {});
  kill(pid, SIGKILL);
  program->wait();
  if (!held) GTEST_SKIP() << "the run was through before it could be held";
  struct stat status {};
  ASSERT_EQ(::stat(a.c_str(), &status), 0);
  EXPECT_LT(static_cast<std::uintmax_t>(status.st_blocks) * 512,
            static_cast<std::uintmax_t>(status.st_size) + (1u << 20))
      << "the first file keeps room past its end";
}

// The second file is written over in place in the middle of the append, with its modification
// time put back, and another program opens the first file; the run is then interrupted: the undo
// proves the bytes against what the run wrote, not against the second file, so the whole append
// is cut and nothing of it stays on standard output.
TEST_F(FollowedRun, AnUndoHoldsWhateverTheSecondFileBecame) {
  SKIP_UNDER_AN_EMULATOR(wine_signals);
  write_file(out, "");
  const fs::path b = folder.path() / "b.txt";
  std::optional<OtherOpen> other;
  before_hold = [&] { other.emplace(a); };
  const bool held = start_and_hold({.output = StandardOutputKind::file_of_the_folder_new});
  struct stat was {};
  ASSERT_EQ(::stat(b.c_str(), &was), 0);
  {
    std::fstream second(b, std::ios::binary | std::ios::in | std::ios::out);
    second << "ALTUL ALTUL";
  }
  const timespec times[2] = {was.st_atim, was.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, b.c_str(), times, 0), 0);
  kill(pid, SIGTERM);
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  bool ended = false;
  const Finished finished = wait_for_the_end(ended);
  ASSERT_TRUE(ended);
  if (!held) GTEST_SKIP() << "the run was through before it could be held";
  EXPECT_EQ(finished.signal, SIGTERM) << "exit status " << finished.status;
  EXPECT_EQ(finished.err, "adauga: adaugarea in \"a.txt\" a fost anulata\n");
  EXPECT_EQ(read_file(a), "vechi unu\n");
  EXPECT_EQ(read_file(out), old_shown());
}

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

// Why the withdrawal could not read standard output back, were the display to follow the append
// there.
struct UnreadableOutput {
  const char* name;
  bool as_root;  // what it takes to set it up
  Launch launch;
};

void PrintTo(const UnreadableOutput& c, std::ostream* os) {
  *os << c.name;
}

class OutputNotReadBack : public FollowedRun,
                          public ::testing::WithParamInterface<UnreadableOutput> {};

// Standard output that the run may write but not read back: the display waits for the append, so
// that nothing of an append that is then undone is ever on standard output.
TEST_P(OutputNotReadBack, TheDisplayWaitsForTheAppend) {
  SKIP_UNDER_AN_EMULATOR(wine_signals);
  const UnreadableOutput& c = GetParam();
  if (c.as_root && geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own takes root";
  if (c.as_root && sanitized()) GTEST_SKIP() << "a sanitizer's runtime reads /proc itself";
  if (c.as_root && std::system("unshare --mount --propagation private true 2> /dev/null") != 0) {
    GTEST_SKIP() << "no mount namespace of its own here (in a chroot whose root is no mount point, "
                    "say)";
  }
  if (c.launch.unprivileged && !can_run_unprivileged()) GTEST_SKIP() << "needs a user";
  fs::permissions(folder.path(), fs::perms::all);
  fs::permissions(a, fs::perms::all);
  write_file(out, "");
  fs::permissions(out, fs::perms::owner_write);
  Launch launch = c.launch;
  launch.input = "a.txt b.txt\n";
  launch.output = StandardOutputKind::file_of_the_folder_new;
  launch.output_path = "iesire.txt";
  const bool half_way = hold_mid_append(launch, [] {});
  const std::uintmax_t shown_meanwhile = size_of(out);
  kill(pid, SIGINT);
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  const Finished finished = program->wait();
  fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write);
  if (!half_way) GTEST_SKIP() << "the run was through before it could be held";

  EXPECT_EQ(shown_meanwhile, prompts.size());
  EXPECT_EQ(finished.signal, SIGINT) << "exit status " << finished.status;
  EXPECT_EQ(finished.err, "adauga: adaugarea in \"a.txt\" a fost anulata\n");
  EXPECT_EQ(size_of(a), 10u);
  const std::string shown = read_file(out);
  EXPECT_TRUE(shown == prompts) << shown.size() << " bytes on standard output";
}

// The program in a mount namespace of its own whose /proc is an empty folder, as in a chroot or a
// container that has none.
Launch without_proc() {
  Launch launch;
  launch.command = {"unshare",
                    "--mount",
                    "--propagation",
                    "private",
                    "sh",
                    "-c",
                    "mount -t tmpfs none /proc && exec \"$@\"",
                    "sh"};
  for (const auto& word : program_command()) launch.command.push_back(word);
  return launch;
}

INSTANTIATE_TEST_SUITE_P(
    Withdrawal, OutputNotReadBack,
    ::testing::Values(UnreadableOutput{"written_only", false, {.unprivileged = true}},
                      UnreadableOutput{"no_proc", true, without_proc()}),
    [](const ::testing::TestParamInfo<UnreadableOutput>& param) { return param.param.name; });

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
  std::optional<OtherOpen> other;
  before_hold = [&] { other.emplace(a); };
  const bool held = start_and_hold({.output = StandardOutputKind::file_of_the_folder_new});
  const std::uintmax_t length = size_of(a);
  ASSERT_TRUE(other && other->cut_to(c.to_the_old_part ? 10 : length * c.kept_eighths / 8));
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  bool ended = false;
  const Finished finished = wait_for_the_end(ended);
  ASSERT_TRUE(ended) << "the run went on for a minute after the first file was cut";
  if (!held) GTEST_SKIP() << "the run was through before it could be held";
  EXPECT_EQ(finished.status, 1);
  EXPECT_EQ(finished.err,
            "adauga: ce am afisat din \"a.txt\" poate sa nu se potriveasca cu fisierul: a fost "
            "schimbat de alt program\n" +
                append_made());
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
// not. Another program may open the first file in the middle, as the run is held there: to append
// to it, which the followed part is then withdrawn for, and the rest shown with its blanks
// dropped; or to write blanks in place over the appended part, as `dd conv=notrunc` does, which
// never reach the display, whether it follows the append into a file or comes after it into a
// pipe.
enum class Other { nothing, appends, writes_blanks_in_place };

struct WholeCase {
  const char* name;
  std::size_t before;  // bytes standard output holds already, or none for a new file as by >
  Other other;
  bool into_a_pipe = false;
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
  Launch launch{.output = c.into_a_pipe   ? StandardOutputKind::pipe
                          : c.before == 0 ? StandardOutputKind::file_of_the_folder_new
                                          : StandardOutputKind::file_of_the_folder};
  launch.input = "a.txt b.txt\n";
  launch.output_path = "iesire.txt";
  bool held = true;
  if (c.other != Other::nothing) {
    std::optional<OtherOpen> other;
    before_hold = [&] { other.emplace(a); };
    held = c.into_a_pipe ? hold_mid_append(launch, [] {}) : start_and_hold(launch);
    std::string blanks;
    while (blanks.size() < 4096) blanks += "x y\n";
    ASSERT_TRUE(other && other->open());
    ASSERT_TRUE(c.other == Other::appends ? other->append("ALT ALT\n")
                                          : other->write_at(10, blanks));
    ASSERT_EQ(kill(pid, SIGCONT), 0);
  } else {
    program.emplace(folder.path(), launch);
    pid = program->pid();
  }
  bool ended = false;
  const Finished finished = wait_for_the_end(ended);
  ASSERT_TRUE(ended);
  if (!held) GTEST_SKIP() << "the run was through before it could be held";
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_EQ(finished.err, "");
  const std::string grown = read_file(a);
  EXPECT_EQ(grown.size(), whole + (c.other == Other::appends ? 8 : 0));
  const std::string shown = c.into_a_pipe ? finished.out : read_file(out);
  const std::string expected = before_output + prompts + without_blanks(grown);
  if (c.other != Other::writes_blanks_in_place) {
    EXPECT_EQ(shown.size(), expected.size());
    EXPECT_TRUE(shown == expected) << "the display is not the first file's non-blank bytes";
    return;
  }
  // The stretch written over may have been shown before it was, or after: each byte as it was at
  // some moment of the run, and never a blank.
  const std::string before_it = before_output + prompts + "vechiunu";
  const std::string after_it = without_blanks(grown.substr(10 + 4096));
  EXPECT_TRUE(shown.starts_with(before_it) && shown.ends_with(after_it));
  EXPECT_EQ(shown.find_first_of(" \t\n\v\f\r", before_it.size()), std::string::npos)
      << "a blank that another program wrote reached the display";
  const std::size_t middle = shown.size() - before_it.size() - after_it.size();
  EXPECT_GE(middle, 2048u);
  EXPECT_LE(middle, 4096u);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WholeFollowedDisplay,
    ::testing::Values(WholeCase{"into_a_new_file", 0, Other::nothing},
                      WholeCase{"onto_whole_pages", 4096, Other::nothing},
                      WholeCase{"onto_part_of_a_page", 4000, Other::nothing},
                      WholeCase{"another_program_appends", 0, Other::appends},
                      WholeCase{"another_program_appends_onto_a_file", 4000, Other::appends},
                      WholeCase{"another_program_writes_blanks_in_place", 0,
                                Other::writes_blanks_in_place},
                      WholeCase{"another_program_writes_blanks_in_place_then_into_a_pipe", 0,
                                Other::writes_blanks_in_place, true}),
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

// Another program opens the first file in the middle of a followed append, and the run is then
// interrupted. Where it wrote over the appended part, its bytes are not cut, though the length is
// what the run left, and the line says why; standard output still holds what the run showed, and
// that is withdrawn. Where it only opened the file, the append is undone as ever.
class OpenedMidAppend : public FollowedRun, public ::testing::WithParamInterface<bool> {};

TEST_P(OpenedMidAppend, AnUndoCutsOnlyTheRunsOwnBytes) {
  SKIP_UNDER_AN_EMULATOR(wine_signals);
  const bool writes = GetParam();
  write_file(out, "");
  std::optional<OtherOpen> other;
  before_hold = [&] { other.emplace(a); };
  const bool held = start_and_hold({.output = StandardOutputKind::file_of_the_folder_new});
  const std::string others = "ALTUL ALTUL ALTUL ALTUL ";
  ASSERT_TRUE(other && other->open());
  if (writes) {
    ASSERT_TRUE(other->write_at(10, others));
  }
  const std::uintmax_t length = size_of(a);
  kill(pid, SIGINT);
  ASSERT_EQ(kill(pid, SIGCONT), 0);
  bool ended = false;
  const Finished finished = wait_for_the_end(ended);
  ASSERT_TRUE(ended);
  if (!held) GTEST_SKIP() << "the run was through before it could be held";
  EXPECT_EQ(finished.signal, SIGINT) << "exit status " << finished.status;
  EXPECT_EQ(read_file(out), old_shown());
  if (writes) {
    EXPECT_EQ(finished.err,
              "adauga: nu pot readuce \"a.txt\" la lungimea dinainte: fisierul a fost schimbat de "
              "alt program\n");
    EXPECT_EQ(size_of(a), length);
    EXPECT_TRUE(read_file(a).starts_with("vechi unu\n" + others));
  } else {
    EXPECT_EQ(finished.err, "adauga: adaugarea in \"a.txt\" a fost anulata\n");
    EXPECT_EQ(read_file(a), "vechi unu\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Others, OpenedMidAppend, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "writing_in_place" : "only_opening");
                         });

}  // namespace
}  // namespace adauga::testing
