// The program as its users meet it: a whole process in a fresh folder, with real files, standard
// input, output, error and exit status.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>

#include <iconv.h>
#include <locale.h>
#include <sys/mount.h>

#include "app/display_plan.hpp"
#include "copy/blank_copy.hpp"
#include "process.hpp"
#include "test_text.hpp"

namespace adauga::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Files = std::map<std::string, SharedText>;
using FoundFiles = std::map<std::string, std::string>;

const std::string prompt1 = "Nume fisier 1: ";
const std::string prompts = "Nume fisier 1: Nume fisier 2: ";

// A text made only when a case first reads it: the tables hold the recipe.
SharedText later(std::function<std::string()> make) {
  return SharedText::on_demand(std::move(make));
}

// More than one block of the copy, with every kind of blank, and large enough that as a first
// file its old part is shown beside the append. Its size is known before it is made, for the
// limits that the tables give.
constexpr std::size_t large_text_size = display_beside_from + 21;

const std::string& large_text() {
  static const std::string text = [] {
    std::string t;
    for (int line = 0; t.size() < large_text_size; ++line) {
      t += "rand " + std::to_string(line) + "\tcu\vcuvinte  si\fblancuri\r\n";
    }
    t.resize(large_text_size);
    return t;
  }();
  return text;
}

// Error lines name the system's reason as {ENOENT} and the like. A build for another platform,
// started through ADAUGA_COMMAND, has its own system and so its own texts: there any reason is
// taken but "Invalid argument", which the C runtime says for whatever it cannot map.
std::string expected_pattern_text(const std::string& expected) {
  static const std::map<std::string, int> reasons = {{"ENOENT", ENOENT},
                                                     {"EACCES", EACCES},
                                                     {"EISDIR", EISDIR},
                                                     {"ENOSPC", ENOSPC},
                                                     {"EPIPE", EPIPE},
                                                     {"EFBIG", EFBIG},
                                                     {"EIO", EIO},
                                                     {"EINVAL", EINVAL},
                                                     {"EBADF", EBADF},
                                                     {"EMFILE", EMFILE},
                                                     {"ENAMETOOLONG", ENAMETOOLONG}};
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  const auto escape = [](const std::string& text) {
    return std::regex_replace(text, special, R"(\$&)");
  };
  std::string pattern;
  std::size_t at = 0;
  for (std::size_t open; (open = expected.find('{', at)) != std::string::npos;) {
    const std::size_t close = expected.find('}', open);
    pattern += escape(expected.substr(at, open - at));
    const std::string token = expected.substr(open + 1, close - open - 1);
    // The system's own text, never the C runtime's catch-all; a closed pipe says so.
    const std::string other_system = token == "EPIPE" ? "[^\n]*[Pp]ipe[^\n]*" : "[^\n]+";
    pattern += custom_command() ? "(?!Invalid argument)" + other_system
                                : escape(std::strerror(reasons.at(token)));
    at = close + 1;
  }
  return pattern + escape(expected.substr(at));
}

std::regex expected_pattern(const std::string& expected) {
  return std::regex(expected_pattern_text(expected));
}

// The Windows build is started as a program whose name ends in .exe.
bool target_is_windows() {
  const auto command = program_command();
  return std::any_of(command.begin(), command.end(), [](const std::string& word) {
    return word.size() > 4 && word.compare(word.size() - 4, 4, ".exe") == 0;
  });
}

// Whether the tests run under a sanitizer, whose runtime needs memory and descriptors of its own
// that the tighter limits of some cases leave it no room for.
constexpr bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

FoundFiles files_in(const fs::path& folder) {
  FoundFiles files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && !entry.is_symlink()) {
      // A case may have taken the right to read a file away, from its owner too.
      fs::permissions(entry.path(), fs::perms::owner_read, fs::perm_options::add);
      files[fs::relative(entry.path(), folder).generic_string()] = read_file(entry.path());
    }
  }
  return files;
}

struct CliCase {
  std::string name;
  Files before;
  Launch launch;
  SharedText out;
  std::string err;  // whole lines; {ENOENT} and the like stand for the system's reason
  std::optional<std::string> err_on_windows;  // where Windows tells another failure
  int status = 0;
  Files after;  // every regular file of the folder afterwards
  std::function<void(const fs::path&)> setup = {};
  bool windows_only = false;         // names that only Windows reads this way
  const char* posix_only = nullptr;  // why the case cannot run on the Windows build
  bool unsanitized = false;          // its limits leave a sanitizer's runtime no room
};

void PrintTo(const CliCase& c, std::ostream* os) {
  *os << c.name;
}

std::string case_name(const ::testing::TestParamInfo<CliCase>& param) {
  return param.param.name;
}

class CliTest : public ::testing::TestWithParam<CliCase> {};

TEST_P(CliTest, Run) {
  const CliCase& c = GetParam();
  if (c.windows_only && !target_is_windows()) GTEST_SKIP() << "a case for the Windows build";
  if (c.posix_only && target_is_windows()) GTEST_SKIP() << c.posix_only;
  if (c.unsanitized && sanitized())
    GTEST_SKIP() << "a sanitizer's runtime needs descriptors of its own";
  if (c.launch.unprivileged && !can_run_unprivileged()) {
    GTEST_SKIP() << "needs a user without root rights, and the emulator's prefix is root's";
  }
  TemporaryFolder folder;
  for (const auto& [name, content] : c.before) write_file(folder.path() / name, content.str());
  if (c.setup) c.setup(folder.path());
  if (c.launch.unprivileged) fs::permissions(folder.path(), fs::perms::all);

  // {FOLDER} stands for the case's folder as Windows names it, on the drive that Wine gives to /.
  Launch launch = c.launch;
  if (const auto at = launch.input.str().find("{FOLDER}"); at != std::string::npos) {
    std::string windows_path = "Z:" + folder.path().string();
    std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
    std::string input = launch.input.str();
    input.replace(at, 8, windows_path);
    launch.input = input;
  }
  const Finished finished = run_program(folder.path(), launch);

  EXPECT_EQ(finished.status, c.status);
  EXPECT_TRUE(finished.out == c.out.str()) << "standard output differs: " << finished.out.size()
                                           << " bytes, expected " << c.out.str().size() << "\n"
                                           << finished.out.substr(0, 200);
  const std::string& err = target_is_windows() && c.err_on_windows ? *c.err_on_windows : c.err;
  EXPECT_TRUE(std::regex_match(finished.err, expected_pattern(err)))
      << "standard error: " << finished.err << "\nexpected: " << err;
  const FoundFiles after = files_in(folder.path());
  EXPECT_EQ(after.size(), c.after.size());
  for (const auto& [name, content] : c.after) {
    const auto found = after.find(name);
    ASSERT_NE(found, after.end()) << name << " is missing";
    EXPECT_TRUE(found->second == content.str())
        << name << " holds " << found->second.size() << " bytes, expected " << content.str().size();
  }
}

// Mostly non-blank and larger than any buffer on the way, so that a run reading its own output
// grows the file far beyond what it should; as a first file, its old part is shown beside the
// append.
constexpr std::size_t solid_text_size = std::max<std::size_t>(6u << 20, display_beside_from) + 5;

const std::string& solid_text() {
  static const std::string text = [] {
    std::string t;
    for (int line = 0; t.size() < solid_text_size; ++line)
      t += "rand" + std::to_string(line) + "\n";
    t.resize(solid_text_size);
    return t;
  }();
  return text;
}

// Past the size up to which a file is copied on the calling thread, and past 32 MiB, so that a
// failure part-way comes tens of MiB in.
const std::string& threads_text() {
  static const std::string text = [] {
    std::string t;
    while (t.size() <= std::max<std::uintmax_t>(TransitBuffer::one_thread_limit, 32u << 20)) {
      t += solid_text();
    }
    return t;
  }();
  return text;
}

// A large text, what the program keeps of it and what a run that appends it to a missing file
// shows: each made when a case first reads it, and shared by every case that uses it.
struct LargeText {
  SharedText text, kept, shown;
};

const LargeText& large(const std::string& (*make)()) {
  static std::map<const std::string& (*)(), LargeText> made;
  auto found = made.find(make);
  if (found == made.end()) {
    const SharedText kept = later([make] { return without_blanks(make()); });
    found = made.emplace(make, LargeText{later([make] { return make(); }), kept,
                                         later([kept] { return prompts + kept.str(); })})
                .first;
  }
  return found->second;
}

const auto make_folder = [](const char* name) {
  return [name](const fs::path& folder) { fs::create_directory(folder / name); };
};

// Under Wine a standard output that the Unix side opened tells another volume than the same file
// opened by name, so the program cannot see that the two are one.
constexpr const char* wine_output_identity = "Wine gives standard output no true file identity";

const std::string letters = "ab c\n\td\n";
const std::string long_name = std::string(180, 'n') + ".txt";
const std::string deep_folder = std::string(60, 'd') + "/" + std::string(60, 'e') + "/" +
                                std::string(60, 'f') + "/" + std::string(60, 'g') + "/" +
                                std::string(60, 'h');

INSTANTIATE_TEST_SUITE_P(
    MainPaths, CliTest,
    ::testing::Values(
        CliCase{.name = "names_on_two_lines",
                .before = {{"a.txt", "vechi\n"}, {"b.txt", letters}},
                .launch = {.input = "a.txt\nb.txt\n"},
                .out = prompts + "vechiabcd",
                .after = {{"a.txt", "vechi\nabcd"}, {"b.txt", letters}}},
        CliCase{.name = "names_on_one_line_without_line_end",
                .before = {{"a.txt", "vechi\n"}, {"b.txt", letters}},
                .launch = {.input = "  a.txt \t b.txt"},
                .out = prompts + "vechiabcd",
                .after = {{"a.txt", "vechi\nabcd"}, {"b.txt", letters}}},
        CliCase{.name = "first_file_created",
                .before = {{"b.txt", "unu doi\ntrei\r\n  patru\n"}},
                .launch = {.input = "nou.txt\nb.txt\n"},
                .out = prompts + "unudoitreipatru",
                .after = {{"nou.txt", "unudoitreipatru"}, {"b.txt", "unu doi\ntrei\r\n  patru\n"}}},
        CliCase{.name = "empty_second_file",
                .before = {{"a.txt", "x y\n"}, {"b.txt", ""}},
                .launch = {.input = "a.txt b.txt\n"},
                .out = prompts + "xy",
                .after = {{"a.txt", "x y\n"}, {"b.txt", ""}}},
        CliCase{.name = "blank_second_file",
                .before = {{"a.txt", "x y\n"}, {"b.txt", " \t\n\v\f\r "}},
                .launch = {.input = "a.txt b.txt\n"},
                .out = prompts + "xy",
                .after = {{"a.txt", "x y\n"}, {"b.txt", " \t\n\v\f\r "}}},
        CliCase{.name = "every_byte_value",
                .before = {{"b.bin", every_byte()}},
                .launch = {.input = "a.bin b.bin\n"},
                .out = prompts + without_blanks(every_byte()),
                .after = {{"a.bin", without_blanks(every_byte())}, {"b.bin", every_byte()}}},
        CliCase{.name = "crlf_ctrl_z_and_nul_in_both_files",
                .before = {{"a.txt", "x\x1a\r\ny\0z\r\n"s}, {"b.txt", "p\r\n\x1aq\r"}},
                .launch = {.input = "a.txt\r\nb.txt\r\n"},
                .out = prompts + "x\x1ay\0zp\x1aq"s,
                .after = {{"a.txt", "x\x1a\r\ny\0z\r\np\x1aq"s}, {"b.txt", "p\r\n\x1aq\r"}}},
        CliCase{.name = "name_with_a_blank_is_two_names",
                .before = {{"a", "1"}, {"b.txt", "2 3"}},
                .launch = {.input = "a b.txt\n"},
                .out = prompts + "123",
                .after = {{"a", "123"}, {"b.txt", "2 3"}}},
        CliCase{.name = "romanian_letters_in_names",
                .before = {{"ăâîșț.txt", "1"}, {"b.txt", "2"}},
                .launch = {.input = "ăâîșț.txt b.txt\n"},
                .out = prompts + "12",
                .after = {{"ăâîșț.txt", "12"}, {"b.txt", "2"}}},
        CliCase{.name = "quotes_are_part_of_a_name",
                .before = {{"b.txt", "2"}},
                .launch = {.input = "\"q\".txt b.txt\n"},
                .out = prompts + "2",
                .after = {{"\"q\".txt", "2"}, {"b.txt", "2"}},
                .posix_only = "Windows reads quotes as cmd does"},
        CliCase{.name = "arguments_are_ignored",
                .before = {{"a.txt", "1"}, {"b.txt", "2"}},
                .launch = {.input = "a.txt b.txt", .arguments = {"b.txt", "a.txt"}},
                .out = prompts + "12",
                .after = {{"a.txt", "12"}, {"b.txt", "2"}}},
        CliCase{.name = "second_file_is_what_follows_the_names_on_standard_input",
                .launch = {.input = later([] { return "a.txt /dev/stdin\n" + large_text(); }),
                           .input_through_pipe = true},
                .out = large(large_text).shown,
                .after = {{"a.txt", large(large_text).kept}},
                .posix_only = "Windows has no /dev/stdin"},
        // Large enough that the copy would run on two threads.
        CliCase{
            .name = "no_thread_to_be_had",
            .before = {{"b.txt", large(threads_text).text}},
            // The leak check at the end of a sanitized build needs a thread of its own.
            .launch = {.input = "a.txt b.txt\n",
                       .environment = {"ASAN_OPTIONS=detect_leaks=0"},
                       .unprivileged = true,
                       .process_limit = 1},
            .out = large(threads_text).shown,
            .after = {{"a.txt", large(threads_text).kept}, {"b.txt", large(threads_text).text}}},
        // Past MAX_PATH, which Windows takes only in its long form.
        CliCase{.name = "a_path_past_260_characters",
                .before = {{"b.txt", "2 3"}},
                .launch = {.input = deep_folder + "/a.txt b.txt\n"},
                .out = prompts + "23",
                .after = {{deep_folder + "/a.txt", "23"}, {"b.txt", "2 3"}},
                .setup = [](const fs::path& f) { fs::create_directories(f / deep_folder); }},
        CliCase{.name = "names_longer_than_a_line_of_text",
                .before = {{long_name, "lung e"}, {"b.txt", "2"}},
                .launch = {.input = long_name + "\nd/../" + "b.txt\n"},
                .out = prompts + "lunge2",
                .after = {{long_name, "lung e2"}, {"b.txt", "2"}},
                .setup = make_folder("d")}),
    case_name);

// Unknown kernels; every one that this processor runs is tried on the whole suite by CTest.
INSTANTIATE_TEST_SUITE_P(ForcedKernel, CliTest,
                         ::testing::Values(CliCase{
                             .name = "no_such_kernel",
                             .before = {{"a.txt", "1"}, {"b.txt", "2"}},
                             .launch = {.input = "a.txt b.txt\n",
                                        .environment = {"ADAUGA_KERNEL=avx"}},
                             .err = "adauga: ADAUGA_KERNEL: nu exista varianta \"avx\"\n",
                             .status = 1,
                             .after = {{"a.txt", "1"}, {"b.txt", "2"}}}),
                         case_name);

INSTANTIATE_TEST_SUITE_P(MissingNames, CliTest,
                         ::testing::Values(CliCase{.name = "no_input",
                                                   .launch = {.input = ""},
                                                   .out = prompt1,
                                                   .err = "adauga: lipseste numele fisierului 1\n",
                                                   .status = 1},
                                           CliCase{.name = "only_blanks",
                                                   .launch = {.input = " \n\t\r\n"},
                                                   .out = prompt1,
                                                   .err = "adauga: lipseste numele fisierului 1\n",
                                                   .status = 1},
                                           CliCase{.name = "no_second_name",
                                                   .before = {{"b.txt", "2"}},
                                                   .launch = {.input = "a.txt\n \n"},
                                                   .out = prompts,
                                                   .err = "adauga: lipseste numele fisierului 2\n",
                                                   .status = 1,
                                                   .after = {{"b.txt", "2"}}}),
                         case_name);

INSTANTIATE_TEST_SUITE_P(
    Failures, CliTest,
    ::testing::Values(
        CliCase{.name = "second_file_missing",
                .launch = {.input = "a.txt lipsa.txt\n"},
                .out = prompts,
                .err = "adauga: nu pot deschide \"lipsa.txt\" pentru citire: {ENOENT}\n",
                .status = 1,
                .after = {{"a.txt", ""}}},
        CliCase{.name = "first_file_in_a_missing_folder",
                .before = {{"b.txt", "2"}},
                .launch = {.input = "nu/a.txt b.txt\n"},
                .out = prompts,
                .err = "adauga: nu pot deschide \"nu/a.txt\" pentru adaugare: {ENOENT}\n",
                .status = 1,
                .after = {{"b.txt", "2"}}},
        CliCase{.name = "both_files_missing",
                .launch = {.input = "nu/a.txt lipsa.txt\n"},
                .out = prompts,
                .err = "adauga: nu pot deschide \"nu/a.txt\" pentru adaugare: {ENOENT}\n"
                       "adauga: nu pot deschide \"lipsa.txt\" pentru citire: {ENOENT}\n",
                .status = 1},
        CliCase{.name = "second_file_is_a_folder",
                .before = {{"a.txt", "x"}},
                .launch = {.input = "a.txt dosar\n"},
                .out = prompts + "x",
                .err = "adauga: eroare la citirea din \"dosar\": {EISDIR}\n",
                // Windows does not open a folder as a file at all.
                .err_on_windows = "adauga: nu pot deschide \"dosar\" pentru citire: {EACCES}\n",
                .status = 1,
                .after = {{"a.txt", "x"}},
                .setup = make_folder("dosar")},
        CliCase{.name = "first_file_is_a_folder",
                .before = {{"b.txt", "2"}},
                .launch = {.input = "dosar b.txt\n"},
                .out = prompts,
                .err = "adauga: nu pot deschide \"dosar\" pentru adaugare: {EISDIR}\n",
                .status = 1,
                .after = {{"b.txt", "2"}},
                .setup = make_folder("dosar")},
        // Nothing to append, and a first file without blanks: the display would chase its own
        // end.
        CliCase{.name = "display_into_the_first_file_alone",
                .before = {{"a.txt", std::string(3 << 20, 'x')}},
                .launch = {.input = "a.txt lipsa.txt\n",
                           .output = StandardOutputKind::file_of_the_folder,
                           .file_size_limit = 64ul << 20,
                           .output_path = "a.txt"},
                .err = "adauga: nu pot deschide \"lipsa.txt\" pentru citire: {ENOENT}\n"
                       "adauga: nu pot afisa \"a.txt\": iesirea standard este chiar acest fisier\n",
                .status = 1,
                .after = {{"a.txt", std::string(3 << 20, 'x') + prompts}},
                .posix_only = wine_output_identity},
        CliCase{.name = "output_to_a_full_disk",
                .before = {{"a.txt", "1"}, {"b.txt", "2"}},
                .launch = {.input = "a.txt b.txt\n", .output = StandardOutputKind::full_device},
                .err = "adauga: eroare la scrierea la iesirea standard: {ENOSPC}\n",
                .status = 1,
                .after = {{"a.txt", "12"}, {"b.txt", "2"}}},
        CliCase{.name = "output_to_a_closed_pipe",
                .before = {{"a.txt", "1"}, {"b.txt", "2"}},
                .launch = {.input = "a.txt b.txt\n", .output = StandardOutputKind::closed_pipe},
                .err = "adauga: eroare la scrierea la iesirea standard: {EPIPE}\n",
                .status = 1,
                .after = {{"a.txt", "12"}, {"b.txt", "2"}}},
        CliCase{.name = "read_only_first_file",
                .before = {{"a.txt", "x y"}, {"b.txt", "2"}},
                .launch = {.input = "a.txt b.txt\n", .unprivileged = true},
                .out = prompts + "xy",
                .err = "adauga: nu pot deschide \"a.txt\" pentru adaugare: {EACCES}\n",
                .status = 1,
                .after = {{"a.txt", "x y"}, {"b.txt", "2"}},
                .setup =
                    [](const fs::path& f) {
                      fs::permissions(f / "a.txt", fs::perms::owner_read | fs::perms::group_read |
                                                       fs::perms::others_read);
                    }},
        CliCase{.name = "write_only_first_file",
                .before = {{"a.txt", "x y"}, {"b.txt", "2"}},
                .launch = {.input = "a.txt b.txt\n", .unprivileged = true},
                .out = prompts,
                .err = "adauga: nu pot deschide \"a.txt\" pentru citire: {EACCES}\n",
                .status = 1,
                .after = {{"a.txt", "x y2"}, {"b.txt", "2"}},
                .setup =
                    [](const fs::path& f) {
                      fs::permissions(f / "a.txt", fs::perms::owner_write | fs::perms::group_write |
                                                       fs::perms::others_write);
                    }},
        CliCase{.name = "a_first_name_as_long_as_a_path_can_be",
                .before = {{"b.txt", "2"}},
                .launch = {.input = std::string(4095, 'n') + " b.txt\n"},
                .out = prompts,
                .err = "adauga: nu pot deschide \"" + std::string(4095, 'n') +
                       "\" pentru adaugare: {ENAMETOOLONG}\n",
                .status = 1,
                .after = {{"b.txt", "2"}},
                .posix_only = "Windows takes longer paths"},
        CliCase{.name = "a_first_name_a_byte_longer_than_any_path",
                .before = {{"b.txt", "2"}},
                .launch = {.input = std::string(4096, 'n') + " b.txt\n"},
                .out = prompt1,
                .err = "adauga: numele fisierului 1 este prea lung\n",
                .status = 1,
                .after = {{"b.txt", "2"}},
                .posix_only = "Windows takes longer paths"},
        CliCase{.name = "control_bytes_in_a_name",
                .before = {{"b.txt", "2"}},
                .launch = {.input = "nu/\x1b[31mROSU\x01\x7f.txt b.txt\n"},
                .out = prompts,
                .err = "adauga: nu pot deschide \"nu/^[[31mROSU^A^?.txt\" pentru adaugare: "
                       "{ENOENT}\n",
                .status = 1,
                .after = {{"b.txt", "2"}}},
        CliCase{.name = "nul_in_a_name",
                .before = {{"a.txt", "1"}, {"b.txt", "2"}},
                .launch = {.input = "a.txt\0zz b.txt\n"s},
                .out = prompts,
                .err = "adauga: nu pot deschide \"a.txt\\0zz\" pentru adaugare: {EINVAL}\n",
                .status = 1,
                .after = {{"a.txt", "1"}, {"b.txt", "2"}}},
        CliCase{.name = "nul_in_the_second_name",
                .before = {{"a.txt", "1"}, {"b.txt", "2"}},
                .launch = {.input = "a.txt b.txt\0\n"s},
                .out = prompts + "1",
                .err = "adauga: nu pot deschide \"b.txt\\0\" pentru citire: {EINVAL}\n",
                .status = 1,
                .after = {{"a.txt", "1"}, {"b.txt", "2"}}},
        CliCase{.name = "a_name_that_never_ends",
                .launch = {.input_path = "/dev/zero"},
                .out = prompt1,
                .err = "adauga: numele fisierului 1 este prea lung\n",
                .status = 1},
        CliCase{.name = "a_second_name_longer_than_any_path",
                .before = {{"b.txt", "2"}},
                .launch = {.input = "a.txt " + std::string(40000, 'n') + "\n"},
                .out = prompts,
                .err = "adauga: numele fisierului 2 este prea lung\n",
                .status = 1,
                .after = {{"b.txt", "2"}}},
        CliCase{.name = "unreadable_second_file",
                .before = {{"b.txt", "2"}},
                .launch = {.input = "a.txt b.txt\n", .unprivileged = true},
                .out = prompts,
                .err = "adauga: nu pot deschide \"b.txt\" pentru citire: {EACCES}\n",
                .status = 1,
                .after = {{"a.txt", ""}, {"b.txt", "2"}},
                .setup = [](const fs::path& f) { fs::permissions(f / "b.txt", fs::perms::none); }}),
    case_name);

// A failed append leaves the first file as it was before the run.
INSTANTIATE_TEST_SUITE_P(
    FailedAppends, CliTest,
    ::testing::Values(CliCase{.name = "file_size_limit_reached_half_way",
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
                      CliCase{.name = "every_write_fails",
                              .before = {{"a.txt", std::string(64, 'x') + std::string(64, ' ')},
                                         {"b.txt", "y z"}},
                              .launch = {.input = "a.txt b.txt\n", .file_size_limit = 128},
                              .out = prompts + std::string(64, 'x'),
                              .err = "adauga: eroare la scrierea in \"a.txt\": {EFBIG}\n",
                              .status = 1,
                              .after = {{"a.txt", std::string(64, 'x') + std::string(64, ' ')},
                                        {"b.txt", "y z"}}}),
    case_name);

// A first file large enough that its old part is shown while the append runs. The display and
// the error lines stay as a show after the append gives them: the append's lines come first, even
// where the display fails long before the append does.
const SharedText& large_old_and_appended() {
  static const SharedText text = later([] { return large_text() + large(large_text).kept.str(); });
  return text;
}

const SharedText& solid_old_and_appended() {
  static const SharedText text = later([] { return solid_text() + large(solid_text).kept.str(); });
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
        CliCase{.name = "display_into_the_first_file",
                .before = {{"a.txt", large(large_text).text}, {"b.txt", large(large_text).text}},
                .launch = {.input = "a.txt b.txt\n",
                           .output = StandardOutputKind::file_of_the_folder,
                           .file_size_limit = 64ul << 20,
                           .output_path = "a.txt"},
                .err = "adauga: nu pot afisa \"a.txt\": iesirea standard este chiar acest fisier\n",
                .status = 1,
                .after = {{"a.txt", later([] {
                             return large_text() + prompts + large(large_text).kept.str();
                           })},
                          {"b.txt", large(large_text).text}},
                .posix_only = wine_output_identity},
        // The old part is then shown after the append, and its failure still said.
        CliCase{.name = "failed_display_and_no_thread_to_be_had",
                .before = {{"a.txt", large(solid_text).text}, {"b.txt", large(solid_text).text}},
                .launch = without_threads(display_cut_off),
                .out = prompts,
                .err = "adauga: eroare la scrierea la iesirea standard: {EPIPE}\n",
                .status = 1,
                .after = {{"a.txt", solid_old_and_appended()}, {"b.txt", large(solid_text).text}},
                .setup = [](const fs::path& f) { fs::permissions(f / "a.txt", fs::perms::all); }}),
    case_name);

// One file named twice is appended once, from what it held when it was opened.
const auto make_link = [](const char* link, bool hard) {
  return [link, hard](const fs::path& folder) {
    if (hard) {
      fs::create_hard_link(folder / "a.txt", folder / link);
    } else {
      fs::create_symlink("a.txt", folder / link);
    }
  };
};

CliCase same_file(std::string name, std::string second, Files extra_after = {},
                  std::function<void(const fs::path&)> setup = {}) {
  static const SharedText grown = solid_old_and_appended();
  static const SharedText shown =
      later([] { return large(solid_text).shown.str() + large(solid_text).kept.str(); });
  Files after = {{"a.txt", grown}};
  for (const auto& [file, content] : extra_after) after[file] = grown;
  return CliCase{.name = std::move(name),
                 .before = {{"a.txt", large(solid_text).text}},
                 // Ends a run that reads its own output before it fills the disk.
                 .launch = {.input = "a.txt " + second + "\n", .file_size_limit = 64ul << 20},
                 .out = shown,
                 .after = after,
                 .setup = std::move(setup)};
}

// Text as PowerShell 5 writes it with `>`: UTF-16LE behind its byte-order mark. Letters beyond
// the first plane do not turn up in the cases.
std::string utf16le_with_mark(std::string_view utf8) {
  std::string bytes = "\xff\xfe";
  for (std::size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
    unsigned unit = length == 1 ? lead : lead & (length == 2 ? 0x1Fu : 0x0Fu);
    for (std::size_t i = 1; i < length; ++i) {
      unit = (unit << 6) | (static_cast<unsigned char>(utf8[at + i]) & 0x3Fu);
    }
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
    at += length;
  }
  return bytes;
}

CliCase on_windows(CliCase c) {
  c.windows_only = true;
  return c;
}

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
                       "fisier\n",
                .status = 1,
                .after = {{"b.txt", letters}},
                .posix_only = "Windows has no /dev/stdout"},
        CliCase{.name = "first_file_is_a_device_that_never_ends",
                .before = {{"b.txt", letters}},
                .launch = {.input = "/dev/zero b.txt\n"},
                .out = prompts,
                .err = "adauga: nu pot afisa \"/dev/zero\": nu este un fisier obisnuit\n",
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

INSTANTIATE_TEST_SUITE_P(
    WindowsNames, CliTest,
    ::testing::Values(
        on_windows(same_file("letter_case", "A.TXT")),
        on_windows(same_file("backslashes", ".\\d\\..\\a.txt", {}, make_folder("d"))),
        on_windows(same_file("drive_letter", "{FOLDER}\\a.txt")),
        on_windows(CliCase{.name = "utf8_byte_order_mark",
                           .before = {{"b.txt", "2"}},
                           .launch = {.input = "\xef\xbb\xbf"
                                               "țintă.txt b.txt\r\n"},
                           .out = prompts + "2",
                           .after = {{"țintă.txt", "2"}, {"b.txt", "2"}}}),
        on_windows(CliCase{.name = "utf16le_input",
                           .before = {{"b.txt", "2 3"}},
                           .launch = {.input = utf16le_with_mark("ăâîșț.txt b.txt\r\n")},
                           .out = prompts + "23",
                           .after = {{"ăâîșț.txt", "23"}, {"b.txt", "2 3"}}}),
        // Redirected, the line is in the ANSI code page, 1250 for Romanian, where ă is 0xE3.
        on_windows(CliCase{
            .name = "utf16le_error_line",
            .launch = {.input = utf16le_with_mark("a.txt lipsă.txt"),
                       .environment = {"LC_ALL=ro_RO.UTF-8"}},
            .out = prompts,
            .err = "adauga: nu pot deschide \"lips\xe3.txt\" pentru citire: {ENOENT}\n",
            .status = 1,
            .after = {{"a.txt", ""}}}),
        // A quote keeps blanks in a name, as cmd reads one, and drag and drop pastes one.
        on_windows(CliCase{.name = "quoted_name_with_a_space",
                           .before = {{"lista mea.txt", "1"}, {"b.txt", "2 3"}},
                           .launch = {.input = "\"lista mea.txt\" b.txt\r\n"},
                           .out = prompts + "123",
                           .after = {{"lista mea.txt", "123"}, {"b.txt", "2 3"}}}),
        on_windows(CliCase{.name = "name_goes_on_after_a_closing_quote",
                           .before = {{"lista mea.txt", "1"}, {"b.txt", "2 3"}},
                           .launch = {.input = "\"lista \"mea.txt b.txt\r\n"},
                           .out = prompts + "123",
                           .after = {{"lista mea.txt", "123"}, {"b.txt", "2 3"}}}),
        on_windows(CliCase{.name = "unclosed_quote_runs_to_the_end_of_its_line",
                           .before = {{"lista mea.txt", "1"}, {"b.txt", "2 3"}},
                           .launch = {.input = "\"lista mea.txt\r\nb.txt\r\n"},
                           .out = prompts + "123",
                           .after = {{"lista mea.txt", "123"}, {"b.txt", "2 3"}}}),
        // 0xE2 is a-circumflex in the ANSI code pages of Western and Central Europe.
        on_windows(CliCase{.name = "ansi_code_page_name",
                           .before = {{"â.txt", "1"}, {"b.txt", "2"}},
                           .launch = {.input = "\xe2.txt b.txt\n"},
                           .out = prompts + "12",
                           .after = {{"â.txt", "12"}, {"b.txt", "2"}}})),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    SameFile, CliTest,
    ::testing::Values(same_file("same_name", "a.txt"),
                      // Its last byte is kept: what it held when opened, to the very end.
                      CliCase{.name = "ending_in_a_letter",
                              .before = {{"a.txt", "x y"}},
                              .launch = {.input = "a.txt a.txt\n"},
                              .out = prompts + "xyxy",
                              .after = {{"a.txt", "x yxy"}}},
                      same_file("another_spelling", "./d/../a.txt", {}, make_folder("d")),
                      same_file("symbolic_link", "l.txt", {}, make_link("l.txt", false)),
                      same_file("hard_link", "h.txt", {{"h.txt", ""}}, make_link("h.txt", true))),
    case_name);

std::string utf16le(std::string_view ascii) {
  std::string bytes;
  for (const char c : ascii) bytes += std::string{c, '\0'};
  return bytes;
}

// Names from redirected input that is not UTF-8, at a Romanian console: ANSI code page 1250 and
// console code page 852, as Wine sets them for the Romanian locale. cmd's own redirects and pipes
// write the console's code page, Notepad's "ANSI" the ANSI one: where only one reading names a
// file that exists, that one is taken; a name that is new takes the console's reading. The
// letters are ones that both code pages have.
struct CodePageCase {
  const char* name;
  std::string input;
  Files before;
  Files after;
};

void PrintTo(const CodePageCase& c, std::ostream* os) {
  *os << c.name;
}

class CodePageNames : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePageNames, OpenAndCreateTheFilesMeant) {
  const CodePageCase& c = GetParam();
  if (!target_is_windows()) GTEST_SKIP() << "a case for the Windows build";
  // Wine names the Unix files in the host's own locale: without it, letters beyond ASCII go.
  const locale_t romanian = ::newlocale(LC_CTYPE_MASK, "ro_RO.UTF-8", locale_t{});
  if (romanian == locale_t{}) GTEST_SKIP() << "the host has no ro_RO.UTF-8 locale (localedef)";
  ::freelocale(romanian);
  TemporaryFolder folder;
  for (const auto& [name, content] : c.before) write_file(folder.path() / name, content.str());
  const Finished finished =
      run_program(folder.path(), {.input = c.input,
                                  .environment = {"LC_ALL=ro_RO.UTF-8", "LANG=ro_RO.UTF-8"},
                                  .output = StandardOutputKind::terminal,
                                  .input_redirected = true});
  EXPECT_EQ(finished.status, 0) << finished.out;
  FoundFiles expected;
  for (const auto& [name, content] : c.after) expected[name] = content.str();
  EXPECT_EQ(files_in(folder.path()), expected);
}

const Files first_and_second = {{"întâi.txt", "1"}, {"două.txt", "2 3"}};
const Files first_appended = {{"întâi.txt", "123"}, {"două.txt", "2 3"}};

INSTANTIATE_TEST_SUITE_P(
    RomanianConsole, CodePageNames,
    ::testing::Values(CodePageCase{"console_code_page", "\x8cnt\x83i.txt dou\xc7.txt\r\n",
                                   first_and_second, first_appended},
                      CodePageCase{"ansi_code_page", "\xeent\xe2i.txt dou\xe3.txt\r\n",
                                   first_and_second, first_appended},
                      CodePageCase{"utf8", "întâi.txt două.txt\r\n", first_and_second,
                                   first_appended},
                      CodePageCase{"new_file_in_the_console_code_page",
                                   "nou\xc7.txt dou\xc7.txt\r\n",
                                   {{"două.txt", "2 3"}},
                                   {{"nouă.txt", "23"}, {"două.txt", "2 3"}}}),
    [](const ::testing::TestParamInfo<CodePageCase>& param) {
      return std::string(param.param.name);
    });

// The same names from cmd's own ways of handing them over, at a Romanian console switched by chcp
// to each code page that a user there meets: echo into a pipe and dir /b into a file write the
// console's code page, a list that Notepad saved is in the ANSI code page or in UTF-8.
class CmdNames : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {};

TEST_P(CmdNames, OpenTheFilesMeant) {
  if (!target_is_windows()) GTEST_SKIP() << "a case for the Windows build";
  const locale_t romanian = ::newlocale(LC_CTYPE_MASK, "ro_RO.UTF-8", locale_t{});
  if (romanian == locale_t{}) GTEST_SKIP() << "the host has no ro_RO.UTF-8 locale (localedef)";
  ::freelocale(romanian);
  const auto [code_page, source] = GetParam();
  TemporaryFolder folder;
  write_file(folder.path() / "întâi.txt", "1");
  write_file(folder.path() / "două.txt", "2 3");
  write_file(folder.path() / "ansi.lst", "\xeent\xe2i.txt dou\xe3.txt\r\n");
  write_file(folder.path() / "utf8.lst", "întâi.txt două.txt\r\n");
  std::vector<std::string> command = program_command();
  std::string exe = "Z:" + command.back();
  std::replace(exe.begin(), exe.end(), '/', '\\');
  const std::map<std::string, std::string> handed = {
      {"echo", "echo întâi.txt două.txt | " + exe},
      {"dir", "dir /b /o-n *.txt > dir.lst & " + exe + " < dir.lst"},
      {"ansi_file", exe + " < ansi.lst"},
      {"utf8_file", exe + " < utf8.lst"}};
  command.back() = "cmd";
  command.insert(command.end(),
                 {"/c", "chcp " + std::string(code_page) + " >nul & " + handed.at(source)});
  const Finished finished =
      run_program(folder.path(), {.command = command,
                                  .environment = {"LC_ALL=ro_RO.UTF-8", "LANG=ro_RO.UTF-8"},
                                  .output = StandardOutputKind::terminal,
                                  .input_redirected = true});
  EXPECT_EQ(read_file(folder.path() / "întâi.txt"), "123") << finished.out;
  EXPECT_EQ(read_file(folder.path() / "două.txt"), "2 3");
}

INSTANTIATE_TEST_SUITE_P(RomanianConsole, CmdNames,
                         ::testing::Combine(::testing::Values("852", "1250", "65001"),
                                            ::testing::Values("echo", "dir", "ansi_file",
                                                              "utf8_file")),
                         [](const ::testing::TestParamInfo<CmdNames::ParamType>& param) {
                           return std::string(std::get<1>(param.param)) + "_at_" +
                                  std::get<0>(param.param);
                         });

// Error lines sent to a file end as Notepad and `type` want them, with CRLF.
TEST(WindowsErrorLines, RedirectedEndInCrlf) {
  if (!target_is_windows()) GTEST_SKIP() << "a case for the Windows build";
  TemporaryFolder folder;
  const Finished finished =
      run_program(folder.path(), {.input = "a.txt lipsa.txt\n", .err_as_written = true});
  EXPECT_TRUE(finished.err.starts_with("adauga: nu pot deschide \"lipsa.txt\" pentru citire: "))
      << finished.err;
  EXPECT_TRUE(finished.err.ends_with("\r\n")) << finished.err;
  EXPECT_EQ(finished.err.find('\n'), finished.err.size() - 1) << "one line";
}

// What Windows reads from the executable before it runs it: the manifest that keeps file
// virtualization off and lets long paths through, and the version that Explorer shows.
TEST(WindowsExecutable, CarriesItsManifestAndVersion) {
  if (!target_is_windows()) GTEST_SKIP() << "a check of the Windows build";
  const auto command = program_command();
  const std::string exe = read_file(*std::find_if(
      command.begin(), command.end(), [](const std::string& w) { return w.ends_with(".exe"); }));
  EXPECT_NE(exe.find(R"(<requestedExecutionLevel level="asInvoker")"), std::string::npos);
  EXPECT_NE(exe.find("<longPathAware"), std::string::npos);
  EXPECT_NE(exe.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos)
      << "Windows 10 and 11 among the supported systems";
  const std::size_t product = exe.find(utf16le("ProductName"));
  ASSERT_NE(product, std::string::npos);
  EXPECT_LT(exe.find(utf16le("adauga"), product) - product, 32u) << "the product's name";
  EXPECT_NE(exe.find(utf16le("ProductVersion")), std::string::npos);
  EXPECT_NE(exe.find(utf16le("LegalCopyright")), std::string::npos);

  // The header says Windows Vista (6.0), the oldest that runs the program, for the system and
  // for the console subsystem.
  const auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(exe.at(at)) |
                                 static_cast<unsigned char>(exe.at(at + 1)) << 8);
  };
  const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  const std::size_t pe = u32(0x3C);
  ASSERT_EQ(exe.substr(pe, 4), "PE\0\0"s);
  const std::size_t optional = pe + 24;
  EXPECT_EQ(u16(optional + 40), 6u) << "MajorOperatingSystemVersion";
  EXPECT_EQ(u16(optional + 42), 0u) << "MinorOperatingSystemVersion";
  EXPECT_EQ(u16(optional + 48), 6u) << "MajorSubsystemVersion";
  EXPECT_EQ(u16(optional + 50), 0u) << "MinorSubsystemVersion";

  // The version resource sits under Romanian (0x0418), the language its translation names: the
  // resource directory's entry for RT_VERSION (16), its first name, and that name's language.
  const std::size_t sections = optional + u16(pe + 20);
  std::size_t rsrc = 0;
  for (unsigned i = 0; i < u16(pe + 6); ++i) {
    const std::size_t header = sections + 40 * i;
    if (exe.substr(header, 5) == ".rsrc") {
      rsrc = u32(header + 20);
    }
  }
  ASSERT_NE(rsrc, 0u) << "no resource section";
  const auto entry_of = [&](std::size_t directory, unsigned wanted) -> std::size_t {
    const unsigned count = u16(directory + 12) + u16(directory + 14);
    for (unsigned i = 0; i < count; ++i) {
      const std::size_t entry = directory + 16 + 8 * i;
      if (wanted == ~0u || u32(entry) == wanted) return entry;
    }
    return 0;
  };
  const std::size_t version = entry_of(rsrc, 16);
  ASSERT_NE(version, 0u) << "no version resource";
  const std::size_t names = rsrc + (u32(version + 4) & 0x7FFFFFFF);
  const std::size_t name = entry_of(names, ~0u);
  ASSERT_NE(name, 0u);
  const std::size_t languages = rsrc + (u32(name + 4) & 0x7FFFFFFF);
  const std::size_t language = entry_of(languages, ~0u);
  ASSERT_NE(language, 0u);
  EXPECT_EQ(u32(language), 0x0418u) << "the version resource's language";
}

// A name that is not valid UTF-16, as Windows allows, is kept as it is: a lone surrogate never
// turns into U+FFFD, which would make the run create a file of another name. Windows creates the
// file; Wine cannot give such a name to a Unix file, and the run says so.
TEST(WindowsNames, ALoneSurrogateStaysInTheName) {
  if (!target_is_windows()) GTEST_SKIP() << "a case for the Windows build";
  TemporaryFolder folder;
  write_file(folder.path() / "b.txt", "x");
  const std::string lone_surrogate =
      "\xff\xfe"
      "a\0\x00\xd8.\0t\0 \0b\0.\0t\0x\0t\0"s;
  const Finished finished = run_program(folder.path(), {.input = lone_surrogate});
  const FoundFiles after = files_in(folder.path());
  for (const auto& [name, content] : after) {
    EXPECT_EQ(name.find("\xef\xbf\xbd"), std::string::npos) << name;
  }
  EXPECT_EQ(finished.err.find("\xef\xbf\xbd"), std::string::npos) << finished.err;
  if (finished.status == 0) {
    ASSERT_EQ(after.size(), 2u) << "the first file is created";
    for (const auto& [name, content] : after) EXPECT_EQ(content, "x") << name;
  } else {
    // The line, in a code page, has no way to spell the surrogate but "?".
    EXPECT_NE(finished.err.find("nu pot deschide \"a?.t\" pentru adaugare"), std::string::npos)
        << finished.err;
  }
}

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

// The smallest address space, to a page, in which the program starts and says that it got no
// name: what its image and its C runtime take.
unsigned long smallest_address_space() {
  TemporaryFolder folder;
  unsigned long fails = 0, works = 64ul << 20;
  while (works - fails > 4096) {
    const unsigned long middle = (fails + works) / 2 / 4096 * 4096;
    const Finished finished =
        run_program(folder.path(), {.input = "", .address_space_limit = middle});
    (finished.status == 1 && finished.out == "Nume fisier 1: " ? works : fails) = middle;
  }
  return works;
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
  if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace is missing";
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
  if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace is missing";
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

// Into the null device the first file is still read to its end: a read that fails there is
// said, as in a display that anybody sees.
TEST(NullOutput, AFailedReadOfTheFirstFileIsStillSaid) {
  if (custom_command()) GTEST_SKIP() << "strace cannot tell the emulator's own reads apart";
  if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace is missing";
  TemporaryFolder folder;
  write_file(folder.path() / "a.txt", "vechi rand\n");
  write_file(folder.path() / "b.txt", "x y");
  Launch launch{.input = "a.txt b.txt\n",
                .output = StandardOutputKind::file_of_the_folder_new,
                .output_path = "/dev/null"};
  // A build with LeakSanitizer cannot end under a tracer with its leak check.
  launch.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  const Finished whole = run_program(folder.path(), launch);
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.err, "");
  // The display reads the first file with pread; the append never does. A dynamically linked
  // build's loader reads its libraries so before the first prompt.
  const fs::path log = folder.path() / "preads.log";
  Launch counted = launch;
  counted.command = {"strace", "-o", log.string(), "-e", "trace=pread64,write"};
  for (const auto& word : program_command()) counted.command.push_back(word);
  ASSERT_EQ(run_program(folder.path(), counted).status, 0);
  std::ifstream lines(log);
  std::size_t before = 0;
  for (std::string line; std::getline(lines, line) && !line.starts_with("write(1,");) {
    before += line.starts_with("pread64(") ? 1 : 0;
  }
  launch.command = {"strace", "-o", "/dev/null", "-e",
                    "inject=pread64:error=EIO:when=" + std::to_string(before + 1)};
  for (const auto& word : program_command()) launch.command.push_back(word);
  const Finished failed = run_program(folder.path(), launch);
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(std::regex_match(
      failed.err, expected_pattern("adauga: eroare la citirea din \"a.txt\": {EIO}\n")))
      << failed.err;
  EXPECT_EQ(read_file(folder.path() / "a.txt"), "vechi rand\nxyxyxy");
}

// A first argument that asks for the usage or the version is answered on standard output before
// anything else: no name is read and no file touched. Any other argument, and any after it, is
// ignored, as ever.
struct AskedCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* begins;  // what standard output begins with; nothing where the run goes on
  bool windows_only = false;
};

void PrintTo(const AskedCase& c, std::ostream* os) {
  *os << c.name;
}

class Arguments : public ::testing::TestWithParam<AskedCase> {};

TEST_P(Arguments, AreAnsweredOrIgnored) {
  const AskedCase& c = GetParam();
  if (c.windows_only && !target_is_windows()) GTEST_SKIP() << "a case for the Windows build";
  TemporaryFolder folder;
  write_file(folder.path() / "b.txt", "x y");
  const Finished finished =
      run_program(folder.path(), {.input = "a.txt b.txt\n", .arguments = c.arguments});
  EXPECT_EQ(finished.status, 0);
  EXPECT_EQ(finished.err, "");
  if (c.begins == nullptr) {
    EXPECT_EQ(finished.out, prompts + "xy");
    EXPECT_EQ(read_file(folder.path() / "a.txt"), "xy");
    return;
  }
  EXPECT_TRUE(finished.out.starts_with(c.begins)) << finished.out;
  EXPECT_EQ(finished.out.find("Nume fisier 1: Nume"), std::string::npos) << "a name was asked for";
  EXPECT_FALSE(fs::exists(folder.path() / "a.txt")) << "the first file was created";
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Arguments,
    ::testing::Values(AskedCase{"help", {"--help"}, "Utilizare: adauga\n"},
                      AskedCase{"help_before_others", {"--help", "x"}, "Utilizare: adauga\n"},
                      AskedCase{"version", {"--version"}, "adauga 1.0\nCopyright"},
                      AskedCase{"windows_question", {"/?"}, "Utilizare: adauga\n", true},
                      AskedCase{"help_after_another", {"x", "--help"}, nullptr},
                      AskedCase{"short_h", {"-h"}, nullptr},
                      AskedCase{"help_misspelt", {"--helpp"}, nullptr}),
    [](const ::testing::TestParamInfo<AskedCase>& param) { return std::string(param.param.name); });

// Whatever follows the names on standard input is still there for the program that reads it
// next, from the byte after the blank that ended the second name: from a file, which the names
// are read from in blocks, as from a pipe, which gives no byte back.
struct RestCase {
  const char* name;
  std::string names;
  bool through_pipe;
};

void PrintTo(const RestCase& c, std::ostream* os) {
  *os << c.name;
}

class RestOfInput : public ::testing::TestWithParam<RestCase> {};

TEST_P(RestOfInput, IsLeftToTheNextReader) {
  if (custom_command()) GTEST_SKIP() << "the emulator's standard input is a console of its own";
  const RestCase& c = GetParam();
  TemporaryFolder folder;
  write_file(folder.path() / "b.txt", "x y");
  const std::string rest = " \n\trest of it \n";
  Launch launch{.input = c.names + rest, .input_through_pipe = c.through_pipe};
  launch.command = {"sh", "-c", "\"$@\" && cat", "sh"};
  for (const auto& word : program_command()) launch.command.push_back(word);
  const Finished finished = run_program(folder.path(), launch);
  EXPECT_EQ(finished.status, 0);
  EXPECT_EQ(finished.err, "");
  EXPECT_EQ(finished.out, prompts + "xy" + rest);
  EXPECT_EQ(read_file(folder.path() / "a.txt"), "xy");
}

INSTANTIATE_TEST_SUITE_P(Names, RestOfInput,
                         ::testing::Values(RestCase{"file", "a.txt b.txt ", false},
                                           RestCase{"file_after_blanks_past_a_block",
                                                    std::string(1500, ' ') + "a.txt\t\t" +
                                                        std::string(700, '\n') + "b.txt\n",
                                                    false},
                                           RestCase{"pipe", "a.txt b.txt ", true}),
                         [](const ::testing::TestParamInfo<RestCase>& param) {
                           return std::string(param.param.name);
                         });

// The first file is standard input itself, and the second that same open, named again: the
// append reads on from where the names ended, up to the length that the file had then, and
// nothing of what it wrote itself, though that lands before the reads are over.
TEST(Names, AFirstFileThatIsStandardInputTakesItsOwnRestOnce) {
  if (target_is_windows()) GTEST_SKIP() << "Windows has no /dev/stdin";
  TemporaryFolder folder;
  const fs::path a = folder.path() / "a.txt";
  const std::string rest(96 << 10, 'x');
  write_file(a, "a.txt /dev/stdin\n" + rest);
  const Finished finished = run_program(folder.path(), {.input_path = a.string()});
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_TRUE(read_file(a) == "a.txt /dev/stdin\n" + rest + rest);
  EXPECT_TRUE(finished.out == prompts + "a.txt/dev/stdin" + rest + rest);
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
        expected_pattern("adauga: eroare la scrierea la iesirea standard: {ENOSPC}\n")))
        << "round " << round << ": " << finished.err;
  }
}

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

// The system's reason in the user's language, through a locale of the program's own: another
// installed language as the C library has it, and Romanian, which Debian's C library lacks, in
// the program's own words. The C locale keeps the C library's text whatever LANGUAGE says.
struct ReasonCase {
  const char* name;
  std::vector<std::string> environment;
  std::string reason;  // empty: the C library's text in the locale `locale`
  const char* locale = nullptr;
};

void PrintTo(const ReasonCase& c, std::ostream* os) {
  *os << c.name;
}

class Reasons : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(Reasons, AreInTheUsersLanguage) {
  const ReasonCase& c = GetParam();
  if (custom_command()) GTEST_SKIP() << "Windows gives its reasons in its own user's language";
  std::string reason = c.reason;
  if (reason.empty()) {
    const locale_t wanted = ::newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, c.locale, locale_t{});
    if (wanted == locale_t{}) GTEST_SKIP() << c.locale << " is not installed (localedef makes it)";
    reason = ::strerror_l(ENOENT, wanted);
    ::freelocale(wanted);
    if (reason == std::strerror(ENOENT))
      GTEST_SKIP() << "the C library has no text in " << c.locale;
  }
  std::vector<std::string> environment = c.environment;
  for (const std::string unset : {"LC_ALL=", "LC_MESSAGES=", "LANG=", "LANGUAGE="}) {
    const bool given = std::any_of(environment.begin(), environment.end(),
                                   [&](const std::string& v) { return v.starts_with(unset); });
    if (!given) environment.push_back(unset);
  }
  TemporaryFolder folder;
  const Finished finished =
      run_program(folder.path(), {.input = "a.txt lipsa.txt\n", .environment = environment});
  EXPECT_EQ(finished.err, "adauga: nu pot deschide \"lipsa.txt\" pentru citire: " + reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Languages, Reasons,
    ::testing::Values(
        ReasonCase{.name = "french", .environment = {"LANG=fr_FR.UTF-8"}, .locale = "fr_FR.UTF-8"},
        ReasonCase{.name = "romanian",
                   .environment = {"LANG=ro_RO.UTF-8"},
                   .reason = "Nu exista acest fisier sau director"},
        ReasonCase{.name = "romanian_first_in_language",
                   .environment = {"LANG=de_DE.UTF-8", "LANGUAGE=ro:de"},
                   .reason = "Nu exista acest fisier sau director"},
        ReasonCase{.name = "language_ignored_in_the_c_locale",
                   .environment = {"LANG=C", "LANGUAGE=ro"},
                   .reason = std::strerror(ENOENT)}),
    [](const ::testing::TestParamInfo<ReasonCase>& param) {
      return std::string(param.param.name);
    });

// Names typed at a console, where the program reads and writes characters rather than bytes.
struct ConsoleCase {
  std::string name;
  Files before;
  std::string typed;  // one name a line
  // The end of the screen, with each run of blanks as one space, for terminals break lines and
  // echo keys in ways of their own. {ENOENT} and the like stand for the system's reason.
  std::string shown;
  int status = 0;
  Files after;
  bool windows_only = false;  // read as only the Windows build reads it
};

void PrintTo(const ConsoleCase& c, std::ostream* os) {
  *os << c.name;
}

std::string single_spaced(const std::string& text) {
  std::string spaced;
  for (const char c : text) {
    if (!is_blank_byte(c)) {
      spaced.push_back(c);
    } else if (!spaced.empty() && spaced.back() != ' ') {
      spaced.push_back(' ');
    }
  }
  if (!spaced.empty() && spaced.back() == ' ') spaced.pop_back();
  return spaced;
}

// The Windows build started by cmd, on a console that cmd shares with it: `before` the program
// and `after` it on cmd's line, as `chcp 852 >nul & ` and ` < nume.lst`.
std::vector<std::string> through_cmd(const std::string& before = "",
                                     const std::string& after = "") {
  std::vector<std::string> command = program_command();
  std::string exe = "Z:" + command.back();
  std::replace(exe.begin(), exe.end(), '/', '\\');
  command.back() = "cmd";
  command.insert(command.end(), {"/c", before + exe + after});
  return command;
}

// As from cmd on Windows; the native build is started as it is.
std::vector<std::string> started_from_cmd() {
  return target_is_windows() ? through_cmd() : std::vector<std::string>{};
}

class ConsoleTest : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleTest, Run) {
  const ConsoleCase& c = GetParam();
  if (c.windows_only && !target_is_windows()) GTEST_SKIP() << "a case for the Windows build";
  TemporaryFolder folder;
  for (const auto& [name, content] : c.before) write_file(folder.path() / name, content.str());

  const std::regex at_the_end("[^]*" + expected_pattern_text(c.shown));
  const Finished finished =
      run_program(folder.path(), {.input = c.typed,
                                  .command = started_from_cmd(),
                                  .output = StandardOutputKind::terminal,
                                  .prompt = "Nume fisier ",
                                  .screen_complete = [&](const std::string& screen) {
                                    return std::regex_match(single_spaced(screen), at_the_end);
                                  }});

  EXPECT_EQ(finished.status, c.status);
  const std::string screen = single_spaced(finished.out);
  EXPECT_TRUE(std::regex_match(screen, at_the_end)) << "the screen shows:\n"
                                                    << screen << "\nexpected at its end:\n"
                                                    << c.shown;
  FoundFiles expected;
  for (const auto& [name, content] : c.after) expected[name] = content.str();
  EXPECT_EQ(files_in(folder.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    TypedNames, ConsoleTest,
    ::testing::Values(
        ConsoleCase{.name = "romanian_letters",
                    .before = {{"ăâîșț.txt", "1"}, {"b.txt", "2 3"}},
                    .typed = "ăâîșț.txt\nb.txt\n",
                    .shown = "Nume fisier 2: b.txt 123",
                    .after = {{"ăâîșț.txt", "123"}, {"b.txt", "2 3"}}},
        ConsoleCase{.name = "quoted_name_with_a_space",
                    .before = {{"lista mea.txt", "1"}, {"b.txt", "2 3"}},
                    .typed = "\"lista mea.txt\"\nb.txt\n",
                    .shown = "Nume fisier 2: b.txt 123",
                    .after = {{"lista mea.txt", "123"}, {"b.txt", "2 3"}},
                    .windows_only = true},
        // A file's text at a console: UTF-8 where its first block past ASCII is well-formed
        // UTF-8, a letter split between two blocks whole; otherwise its bytes as they are, in
        // the console's code page (437 here), even where a pair of them happens to be UTF-8.
        ConsoleCase{.name = "utf8_file_shown_as_text",
                    .before = {{"a.txt", "știință\n"}, {"b.txt", ""}},
                    .typed = "a.txt\nb.txt\n",
                    .shown = "Nume fisier 2: b.txt știință",
                    .after = {{"a.txt", "știință\n"}, {"b.txt", ""}},
                    .windows_only = true},
        // Blanks up to the boundary, so that the screen shows only the letter.
        ConsoleCase{.name = "utf8_letter_across_two_blocks",
                    .before = {{"a.txt", std::string(131071, ' ') + "șy"}, {"b.txt", ""}},
                    .typed = "a.txt\nb.txt\n",
                    .shown = "Nume fisier 2: b.txt șy",
                    .after = {{"a.txt", std::string(131071, ' ') + "șy"}, {"b.txt", ""}},
                    .windows_only = true},
        ConsoleCase{.name = "console_code_page_file_shown_as_bytes",
                    .before = {{"a.txt", "\xce\xba\x82"}, {"b.txt", ""}},
                    .typed = "a.txt\nb.txt\n",
                    .shown = "Nume fisier 2: b.txt ╬║é",
                    .after = {{"a.txt", "\xce\xba\x82"}, {"b.txt", ""}},
                    .windows_only = true},
        ConsoleCase{
            .name = "romanian_letters_in_an_error",
            .before = {{"ăâîșț.txt", "1"}},
            .typed = "ăâîșț.txt\nlipsă.txt\n",
            .shown = "lipsă.txt adauga: nu pot deschide \"lipsă.txt\" pentru citire: {ENOENT} 1",
            .status = 1,
            .after = {{"ăâîșț.txt", "1"}}}),
    [](const ::testing::TestParamInfo<ConsoleCase>& param) { return param.param.name; });

// The display at a console, switched by chcp to each code page that a Romanian user meets,
// shows a character for every non-blank byte: Romanian text in 1250 that ends in a letter, or in
// a letter and a full stop (1250's letters look like UTF-8 lead bytes), and UTF-8 text cut in the
// middle of its last letter. A byte shows as its letter where the text is UTF-8, else as the
// code page's character, and at 65001 a byte that is not UTF-8 as the replacement character.
struct ConsoleBytesCase {
  const char* name;
  std::string file;
  std::string letters;  // the UTF-8 letters before the last byte, for a UTF-8 file
};

void PrintTo(const ConsoleBytesCase& c, std::ostream* os) {
  *os << c.name;
}

// What a console at `code_page` shows for `bytes` written as they are.
std::string shown_at(const std::string& bytes, const std::string& code_page) {
  if (code_page == "65001") {
    std::string text;
    for (const char c : bytes) text += (c & 0x80) != 0 ? "\xEF\xBF\xBD" : std::string(1, c);
    return text;
  }
  const iconv_t convert = ::iconv_open("UTF-8", ("CP" + code_page).c_str());
  if (convert == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv " + code_page);
  std::string in = bytes, out(bytes.size() * 4, '\0');
  char* from = in.data();
  char* to = out.data();
  std::size_t left = in.size(), room = out.size();
  ::iconv(convert, &from, &left, &to, &room);
  ::iconv_close(convert);
  out.resize(out.size() - room);
  return out;
}

class ConsoleBytes : public ::testing::TestWithParam<std::tuple<const char*, ConsoleBytesCase>> {};

TEST_P(ConsoleBytes, EveryByteIsOnTheScreen) {
  if (!target_is_windows()) GTEST_SKIP() << "a case for the Windows build";
  const auto& [code_page, c] = GetParam();
  TemporaryFolder folder;
  write_file(folder.path() / "a.txt", c.file);
  write_file(folder.path() / "b.txt", "");
  write_file(folder.path() / "nume.lst", "a.txt b.txt\r\n");
  const std::vector<std::string> command =
      through_cmd("chcp " + std::string(code_page) + " >nul & ", " < nume.lst");
  const std::string expected =
      c.letters.empty() ? shown_at(c.file, code_page)
                        : c.letters + shown_at(c.file.substr(c.file.size() - 1), code_page);
  const Finished finished = run_program(
      folder.path(),
      {.command = command,
       .output = StandardOutputKind::terminal,
       .screen_complete =
           [&](const std::string& screen) { return single_spaced(screen).ends_with(expected); },
       .input_redirected = true});
  EXPECT_EQ(finished.status, 0);
  EXPECT_TRUE(single_spaced(finished.out).ends_with("Nume fisier 2: " + expected))
      << "the screen shows:\n"
      << single_spaced(finished.out) << "\nexpected at its end:\n"
      << expected;
}

const ConsoleBytesCase console_bytes[] = {
    {"ends_in_a_breve", "cas\xe3", ""},
    {"ends_in_a_circumflex", "cas\xe2", ""},
    {"ends_in_i_circumflex", "cas\xee", ""},
    {"ends_in_s_cedilla", "cas\xba", ""},
    {"ends_in_t_cedilla", "cas\xfe", ""},
    {"a_breve_then_a_stop", "frumoas\xe3.", ""},
    {"a_circumflex_then_a_stop", "c\xe2t.", ""},
    {"i_circumflex_then_a_stop", "c\xeen.", ""},
    {"s_cedilla_then_a_stop", "a\xba.", ""},
    {"t_cedilla_then_a_stop", "to\xfei.", ""},
    {"utf8_cut_in_its_last_letter", "\xc8\x99tiin\xc8\x9b\xc4", "\xc8\x99tiin\xc8\x9b"},
};

INSTANTIATE_TEST_SUITE_P(RomanianConsole, ConsoleBytes,
                         ::testing::Combine(::testing::Values("852", "1250", "65001"),
                                            ::testing::ValuesIn(console_bytes)),
                         [](const ::testing::TestParamInfo<ConsoleBytes::ParamType>& param) {
                           return std::string(std::get<1>(param.param).name) + "_at_" +
                                  std::get<0>(param.param);
                         });

// Error lines sent to a file in 852 or 1250, neither of which has the comma-below letters ș and
// ț, hold the cedilla forms ş and ţ that both have, and that Romanian readers take for them.
class RedirectedLetters : public ::testing::TestWithParam<const char*> {};

TEST_P(RedirectedLetters, KeepTheNearForms) {
  if (!target_is_windows()) GTEST_SKIP() << "a case for the Windows build";
  const std::string code_page = GetParam();
  TemporaryFolder folder;
  write_file(folder.path() / "a.txt", "1");
  write_file(folder.path() / "nume.lst", "a.txt lipsa_\xc8\x99\xc8\x9b.txt\r\n");
  const std::vector<std::string> command =
      through_cmd("chcp " + code_page + " >nul & ", " < nume.lst 2> erori.txt");
  run_program(
      folder.path(),
      {.command = command, .output = StandardOutputKind::terminal, .input_redirected = true});
  const std::string line = shown_at(read_file(folder.path() / "erori.txt"), code_page);
  EXPECT_NE(line.find("\"lipsa_\xc5\x9f\xc5\xa3.txt\""), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(RomanianConsole, RedirectedLetters, ::testing::Values("852", "1250"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           return std::string("at_") + param.param;
                         });

// Started on a console of its own, as a double click in Explorer starts it (Wine gives a program
// started directly at a terminal a console of its own), the program asks for Enter before its
// window closes, after a whole run and after a failed one, keeping its exit status; started from
// cmd, whose console it shares, it ends at once.
struct WindowCase {
  const char* name;
  const char* typed;
  bool own_console;
  int status;
};

void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << c.name;
}

class OwnWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(OwnWindow, StaysOpenUntilEnter) {
  if (!target_is_windows()) GTEST_SKIP() << "a case for the Windows build";
  const WindowCase& c = GetParam();
  TemporaryFolder folder;
  write_file(folder.path() / "b.txt", "x y");
  const std::string asked = "Apasati Enter pentru a inchide fereastra.";
  const Finished finished = run_program(
      folder.path(), {.input = c.typed,
                      .command = c.own_console ? std::vector<std::string>{} : started_from_cmd(),
                      .output = StandardOutputKind::terminal,
                      .prompt = "Nume fisier |" + asked,
                      .screen_complete = [&](const std::string& screen) {
                        return !c.own_console || screen.find(asked) != std::string::npos;
                      }});
  EXPECT_EQ(finished.status, c.status);
  EXPECT_EQ(finished.out.find(asked) != std::string::npos, c.own_console) << finished.out;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, OwnWindow,
    ::testing::Values(WindowCase{"own_console_whole_run", "a.txt\nb.txt\n\n", true, 0},
                      WindowCase{"own_console_failed_run", "a.txt\nlipsa.txt\n\n", true, 1},
                      WindowCase{"from_cmd", "a.txt\nb.txt\n", false, 0}),
    [](const ::testing::TestParamInfo<WindowCase>& param) {
      return std::string(param.param.name);
    });

// Ctrl-C while the second file is the console itself, whose read waits for Enter: the append
// is undone at once, with no Enter pressed. Ctrl-C is pressed once the first line is in the
// first file, and a moment later, when the run waits in its next read. On a console of its own
// only: Wine's cmd, unlike Windows', ends at Ctrl-C while it waits for the program, and takes
// its console with it.
TEST(ConsoleAsSecondFile, CtrlCUndoesTheAppendBeforeEnter) {
  if (!target_is_windows()) GTEST_SKIP() << "a case for the Windows build";
  TemporaryFolder folder;
  const fs::path a = folder.path() / "a.txt";
  write_file(a, "vechi\n");
  const auto wait_in_the_next_read = [&](std::size_t line) {
    if (line != 3) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (read_file(a) != "vechi\nzibuna" && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  const std::string undone = "adauga: adaugarea in \"a.txt\" a fost anulata";
  const Finished finished = run_program(
      folder.path(),
      {.input = "a.txt\nCON\nzi buna\n\x03\n",
       .output = StandardOutputKind::terminal,
       .prompt = "Nume fisier |CON|zi buna",
       .screen_complete =
           [&](const std::string& screen) { return screen.find(undone) != std::string::npos; },
       .before_typing = wait_in_the_next_read});
  EXPECT_NE(finished.out.find(undone), std::string::npos) << finished.out;
  EXPECT_NE(finished.status, 0);
  EXPECT_EQ(read_file(a), "vechi\n");
}

}  // namespace
}  // namespace adauga::testing
