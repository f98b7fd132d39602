// The dialogue and the names: the prompts, names as scripts and people give them on every
// system, what follows them on standard input, and the arguments.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "whole_program.hpp"

namespace adauga::testing {
namespace {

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
        // A byte-order mark at the start of the second file is three bytes like any others.
        CliCase{.name = "second_file_with_a_byte_order_mark",
                .before = {{"a.txt", "vechi\n"}, {"b.txt", "\xef\xbb\xbfx y"}},
                .launch = {.input = "a.txt\nb.txt\n"},
                .out = prompts + "vechi\xef\xbb\xbfxy",
                .after = {{"a.txt", "vechi\n\xef\xbb\xbfxy"}, {"b.txt", "\xef\xbb\xbfx y"}}},
        // A new file named twice: it is created empty, and then it is the second file, which
        // holds nothing to append.
        CliCase{.name = "new_file_named_twice",
                .launch = {.input = "nou.txt nou.txt\n"},
                .out = prompts,
                .after = {{"nou.txt", ""}}},
        CliCase{.name = "first_file_created",
                .before = {{"b.txt", "unu doi\ntrei\r\n  patru\n"}},
                .launch = {.input = "nou.txt\nb.txt\n"},
                .out = prompts + "unudoitreipatru",
                .after = {{"nou.txt", "unudoitreipatru"}, {"b.txt", "unu doi\ntrei\r\n  patru\n"}}},
        // A symbolic link to a missing file: the file is made where it leads.
        CliCase{
            .name = "first_file_created_through_a_link",
            .before = {{"b.txt", "unu doi"}},
            .launch = {.input = "legatura.txt b.txt\n"},
            .out = prompts + "unudoi",
            .after = {{"nou.txt", "unudoi"}, {"b.txt", "unu doi"}},
            .setup = [](const fs::path& f) { fs::create_symlink("nou.txt", f / "legatura.txt"); },
            .posix_only = "Windows makes symbolic links only with a right of its own"},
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
  if (!host_speaks_romanian()) GTEST_SKIP() << "the host has no ro_RO.UTF-8 locale (localedef)";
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
                                   {{"nouă.txt", "23"}, {"două.txt", "2 3"}}},
                      // 852's ă ş (C7 AD) is well-formed UTF-8 too, as ǭ: of the three readings
                      // only one names a file, and the rule names a new one in the code page.
                      CodePageCase{"console_code_page_that_is_also_utf8",
                                   "p\xc7"
                                   "dure.txt p\xc7\xadune.txt\r\n",
                                   {{"pădure.txt", "1"}, {"păşune.txt", "2 3"}},
                                   {{"pădure.txt", "123"}, {"păşune.txt", "2 3"}}},
                      CodePageCase{"new_file_in_the_console_code_page_that_is_also_utf8",
                                   "\xc7\x8c.txt p\xc7\xadune.txt\r\n",
                                   {{"păşune.txt", "2 3"}},
                                   {{"ăî.txt", "23"}, {"păşune.txt", "2 3"}}},
                      CodePageCase{"utf8_that_a_code_page_may_have_written",
                                   "\xc7\x8c.txt dou\xc4\x83.txt\r\n",
                                   {{"ǌ.txt", "1"}, {"două.txt", "2 3"}},
                                   {{"ǌ.txt", "123"}, {"două.txt", "2 3"}}}),
    [](const ::testing::TestParamInfo<CodePageCase>& param) {
      return std::string(param.param.name);
    });

// The same names from cmd's own ways of handing them over, at a Romanian console switched by chcp
// to each code page that a user there meets: echo into a pipe and dir /b into a file write the
// console's code page, a list that Notepad saved is in the ANSI code page or in UTF-8.
class CmdNames : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {};

TEST_P(CmdNames, OpenTheFilesMeant) {
  if (!target_is_windows()) GTEST_SKIP() << "a case for the Windows build";
  if (!host_speaks_romanian()) GTEST_SKIP() << "the host has no ro_RO.UTF-8 locale (localedef)";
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

// A new first file named in capitals at 1250, where Ă Ş (C3 AA) are well-formed UTF-8 too, as ê:
// the name is read as written, as the display reads such text.
TEST(CmdNames, ANewNameInCapitalsAt1250IsCreatedAsWritten) {
  if (!target_is_windows()) GTEST_SKIP() << "a case for the Windows build";
  if (!host_speaks_romanian()) GTEST_SKIP() << "the host has no ro_RO.UTF-8 locale (localedef)";
  TemporaryFolder folder;
  write_file(folder.path() / "două.txt", "2 3");
  std::vector<std::string> command = program_command();
  std::string exe = "Z:" + command.back();
  std::replace(exe.begin(), exe.end(), '/', '\\');
  command.back() = "cmd";
  command.insert(command.end(), {"/c", "chcp 1250 >nul & echo DESFĂŞURARE.txt două.txt | " + exe});
  const Finished finished =
      run_program(folder.path(), {.command = command,
                                  .environment = {"LC_ALL=ro_RO.UTF-8", "LANG=ro_RO.UTF-8"},
                                  .output = StandardOutputKind::terminal,
                                  .input_redirected = true});
  EXPECT_EQ(files_in(folder.path()), (FoundFiles{{"DESFĂŞURARE.txt", "23"}, {"două.txt", "2 3"}}))
      << finished.out;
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

// A first argument that asks for the usage or the version is answered on standard output before
// anything else, in lines of at most 79 columns: no name is read and no file touched. Any other
// argument, and any after it, is ignored, as ever.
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
  // A text file's line ends, as Notepad and `type` take them on Windows.
  std::istringstream lines(finished.out);
  std::string text;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.ends_with('\r'), target_is_windows()) << line;
    if (line.ends_with('\r')) line.pop_back();
    // Each line fits a console of 80 columns without breaking, with its cursor after it.
    EXPECT_LE(line.size(), 79u) << line;
    text += line + '\n';
  }
  EXPECT_TRUE(text.starts_with(c.begins)) << finished.out;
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

// Names given as arguments at a console are not used: the person is told once, before the
// prompts, that the names are asked for below, and the run goes on as ever, with exit status 0.
// A script sees nothing new (the table above).
// Wine gives the Windows build a console window of its own here, which asks for Enter at the end.
TEST(ArgumentsAtAConsole, AreSaidToBeUnused) {
  TemporaryFolder folder;
  write_file(folder.path() / "b.txt", "x y");
  const Finished finished =
      run_program(folder.path(), {.input = "a.txt\nb.txt\n\n",
                                  .arguments = {"a.txt", "b.txt"},
                                  .output = StandardOutputKind::terminal,
                                  .prompt = "Nume fisier |Apasati Enter",
                                  .screen_complete = [](const std::string& screen) {
                                    return screen.find("xy") != std::string::npos;
                                  }});
  EXPECT_EQ(finished.status, 0);
  const std::string said = "adauga: argumentele nu se folosesc; numele se cer mai jos";
  const std::size_t at = finished.out.find(said);
  ASSERT_NE(at, std::string::npos) << finished.out;
  EXPECT_EQ(finished.out.find(said, at + 1), std::string::npos) << finished.out;
  EXPECT_LT(at, finished.out.find("Nume fisier 1")) << finished.out;
  EXPECT_EQ(read_file(folder.path() / "a.txt"), "xy");
}

// `adauga a b < lista` at a console: the names come from a file, so no one is there to be told.
TEST(ArgumentsAtAConsole, AreNotSaidToBeUnusedWhereTheNamesComeFromAFile) {
  TemporaryFolder folder;
  write_file(folder.path() / "b.txt", "x y");
  const Finished finished = run_program(
      folder.path(),
      {.input = "a.txt\nb.txt\n",
       .arguments = {"a.txt", "b.txt"},
       .output = StandardOutputKind::terminal,
       .screen_complete =
           [](const std::string& screen) { return screen.find("xy") != std::string::npos; },
       .input_redirected = true});
  EXPECT_EQ(finished.status, 0);
  EXPECT_EQ(finished.out.find("argumentele"), std::string::npos) << finished.out;
  EXPECT_EQ(read_file(folder.path() / "a.txt"), "xy");
}

// At a console, every line the run says starts on a row of its own: behind a prompt that no line
// end typed since has ended, the line begins on a new row; behind a name ended with Enter, no
// blank row comes first.
struct RowCase {
  const char* name;
  std::string input;
  bool from_a_file;         // the names come from a file, as `adauga < lista`: nothing is typed
  bool enter_as_line_feed;  // as a terminal's default modes give it
  // A line said before the second file's, on the row right after the second prompt's.
  std::string line_before = {};
};

void PrintTo(const RowCase& c, std::ostream* os) {
  *os << c.name;
}

// The rows of a screen, as a terminal draws its text: a carriage return goes back to the row's
// start, and what follows is written over what stood there.
std::vector<std::string> rows_of(const std::string& text) {
  std::vector<std::string> rows(1);
  std::size_t column = 0;
  for (const char c : text) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      rows.emplace_back();
      column = 0;
    } else {
      std::string& row = rows.back();
      if (row.size() <= column) row.resize(column + 1, ' ');
      row[column++] = c;
    }
  }
  return rows;
}

class RowsAtAConsole : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowsAtAConsole, EachLineStartsARow) {
  const RowCase& c = GetParam();
  if (c.enter_as_line_feed && custom_command()) {
    GTEST_SKIP() << "the emulator's console reads its keys raw, whatever the terminal's modes";
  }
  TemporaryFolder folder;
  const Finished finished = run_program(
      folder.path(),
      // Wine gives the Windows build a console window of its own, which asks for Enter at the end.
      // Each prompt, the window's own among them, gets a line.
      {.input =
           custom_command()
               ? c.input + std::string(3 - std::count(c.input.begin(), c.input.end(), '\n'), '\n')
               : c.input,
       .output = StandardOutputKind::terminal,
       .prompt = "Nume fisier |Apasati Enter",
       .screen_complete =
           [](const std::string& screen) { return screen.find("citire: ") != std::string::npos; },
       .input_redirected = c.from_a_file,
       .enter_as_line_feed = c.enter_as_line_feed});
  EXPECT_EQ(finished.status, 1);
  // The second prompt's row holds it still, and the line stands on the row right below.
  std::vector<std::string> rows = rows_of(finished.out);
  const auto second = std::find_if(rows.begin(), rows.end(), [](const std::string& row) {
    return row.find("Nume fisier 2: ") != std::string::npos;
  });
  ASSERT_NE(second, rows.end()) << finished.out;
  auto line = second + 1;
  if (!c.line_before.empty()) {
    ASSERT_NE(line, rows.end()) << finished.out;
    EXPECT_EQ(line->rfind(c.line_before, 0), 0u) << finished.out;
    ++line;
  }
  // Each line after the first on the row right below the one before, with no blank row between.
  ASSERT_NE(line, rows.end()) << finished.out;
  EXPECT_EQ(line->rfind("adauga: nu pot deschide \"b.txt\" pentru citire: ", 0), 0u)
      << finished.out;
}

INSTANTIATE_TEST_SUITE_P(
    Dialogue, RowsAtAConsole,
    ::testing::Values(
        RowCase{"names_on_one_line", "a.txt b.txt\n", false, false},
        RowCase{"names_on_one_line_ended_by_a_line_feed", "a.txt b.txt\n", false, true},
        RowCase{"names_on_two_lines", "a.txt\nb.txt\n", false, false},
        RowCase{"names_on_two_lines_ended_by_line_feeds", "a.txt\nb.txt\n", false, true},
        RowCase{"names_from_a_file", "a.txt b.txt\n", true, false},
        RowCase{"two_lines_after_the_prompt", "lipsa/a.txt b.txt\n", false, false,
                "adauga: nu pot deschide \"lipsa/a.txt\" pentru adaugare: "}),
    [](const auto& param) { return std::string(param.param.name); });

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

}  // namespace
}  // namespace adauga::testing
