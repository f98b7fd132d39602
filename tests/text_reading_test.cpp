// Which reading a stretch of text gets, as a table: Romanian phrases as cmd writes them at a
// Romanian console (852) and as Notepad saves them as ANSI (1250), run together as the display
// runs them once their blanks are gone, in small letters and in capitals; the same phrases and
// text in other scripts as UTF-8; and the edges of UTF-8 itself. The code pages' bytes come from
// iconv's tables of 852 and 1250; that cmd's echo writes them so is checked under Wine
// (windows_console_test.cpp, CmdText). No row was taken from a real Windows.

#include <gtest/gtest.h>

#include <iconv.h>

#include <stdexcept>
#include <string>

#include "base/blank.hpp"
#include "base/text_reading.hpp"

namespace adauga {
namespace {

struct ReadingCase {
  const char* name;
  std::string text;      // UTF-8; with its blanks dropped and in `encoding`, it is what is read
  const char* encoding;  // as iconv names it; "" for `text`'s bytes exactly, blanks and all
  TextReading reading;
};

void PrintTo(const ReadingCase& c, std::ostream* os) {
  *os << c.name;
}

std::string without_blanks(const std::string& text) {
  std::string kept;
  for (const char c : text) {
    if (!is_blank(c)) kept.push_back(c);
  }
  return kept;
}

std::string encoded(const std::string& text, const char* encoding) {
  const iconv_t convert = ::iconv_open(encoding, "UTF-8");
  if (convert == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(encoding);
  std::string in = text, out(text.size() * 4, '\0');
  char* from = in.data();
  char* to = out.data();
  std::size_t left = in.size(), room = out.size();
  const std::size_t done = ::iconv(convert, &from, &left, &to, &room);
  ::iconv_close(convert);
  if (done == static_cast<std::size_t>(-1))
    throw std::runtime_error("not in " + std::string(encoding));
  out.resize(out.size() - room);
  return out;
}

class TextReadingTable : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(TextReadingTable, Reads) {
  const ReadingCase& c = GetParam();
  const std::string bytes =
      *c.encoding == '\0' ? c.text : encoded(without_blanks(c.text), c.encoding);
  EXPECT_EQ(reading_of(bytes), c.reading);
}

constexpr auto ascii = TextReading::ascii;
constexpr auto utf8 = TextReading::utf8;
constexpr auto code_page = TextReading::code_page;

INSTANTIATE_TEST_SUITE_P(
    Phrases, TextReadingTable,
    ::testing::Values(
        // cmd's echo and type at 852: each phrase was well-formed UTF-8 until the rule knew the
        // letters that it decodes to (ǌ, ǭ, Ƹ, Hebrew).
        ReadingCase{"s_a_ii_spun_852", "să îi spun", "CP852", code_page},
        ReadingCase{"ma_si_852", "Mă şi", "CP852", code_page},
        ReadingCase{"pasune_852", "păşune", "CP852", code_page},
        ReadingCase{"ma_imbrac_852", "Mă îmbrac", "CP852", code_page},
        ReadingCase{"casa_si_852", "CASĂ ŞI", "CP852", code_page},
        ReadingCase{"isi_852", "ÎŞI", "CP852", code_page},
        ReadingCase{"is_852", "Îş", "CP852", code_page},
        ReadingCase{"asa_capital_852", "Ăşa", "CP852", code_page},
        ReadingCase{"tara_852", "ŢARĂ", "CP852", code_page},
        // Ill-formed from the start, as before.
        ReadingCase{"padure_852", "pădure", "CP852", code_page},
        ReadingCase{"tantar_852", "ţânţar", "CP852", code_page},
        ReadingCase{"sunt_in_clasa_a_sasea_852", "Sunt în clasa a şasea", "CP852", code_page},
        // Notepad's ANSI: small letters never form UTF-8 here; capitals rarely do, and most of
        // what they form is caught.
        ReadingCase{"s_a_ii_spun_1250", "să îi spun", "CP1250", code_page},
        ReadingCase{"ma_si_1250", "Mă şi", "CP1250", code_page},
        ReadingCase{"tantar_1250", "ţânţar", "CP1250", code_page},
        ReadingCase{"brasov_1250", "BRAŞOV", "CP1250", code_page},
        ReadingCase{"quotes_1250", "„Casă”", "CP1250", code_page},
        ReadingCase{"a_breve_before_a_quote_1250", "Â”", "CP1250", code_page},
        ReadingCase{"a_circumflex_s_s_1250", "âşŞ", "CP1250", code_page},
        ReadingCase{"a_breve_s_s_1250", "ăŞş", "CP1250", code_page},
        ReadingCase{"i_circumflex_s_s_1250", "îşş", "CP1250", code_page},
        // The misreadings that remain: letters that other languages write (ê ú ª), and Greek.
        ReadingCase{"casa_si_1250", "CASĂ ŞI", "CP1250", utf8},
        ReadingCase{"castig_1250", "CÂŞTIG", "CP1250", utf8},
        ReadingCase{"asa_capital_1250", "Ăşa", "CP1250", utf8},
        ReadingCase{"isi_1250", "ÎŞI", "CP1250", utf8},
        ReadingCase{"is_1250", "Îş", "CP1250", utf8},
        // UTF-8 stays UTF-8, comma-below letters and other scripts included.
        ReadingCase{"romanian_utf8", "Să știi că ȘI ȚARA e în Țara Românească", "UTF-8", utf8},
        ReadingCase{"cedilla_utf8", "Aşa ţară", "UTF-8", utf8},
        ReadingCase{"euro_and_arrows", "10 € → 20 € ⇒ ∑", "UTF-8", utf8},
        ReadingCase{"greek_and_cyrillic", "κόσμε Привет", "UTF-8", utf8},
        ReadingCase{"emoji", "👍🏽 ok", "UTF-8", utf8},
        ReadingCase{"french", "être où ça", "UTF-8", utf8},
        ReadingCase{"chinese", "你好世界", "UTF-8", utf8},
        // The price: text in Hebrew, where 852 puts its Î, is shown as bytes.
        ReadingCase{"hebrew_utf8", "שלום", "UTF-8", code_page},
        // Notepad's other encodings: UTF-8 with its mark, and "Unicode" (UTF-16LE), whose
        // mark is no UTF-8 and whose Romanian letters without it are bytes below 0x80.
        ReadingCase{"notepad_utf8_with_its_mark",
                    "\xef\xbb\xbf"
                    "s\xc4\x83",
                    "", utf8},
        ReadingCase{"notepad_unicode", std::string("\xff\xfes\0\x03\x01", 6), "", code_page},
        ReadingCase{"notepad_unicode_without_its_mark", std::string("s\0\x03\x01", 4), "", ascii},
        ReadingCase{"ascii_only", "abc 123", "UTF-8", ascii},
        ReadingCase{"nothing", "", "", ascii}),
    [](const auto& param) { return std::string(param.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Utf8Edges, TextReadingTable,
    ::testing::Values(ReadingCase{"cut_by_the_end", "a\xc8", "", code_page},
                      ReadingCase{"cut_after_a_letter", "\xc8\x99\xe2\x82", "", code_page},
                      ReadingCase{"lead_then_ascii", "\xc8x", "", code_page},
                      ReadingCase{"lone_continuation", "a\x80", "", code_page},
                      ReadingCase{"overlong_two", "\xc0\xaf", "", code_page},
                      ReadingCase{"overlong_three", "\xe0\x80\xaf", "", code_page},
                      ReadingCase{"surrogate", "\xed\xa0\x80", "", code_page},
                      ReadingCase{"past_the_last_letter", "\xf4\x90\x80\x80", "", code_page},
                      ReadingCase{"c1_control", "\xc2\x85", "", code_page},
                      ReadingCase{"private_use", "\xee\x80\x80", "", code_page},
                      ReadingCase{"comma_below_s", "\xc8\x99", "", utf8},
                      ReadingCase{"comma_below_capital_t", "\xc8\x9a", "", utf8},
                      ReadingCase{"extended_b_beside_them", "\xc8\x9c", "", code_page}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(CutSequence, IsFoundOnlyAtTheEnd) {
  EXPECT_EQ(cut_sequence_at("ab\xe2\x82"), 2u);
  EXPECT_EQ(cut_sequence_at("ab\xe2\x82\xac"), 5u);
  EXPECT_EQ(cut_sequence_at("ab\xf0\x9f\x91"), 2u);
  EXPECT_EQ(cut_sequence_at("ab\xc8"), 2u);
  EXPECT_EQ(cut_sequence_at("ab\x80"), 3u);
  EXPECT_EQ(cut_sequence_at(""), 0u);
}

}  // namespace
}  // namespace adauga
