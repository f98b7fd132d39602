// The progress line's decision and text, as tables of cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/progress_line.hpp"

namespace adauga {
namespace {

// Feeds hand-made values to shows_progress and progress_text and compares each result with the one
// its row expects. Each table has a row struct, a fixture that carries one row and a single TEST_P
// body, and INSTANTIATE_TEST_SUITE_P turns every row into a test of its own, named after the row.
// Amounts, rates and idle times come in as plain numbers, so no terminal, file or clock is
// involved. The cases change no shared state and may run in any order.
struct ShowsCase {
  const char* name;
  ErrorTerminal terminal;
  bool second_is_terminal;
  bool shows;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type. Without it a failing row would be printed as raw bytes.
void PrintTo(const ShowsCase& c, std::ostream* os) {
  *os << c.name;
}

class ProgressDecision : public ::testing::TestWithParam<ShowsCase> {};

TEST_P(ProgressDecision, Table) {
  const ShowsCase& c = GetParam();
  EXPECT_EQ(shows_progress(c.terminal, c.second_is_terminal), c.shows);
}

// Only the first row expects a line. Each of the others differs from it in exactly one input, so a
// failing row points at the one condition that is no longer respected. A new condition needs a row
// that flips it alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressDecision,
    ::testing::Values(ShowsCase{"watched", {true, false, true, true}, false, true},
                      ShowsCase{"error_not_terminal", {false, false, true, true}, false, false},
                      ShowsCase{"output_there_too", {true, true, true, true}, false, false},
                      ShowsCase{"background", {true, false, false, true}, false, false},
                      ShowsCase{"dumb_terminal", {true, false, true, false}, false, false},
                      ShowsCase{"second_typed", {true, false, true, true}, true, false}),
    [](const auto& param) { return std::string(param.param.name); });

// Binary multiples in a 64-bit type: 20 * gib would not fit in 32 bits.
constexpr std::uintmax_t kib = 1024, mib = kib * 1024, gib = mib * 1024;

struct TextCase {
  // Becomes part of the test's name, so it must be unique within the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::string file;
  ProgressFigures figures;
  // The terminal's columns, of which the text leaves the last one free: the row with 40 expects
  // 39. Columns are not bytes: in "letters_are_one_column" four two-byte letters take four
  // columns, so 43 bytes still fit.
  std::size_t width;
  std::string text;
};

void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

class ProgressText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ProgressText, Table) {
  const TextCase& c = GetParam();
  EXPECT_EQ(progress_text(c.file, c.figures, c.width), c.text);
}

// Figures with a total, for which the rows expect "din", the share and, where the rate is not 0,
// the time left: 125 KiB at 1 KiB/s gives 125 s, shown as 2 min 5 s.
ProgressFigures known(std::uintmax_t done, std::uintmax_t total, std::uintmax_t rate) {
  return {.done = done, .total = total, .rate = rate};
}

// Leaves total at its default, and the expected text then has neither share nor time left, even
// with a rate above 0.
ProgressFigures unknown(std::uintmax_t done, std::uintmax_t rate) {
  return {.done = done, .rate = rate};
}

// Works on its own copy, so it can wrap the result of either helper above. The rows expect the
// silence at the end of the text, and it outlasts the rate when space runs short.
ProgressFigures idle(ProgressFigures figures, std::uint64_t seconds) {
  figures.idle = seconds;
  return figures;
}

// Takes 26 columns. With the 18 of "0,0 KiB, 0,0 KiB/s" that makes 44, the most that a width of 45
// admits.
const std::string head = "adauga: adaug la \"a.txt\": ";

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressText,
    ::testing::Values(
        TextCase{"known", "a.txt",
                 known(312 * mib + 4 * mib / 10 + 1, 1024 * mib, 21 * mib + 3 * mib / 10 + 1), 300,
                 head + "312,4 MiB din 1024,0 MiB (30%), 21,3 MiB/s, inca 33 s"},
        TextCase{"whole", "a.txt", known(5 * mib, 5 * mib, mib), 300,
                 head + "5,0 MiB din 5,0 MiB (100%), 1,0 MiB/s, inca 0 s"},
        // Cut, not rounded: nothing is shown as more than it is.
        TextCase{"just_short_of_units", "a.txt", known(mib - 1, 10 * gib - 1, 0), 300,
                 head + "1023,9 KiB din 10239,9 MiB (0%), 0,0 KiB/s"},
        TextCase{"gibibytes", "a.txt", known(10 * gib, 20 * gib, mib), 300,
                 head + "10,0 GiB din 20,0 GiB (50%), 1,0 MiB/s, inca 2 h 50 min"},
        TextCase{"bytes_per_second", "a.txt", unknown(0, 512), 300, head + "0,0 KiB, 0,5 KiB/s"},
        TextCase{"minutes_left", "a.txt", known(0, 125 * kib, kib), 300,
                 head + "0,0 KiB din 125,0 KiB (0%), 1,0 KiB/s, inca 2 min 5 s"},
        TextCase{"unknown_length", "a.txt", unknown(1536, 2 * mib), 300,
                 head + "1,5 KiB, 2,0 MiB/s"},
        TextCase{"idle_known", "a.txt", idle(known(kib, 2 * kib, 0), 7), 300,
                 head + "1,0 KiB din 2,0 KiB (50%), 0,0 KiB/s, nimic nou de 7 s"},
        TextCase{"idle_unknown", "a.txt", idle(unknown(kib, 0), 75), 300,
                 head + "1,0 KiB, 0,0 KiB/s, nimic nou de 1 min 15 s"},
        TextCase{"control_bytes_escaped", "a\x1b[31m\tb", unknown(0, 0), 300,
                 "adauga: adaug la \"a^[[31m^Ib\": 0,0 KiB, 0,0 KiB/s"},
        // Too narrow for the whole line: its parts give way whole, one at a time. The time left
        // goes first, then the rate; then the name loses its start, and keeps its end, where its
        // extension is; then the percentage, then the total. No figure is ever cut.
        TextCase{"the_time_left_goes_first", "a.txt", known(5 * mib, 10 * mib, mib), 70,
                 head + "5,0 MiB din 10,0 MiB (50%), 1,0 MiB/s"},
        TextCase{"then_the_rate", "a.txt", known(5 * mib, 10 * mib, mib), 63,
                 head + "5,0 MiB din 10,0 MiB (50%)"},
        TextCase{"then_the_name", "un_nume_foarte_lung.txt", known(5 * mib, 10 * mib, mib), 66,
                 "adauga: adaug la \"...foarte_lung.txt\": 5,0 MiB din 10,0 MiB (50%)"},
        TextCase{"then_the_percentage_and_the_total", "un_nume_foarte_lung.txt",
                 known(103 * mib, 253 * mib + 9 * mib / 10 + 1, mib), 50,
                 "adauga: adaug la \"....txt\": 103,0 MiB"},
        TextCase{"then_the_percentage", "un_nume_foarte_lung.txt", known(5 * mib, 10 * mib, mib),
                 50, "adauga: adaug la \"....txt\": 5,0 MiB din 10,0 MiB"},
        TextCase{"the_least_line", "un_nume_foarte_lung.txt", known(5 * mib, 10 * mib, mib), 36,
                 "adauga: adaug la \"....txt\": 5,0 MiB"},
        TextCase{"narrower_than_the_least_line", "un_nume_foarte_lung.txt",
                 known(5 * mib, 10 * mib, mib), 35, ""},
        TextCase{"no_extension_keeps_four_columns", "un_nume_foarte_lung", unknown(0, 0), 36,
                 "adauga: adaug la \"...lung\": 0,0 KiB"},
        TextCase{"a_long_extension_keeps_four_columns", "nume.extensie_lunga", unknown(0, 0), 36,
                 "adauga: adaug la \"...unga\": 0,0 KiB"},
        // An extension of up to eight columns, its dot among them, is kept whole; a name whose one
        // dot begins it has no extension.
        TextCase{"an_eight_column_extension_is_kept_whole", "un_nume_foarte_lung.abcdefg",
                 known(5 * mib, 10 * mib, mib), 55,
                 "adauga: adaug la \"....abcdefg\": 5,0 MiB din 10,0 MiB"},
        TextCase{"a_dot_file_has_no_extension", ".jurnal1", unknown(0, 0), 36,
                 "adauga: adaug la \"...nal1\": 0,0 KiB"},
        // With the name at its least, the idle time goes before the percentage.
        TextCase{"the_idle_time_before_the_percentage", "un_nume_foarte_lung.txt",
                 idle(known(kib, 2 * kib, 0), 7), 54,
                 "adauga: adaug la \"....txt\": 1,0 KiB din 2,0 KiB (50%)"},
        TextCase{"narrow", "un_nume_foarte_lung.txt", unknown(0, 0), 40,
                 "adauga: adaug la \"...lung.txt\": 0,0 KiB"},
        TextCase{"the_rate_goes_before_the_name", "un_nume_foarte_lung.txt", unknown(0, 0), 55,
                 "adauga: adaug la \"un_nume_foarte_lung.txt\": 0,0 KiB"},
        TextCase{
            "eighty_columns", "jurnal_de_bord_al_echipei_2026.txt",
            known(1057 * mib, 1600 * mib, 21 * mib), 80,
            "adauga: adaug la \"...bord_al_echipei_2026.txt\": 1057,0 MiB din 1600,0 MiB (66%)"},
        TextCase{"idle_stays", "un_nume_foarte_lung.txt", idle(unknown(kib, 0), 7), 64,
                 "adauga: adaug la \"...oarte_lung.txt\": 1,0 KiB, nimic nou de 7 s"},
        TextCase{"letters_are_one_column",
                 "\xc8\x99\xc8\x99\xc8\x99\xc8\x99\xc8\x99\xc8\x99\xc8\x99\xc8\x99\xc8\x99\xc8\x99"
                 "\xc8\x99\xc8\x99.txt",
                 unknown(0, 0), 40,
                 "adauga: adaug la \"...\xc8\x99\xc8\x99\xc8\x99\xc8\x99.txt\": 0,0 KiB"},
        TextCase{"too_narrow_for_any_name", "un_nume_foarte_lung.txt", unknown(0, 0), 20, ""},
        TextCase{"fits_exactly", "a.txt", unknown(0, 0), 45, head + "0,0 KiB, 0,0 KiB/s"}),
    [](const auto& param) { return std::string(param.param.name); });

// The name as a line shows it, in columns: what stands between the quotes, less the "..." that
// stands for its start.
std::size_t name_columns(const std::string& line) {
  const std::string before = "adauga: adaug la \"";
  const std::size_t end = line.find("\": ", before.size());
  std::string name = line.substr(before.size(), end - before.size());
  if (name.starts_with("...")) name.erase(0, 3);
  return static_cast<std::size_t>(std::count_if(name.begin(), name.end(), [](char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  }));
}

// At every width, from where no line fits to where the whole line does, a wider line shows no
// less of the name than a narrower one, whatever the figures.
TEST(ProgressTextWidths, AWiderLineNeverShowsLessOfTheName) {
  const ProgressFigures figures[] = {known(5 * mib, 10 * mib, mib), unknown(0, 0),
                                     idle(known(kib, 2 * kib, 0), 7), idle(unknown(kib, 0), 75),
                                     known(103 * mib, 253 * mib, mib)};
  for (const std::string name :
       {"un_nume_foarte_lung.txt", "jurnal_de_bord_al_echipei_2026.txt", "un_nume_foarte_lung",
        "nume.extensie_lunga", "a.txt", ".un_nume_foarte_lung"}) {
    for (const ProgressFigures& shown : figures) {
      std::size_t most = 0;
      for (std::size_t width = 0; width <= 120; ++width) {
        const std::string line = progress_text(name, shown, width);
        if (line.empty()) {
          EXPECT_EQ(most, 0u) << name << ": no line at " << width << " columns, but one narrower";
          continue;
        }
        EXPECT_LT(line.size(), width) << name << " at " << width << " columns";
        const std::size_t now = name_columns(line);
        EXPECT_GE(now, most) << name << " at " << width << " columns: " << line;
        most = now;
      }
    }
  }
}

}  // namespace
}  // namespace adauga
