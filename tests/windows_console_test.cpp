// The Windows build at a console: names typed there, every byte shown on the screen in each code
// page, a window of its own, and the executable's own marks.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

#include <iconv.h>

#include "whole_program.hpp"

namespace adauga::testing {
namespace {

std::string utf16le(std::string_view ascii) {
  std::string bytes;
  for (const char c : ascii) bytes += std::string{c, '\0'};
  return bytes;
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

// Runs `command` in `folder`, with the names from a file, and expects the screen to end in the
// second prompt and `expected`, the display.
void expect_display(const TemporaryFolder& folder, const std::vector<std::string>& command,
                    const std::string& expected) {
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
  expect_display(folder, command, expected);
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

// Romanian text as cmd's echo writes it into a file at a Romanian console, shown at that console
// once it is the second file: in 852 its ă î and ă ş, run together, happen to be well-formed UTF-8
// (ǌ, ǭ), and still show as the letters that were typed.
struct CmdTextCase {
  const char* name;
  const char* code_page;
  std::string phrase;
  std::string shown = "";  // where it is not the phrase without its blanks
};

void PrintTo(const CmdTextCase& c, std::ostream* os) {
  *os << c.name;
}

class CmdText : public ::testing::TestWithParam<CmdTextCase> {};

TEST_P(CmdText, ShowsAsTyped) {
  if (!target_is_windows()) GTEST_SKIP() << "a case for the Windows build";
  const CmdTextCase& c = GetParam();
  TemporaryFolder folder;
  write_file(folder.path() / "nume.lst", "a.txt r1.txt\r\n");
  const std::vector<std::string> command =
      through_cmd("chcp " + std::string(c.code_page) + " >nul & echo " + c.phrase + "> r1.txt & ",
                  " < nume.lst");
  std::string expected = c.shown;
  if (expected.empty()) {
    for (const char letter : c.phrase) {
      if (letter != ' ') expected.push_back(letter);
    }
  }
  expect_display(folder, command, expected);
}

INSTANTIATE_TEST_SUITE_P(
    RomanianConsole, CmdText,
    ::testing::Values(CmdTextCase{"a_breve_i_circumflex_at_852", "852", "să îi spun"},
                      CmdTextCase{"a_breve_s_cedilla_at_852", "852", "Mă şi"},
                      CmdTextCase{"capitals_at_852", "852", "CASĂ ŞI"},
                      CmdTextCase{"a_breve_s_cedilla_at_1250", "1250", "Mă şi"},
                      // 1250's capitals that form well-formed UTF-8 (ê ª Ϊ) show as typed too.
                      CmdTextCase{"capitals_alone_at_1250", "1250", "CASĂ ŞI"},
                      CmdTextCase{"a_long_word_in_capitals_at_1250", "1250", "DESFĂŞURARE"},
                      CmdTextCase{"i_circumflex_s_cedilla_at_1250", "1250", "ÎŞI"},
                      // The shape that the user's guide owns up to: Spanish "útia" as well.
                      CmdTextCase{"a_breve_s_cedilla_title_case_at_1250", "1250", "Ăştia", "útia"}),
    [](const auto& param) { return std::string(param.param.name); });

// The examples of the user's guide that ships with the Windows build (CITESTE.txt), run by cmd
// as they are written there, in a folder that holds the files they name.
struct GuideCase {
  const char* name;
  std::string before;  // cmd's line before the program
  std::string after;   // and after it
  Files files;
  Files expected;
};

void PrintTo(const GuideCase& c, std::ostream* os) {
  *os << c.name;
}

class GuideExamples : public ::testing::TestWithParam<GuideCase> {};

TEST_P(GuideExamples, WorkAsWritten) {
  if (!target_is_windows()) GTEST_SKIP() << "a case for the Windows build";
  const GuideCase& c = GetParam();
  TemporaryFolder folder;
  for (const auto& [name, content] : c.files) write_file(folder.path() / name, content.str());
  const Finished finished = run_program(folder.path(), {.command = through_cmd(c.before, c.after),
                                                        .output = StandardOutputKind::terminal,
                                                        .input_redirected = true});
  EXPECT_EQ(finished.status, 0) << finished.out;
  FoundFiles expected;
  for (const auto& [name, content] : c.expected) expected[name] = content.str();
  EXPECT_EQ(files_in(folder.path()), expected) << finished.out;
}

const std::string guide_shown = "Nume fisier 1: Nume fisier 2: vechiazi";

INSTANTIATE_TEST_SUITE_P(
    Windows, GuideExamples,
    ::testing::Values(
        GuideCase{"names_from_a_file",
                  "",
                  " < nume.txt > afisat.txt",
                  {{"nume.txt", "jurnal.txt azi.txt\r\n"},
                   {"jurnal.txt", "vechi\r\n"},
                   {"azi.txt", "a z i"}},
                  {{"nume.txt", "jurnal.txt azi.txt\r\n"},
                   {"jurnal.txt", "vechi\r\nazi"},
                   {"azi.txt", "a z i"},
                   {"afisat.txt", guide_shown}}},
        GuideCase{
            "names_from_echo",
            "echo jurnal.txt azi.txt | ",
            " > afisat.txt",
            {{"jurnal.txt", "vechi\r\n"}, {"azi.txt", "a z i"}},
            {{"jurnal.txt", "vechi\r\nazi"}, {"azi.txt", "a z i"}, {"afisat.txt", guide_shown}}},
        // Sorted by name, the first file is the first of the list; the list is no .txt file.
        GuideCase{
            "names_from_dir",
            "dir /b /on *.txt > lista.lst & ",
            " < lista.lst",
            {{"a.txt", "vechi\r\n"}, {"b.txt", "a z i"}},
            {{"a.txt", "vechi\r\nazi"}, {"b.txt", "a z i"}, {"lista.lst", "a.txt\r\nb.txt\r\n"}}},
        // A byte-order mark that Notepad put at the start of the second file lands in the first.
        GuideCase{"second_file_with_a_byte_order_mark",
                  "",
                  " < nume.txt > afisat.txt",
                  {{"nume.txt", "jurnal.txt azi.txt\r\n"},
                   {"jurnal.txt", "vechi\r\n"},
                   {"azi.txt",
                    "\xef\xbb\xbf"
                    "a z i"}},
                  {{"nume.txt", "jurnal.txt azi.txt\r\n"},
                   {"jurnal.txt",
                    "vechi\r\n\xef\xbb\xbf"
                    "azi"},
                   {"azi.txt",
                    "\xef\xbb\xbf"
                    "a z i"},
                   {"afisat.txt",
                    "Nume fisier 1: Nume fisier 2: vechi\xef\xbb\xbf"
                    "azi"}}}),
    [](const auto& param) { return std::string(param.param.name); });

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
// window closes, after a whole run and after a failed one, keeping its exit status, but not after
// Ctrl-C at the prompts; started from cmd, whose console it shares, it ends at once.
struct WindowCase {
  const char* name;
  const char* typed;
  bool own_console;
  int status;
  bool asks = own_console;  // for Enter before the window closes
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
                        return !c.asks || screen.find(asked) != std::string::npos;
                      }});
  EXPECT_EQ(finished.status, c.status);
  EXPECT_EQ(finished.out.find(asked) != std::string::npos, c.asks) << finished.out;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, OwnWindow,
    ::testing::Values(WindowCase{"own_console_whole_run", "a.txt\nb.txt\n\n", true, 0},
                      WindowCase{"own_console_failed_run", "a.txt\nlipsa.txt\n\n", true, 1},
                      // Nothing has happened yet: Ctrl-C does what it always does, which under
                      // Wine ends the program with 0 (Windows gives 0xC000013A).
                      WindowCase{"own_console_ctrl_c_at_the_prompts", "\x03\n", true, 0, false},
                      WindowCase{"from_cmd", "a.txt\nb.txt\n", false, 0}),
    [](const ::testing::TestParamInfo<WindowCase>& param) {
      return std::string(param.param.name);
    });

// Ctrl-C while the second file is the console itself, whose read waits for Enter: the append
// is undone at once, with no Enter pressed. Ctrl-C is pressed once the first line is in the
// first file, and a moment later, when the run waits in its next read. On a console of its own
// only: Wine's cmd, unlike Windows', ends at Ctrl-C while it waits for the program, and takes
// its console with it. That window then waits for Enter after the undo's line, as after any
// other end, and the exit code is still Ctrl-C's.
TEST(ConsoleAsSecondFile, CtrlCUndoesTheAppendBeforeEnter) {
  if (!target_is_windows()) GTEST_SKIP() << "a case for the Windows build";
  TemporaryFolder folder;
  const fs::path a = folder.path() / "a.txt";
  write_file(a, "vechi\n");
  const auto wait_in_the_next_read = [&](std::size_t line) {
    if (line != 3) return;
    wait_for_content(a, "vechi\nzibuna");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  const std::string undone = "adauga: adaugarea in \"a.txt\" a fost anulata";
  const std::string asked = "Apasati Enter pentru a inchide fereastra.";
  const Finished finished = run_program(
      folder.path(),
      {.input = "a.txt\nCON\nzi buna\n\x03\n\n",
       .output = StandardOutputKind::terminal,
       .prompt = "Nume fisier |CON|zi buna|" + asked,
       .screen_complete =
           [&](const std::string& screen) { return screen.find(asked) != std::string::npos; },
       .before_typing = wait_in_the_next_read});
  const std::size_t undo_line = finished.out.find(undone);
  ASSERT_NE(undo_line, std::string::npos) << finished.out;
  EXPECT_NE(finished.out.find(asked, undo_line), std::string::npos) << finished.out;
  // Wine hands on the low byte of 0xC000013A.
  EXPECT_EQ(finished.status, 0x3A) << finished.out;
  EXPECT_EQ(read_file(a), "vechi\n");
}

// What is typed at the console as the second file lands in the first file as UTF-8 where that
// file is new, empty, ASCII or UTF-8 already, and in the console's code page (852, which has no
// ș) where it holds text in a code page. A letter whose two halves come in separate reads of the
// console (a line longer than one read takes) stays whole. Wine's console gets no Ctrl-Z through
// the terminal in front of it, so each case looks at the first file while the run waits for the
// next line, and then ends it with Ctrl-C, which undoes the append.
struct TypedCase {
  const char* name;
  std::optional<std::string> before;  // the first file, where it exists
  std::string typed;
  std::string landed;  // what the first file holds past `before` once `typed` is in
};

void PrintTo(const TypedCase& c, std::ostream* os) {
  *os << c.name;
}

// A Ctrl-Z ends what is typed at the console as the second file, on a line of its own or after
// text on its line, read as bytes (a first file in a code page) or as characters (a new one): the
// append is whole, with no byte 0x1A in it, and nothing typed after it is taken. A terminal in
// front of Wine's console hands on no Ctrl-Z, so the keys go in as the console's own key events
// (console_keys.cpp).
class CtrlZAtTheConsole : public ::testing::TestWithParam<TypedCase> {};

// Runs the program at a console in `folder` with the keys of a.txt, CON, `typed`, Ctrl-Z and one
// more line, until the screen shows `shown`; empty where it was built without console_keys.exe.
std::optional<Finished> type_into_con(const TemporaryFolder& folder, const std::string& typed,
                                      const std::string& shown) {
#ifdef ADAUGA_CONSOLE_KEYS
  const std::string keys = ADAUGA_CONSOLE_KEYS;
#else
  const std::string keys;
#endif
  if (keys.empty()) return std::nullopt;
  // Wine's drive Z: is the host's root.
  const auto windows_path = [](std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
  };
  std::vector<std::string> command = program_command();
  command.insert(command.end() - 1, windows_path(keys));
  command.insert(command.end() - 1, "a.txt|CON|" + typed + "|^Z|mai mult|");
  command.back() = windows_path(command.back());
  return run_program(folder.path(), {.command = command,
                                     .output = StandardOutputKind::terminal,
                                     .screen_complete = [&](const std::string& screen) {
                                       return screen.find(shown) != std::string::npos;
                                     }});
}

TEST_P(CtrlZAtTheConsole, EndsWhatIsTyped) {
  if (!target_is_windows()) GTEST_SKIP() << "a case for the Windows build";
  const TypedCase& c = GetParam();
  TemporaryFolder folder;
  const fs::path a = folder.path() / "a.txt";
  if (c.before) write_file(a, *c.before);
  const auto finished = type_into_con(folder, c.typed, c.landed);
  if (!finished) GTEST_SKIP() << "built without console_keys.exe";
  EXPECT_EQ(finished->status, 0) << finished->out;
  EXPECT_EQ(read_file(a), c.before.value_or("") + c.landed);
}

INSTANTIATE_TEST_SUITE_P(
    Typed, CtrlZAtTheConsole,
    ::testing::Values(TypedCase{"as_characters", std::nullopt, "zi buna", "zibuna"},
                      TypedCase{"as_bytes",
                                "p\xc7"
                                "dure\n",
                                "zi buna", "zibuna"},
                      // The console's read of characters takes 4096 at a time.
                      TypedCase{"after_a_whole_read_of_its_line", std::nullopt,
                                std::string(4096, 'x') + "^Z", std::string(4096, 'x')},
                      // Wherever it stands in a line, as `copy con` takes it: what came before it
                      // on the line is kept, and nothing after it, the lines that follow too.
                      TypedCase{"after_text_on_its_line", std::nullopt, "zi^Z buna|dupa", "zi"},
                      TypedCase{"after_text_on_its_line_as_bytes",
                                "p\xc7"
                                "dure\n",
                                "zi^Z buna|dupa", "zi"}),
    [](const auto& param) { return std::string(param.param.name); });

// The first file's text is read once: what is typed lands in the encoding that the display then
// shows the whole file in. Its words are weighed where its blanks are: "VOC ê, CAF é, ZSEL é" has
// three stretches that read as words in 1250 alone once the display has run them together (VOCê,
// CAFé, ZSELé), which would outweigh José and Ș.
struct DecidedCase {
  const char* name;
  std::string before;  // the first file, in UTF-8
  std::string typed;
  std::string landed;  // what the first file holds past `before`
  std::string shown;   // the display's end, as the screen shows it
};

void PrintTo(const DecidedCase& c, std::ostream* os) {
  *os << c.name;
}

class OneDecision : public ::testing::TestWithParam<DecidedCase> {};

TEST_P(OneDecision, TypedAndShownAlike) {
  if (!target_is_windows()) GTEST_SKIP() << "a case for the Windows build";
  const DecidedCase& c = GetParam();
  TemporaryFolder folder;
  const fs::path a = folder.path() / "a.txt";
  write_file(a, c.before);
  const auto finished = type_into_con(folder, c.typed, c.shown);
  if (!finished) GTEST_SKIP() << "built without console_keys.exe";
  EXPECT_EQ(finished->status, 0) << finished->out;
  EXPECT_EQ(read_file(a), c.before + c.landed);
  EXPECT_NE(finished->out.find(c.shown), std::string::npos) << finished->out;
}

INSTANTIATE_TEST_SUITE_P(Typed, OneDecision,
                         ::testing::Values(DecidedCase{"an_ordinal", "Mª José\n", "Ț", "\xc8\x9a",
                                                       "MªJoséȚ"},
                                           DecidedCase{"words_run_together_by_the_display",
                                                       "VOC ê, CAF é, ZSEL é, José.\n", "Ș",
                                                       "\xc8\x98", "VOCê,CAFé,ZSELé,José.Ș"}),
                         [](const auto& param) { return std::string(param.param.name); });

class TypedAtTheConsole : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedAtTheConsole, LandsInTheFirstFilesEncoding) {
  if (!target_is_windows()) GTEST_SKIP() << "a case for the Windows build";
  if (!host_speaks_romanian()) GTEST_SKIP() << "the host has no ro_RO.UTF-8 locale (localedef)";
  const TypedCase& c = GetParam();
  TemporaryFolder folder;
  const fs::path a = folder.path() / "a.txt";
  if (c.before) write_file(a, *c.before);
  const std::string old = c.before.value_or("");
  const std::string expected = old + c.landed;
  std::string seen;
  const auto look_before_ctrl_c = [&](std::size_t line) {
    if (line == 3) seen = wait_for_content(a, expected);
  };
  const std::string asked = "Apasati Enter pentru a inchide fereastra.";
  const std::string last = c.typed.substr(c.typed.size() - 3);
  const Finished finished = run_program(
      folder.path(),
      {.input = "a.txt\nCON\n" + c.typed + "\n\x03\n\n",
       .environment = {"LC_ALL=ro_RO.UTF-8", "LANG=ro_RO.UTF-8"},
       .output = StandardOutputKind::terminal,
       .prompt = "Nume fisier |CON|" + last + "|" + asked,
       .screen_complete =
           [&](const std::string& screen) { return screen.find(asked) != std::string::npos; },
       .before_typing = look_before_ctrl_c});
  EXPECT_EQ(seen, expected) << finished.out;
  EXPECT_EQ(fs::exists(a) ? read_file(a) : "", old) << "the append is undone";
}

INSTANTIATE_TEST_SUITE_P(
    RomanianConsole, TypedAtTheConsole,
    ::testing::Values(TypedCase{"new_first_file", std::nullopt, "să știi", "săștii"},
                      TypedCase{"empty_first_file", "", "Țară", "Țară"},
                      TypedCase{"ascii_first_file", "abc\n", "să știi", "săștii"},
                      TypedCase{"utf8_first_file", "Țară\n", "să știi", "săștii"},
                      TypedCase{"code_page_first_file",
                                "p\xc7"
                                "dure\n",
                                "să știi", "s\xc7?tii"},
                      TypedCase{"letter_across_two_reads", std::nullopt,
                                std::string(4095, 'x') + "😀 ok", std::string(4095, 'x') + "😀ok"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace adauga::testing
