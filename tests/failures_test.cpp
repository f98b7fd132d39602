// Failures and their lines: what each says, in the user's language, and the exit status.

#include <gtest/gtest.h>

#include <string>

#include <locale.h>

#include "whole_program.hpp"

namespace adauga::testing {
namespace {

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
                .err = "adauga: eroare la scrierea la iesirea standard: {ENOSPC}\n" + append_made(),
                .status = 1,
                .after = {{"a.txt", "12"}, {"b.txt", "2"}}},
        CliCase{.name = "output_to_a_closed_pipe",
                .before = {{"a.txt", "1"}, {"b.txt", "2"}},
                .launch = {.input = "a.txt b.txt\n", .output = StandardOutputKind::closed_pipe},
                .err = "adauga: eroare la scrierea la iesirea standard: {EPIPE}\n" + append_made(),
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
                .err = "adauga: nu pot deschide \"a.txt\" pentru citire: {EACCES}\n" +
                       append_made(),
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
                .launch = {.input = "nu/\x1b[31mROSU\x01\x1f\x7f.txt b.txt\n"},
                .out = prompts,
                .err = "adauga: nu pot deschide \"nu/^[[31mROSU^A^_^?.txt\" pentru adaugare: "
                       "{ENOENT}\n",
                .status = 1,
                .after = {{"b.txt", "2"}}},
        // 0x83, 0x99 and 0x9B end ă, ș and ț in UTF-8, and are C1 controls alone.
        CliCase{.name = "c1_controls_in_a_name",
                .before = {{"b.txt", "2"}},
                .launch = {.input = "nu/ășț\xc2\x9b"
                                    "31m\x9b\x85.txt b.txt\n"},
                .out = prompts,
                .err = "adauga: nu pot deschide \"nu/ășțM-^[31mM-^[M-^E.txt\" pentru adaugare: "
                       "{ENOENT}\n",
                .status = 1,
                .after = {{"b.txt", "2"}},
                .posix_only = "Windows reads a name that is not UTF-8 in a code page, where these "
                              "bytes are letters"},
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

// The system's reason in the user's language, through a locale of the program's own: another
// installed language as the C library has it, and Romanian, which Debian's C library lacks, in
// the program's own words. The C locale keeps the C library's text whatever LANGUAGE says.
struct ReasonCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique in the table.
  const char* name;
  // Entries of the form NAME=value for the program under test. The locale variables that a case
  // leaves out are added as empty by the test.
  std::vector<std::string> environment;
  std::string reason;  // empty: the C library's text in the locale `locale`
  // Must be set when reason is empty, since it is then handed to newlocale and named in the skip
  // messages. Cases that give their own reason leave it null.
  const char* locale = nullptr;
};

// Shows the case by its name in GoogleTest's messages. It has to be in the namespace of ReasonCase
// to be found.
void PrintTo(const ReasonCase& c, std::ostream* os) {
  *os << c.name;
}

class Reasons : public ::testing::TestWithParam<ReasonCase> {};

// Works out the expected reason first, either from the table or from the C library, and then runs
// the program with a second file that does not exist. The program gets its language only through
// its environment, while this process asks for the same text through a locale object and keeps its
// own locale unchanged.
TEST_P(Reasons, AreInTheUsersLanguage) {
  const ReasonCase& c = GetParam();
  if (custom_command()) GTEST_SKIP() << "Windows gives its reasons in its own user's language";
  std::string reason = c.reason;
  if (reason.empty()) {
    // LC_MESSAGES picks the language and LC_CTYPE the encoding in which the text comes back. With
    // LC_MESSAGES alone, letters outside ASCII could be lost in the conversion. The other
    // categories stay those of the C locale, as no base locale is given.
    const locale_t wanted = ::newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, c.locale, locale_t{});
    // newlocale returns a null locale for one that is not installed. That is a matter of the
    // machine, not of the program, so the case is skipped.
    if (wanted == locale_t{}) GTEST_SKIP() << c.locale << " is not installed (localedef makes it)";
    // Assigning to a std::string copies the text. The pointer itself must not be kept, as a later
    // call may overwrite what it points to.
    reason = ::strerror_l(ENOENT, wanted);
    ::freelocale(wanted);
    // A locale can be installed without its translated messages, and then the C library falls back
    // to its untranslated text. Comparing with that would pass without showing that any language
    // was chosen, so the case is skipped instead.
    if (reason == std::strerror(ENOENT))
      GTEST_SKIP() << "the C library has no text in " << c.locale;
  }
  // A copy, because the case is const and the loop below adds to the list.
  std::vector<std::string> environment = c.environment;
  // The machine that runs the tests may have these set, and LC_ALL outranks LC_MESSAGES, which
  // outranks LANG. An empty value counts as not set, so the case's own variables decide.
  for (const std::string unset : {"LC_ALL=", "LC_MESSAGES=", "LANG=", "LANGUAGE="}) {
    // The equals sign is part of the comparison, so "LANG=" does not match "LANGUAGE=ro". For
    // language_ignored_in_the_c_locale, LANG and LANGUAGE are found as given, and only LC_ALL and
    // LC_MESSAGES are added.
    const bool given = std::any_of(environment.begin(), environment.end(),
                                   [&](const std::string& v) { return v.starts_with(unset); });
    if (!given) environment.push_back(unset);
  }
  // A new, empty folder, so lipsa.txt is certain to be missing and the reason is the one for
  // ENOENT.
  TemporaryFolder folder;
  const Finished finished =
      run_program(folder.path(), {.input = "a.txt lipsa.txt\n", .environment = environment});
  // Compares all of the error output, so a second line or an untranslated reason fails too.
  EXPECT_EQ(finished.err, "adauga: nu pot deschide \"lipsa.txt\" pentru citire: " + reason + "\n");
}

// French leaves the reason empty and takes it from the C library; the Romanian cases spell it out.
// LANGUAGE is a list in order of preference, so "ro:de" must give Romanian although LANG is
// German. The last case expects LANGUAGE to have no effect, because LANG selects the C locale.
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
      // GoogleTest appends this to the test's name in place of a running number, so one case can
      // be picked with a filter.
      return std::string(param.param.name);
    });

// Error lines sent to a file end as Notepad and `type` want them, with CRLF.
TEST(WindowsErrorLines, RedirectedEndInCrlf) {
  if (!target_is_windows()) GTEST_SKIP() << "a case for the Windows build";
  TemporaryFolder folder;
  // The line ending itself is what is tested, so the run asks for err_as_written.
  const Finished finished =
      run_program(folder.path(), {.input = "a.txt lipsa.txt\n", .err_as_written = true});
  // Only the start is compared, because the reason that follows is in the language of the Windows
  // user.
  EXPECT_TRUE(finished.err.starts_with("adauga: nu pot deschide \"lipsa.txt\" pentru citire: "))
      << finished.err;
  EXPECT_TRUE(finished.err.ends_with("\r\n")) << finished.err;
  // The first newline must be the last byte: for "ab\r\n" it is found at 3, and the size less one
  // is 3. With no output at all both sides wrap to the same largest value, and it is the two
  // checks above that fail.
  EXPECT_EQ(finished.err.find('\n'), finished.err.size() - 1) << "one line";
}

}  // namespace
}  // namespace adauga::testing
