// Which reading a stretch of text gets, as a table: Romanian phrases as cmd writes them at a
// Romanian console (852) and as Notepad saves them as ANSI (1250), with their blanks as the first
// file holds them and run together as a display shows them, in small letters and in capitals; the
// same phrases and text in other scripts as UTF-8, a foreign word among Romanian ones included;
// and the edges of UTF-8 itself. Then the dictionaries, each run of the code pages' Romanian
// letters, and each Latin letter's case. The code pages' bytes come from
// iconv's tables of 852 and 1250; that cmd's echo writes them so is checked under Wine
// (windows_console_test.cpp, CmdText). No row was taken from a real Windows.

#include <gtest/gtest.h>

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text_reading.hpp"
#include "tests/test_text.hpp"
#include "tests/text_forms.hpp"

namespace adauga {
namespace {

using testing::Cases;
using testing::Converter;
using testing::past_ascii;
using testing::with_cedillas;
using testing::without_blanks;

struct ReadingCase {
  const char* name;
  std::string text;      // UTF-8; with its blanks dropped and in `encoding`, it is what is read
  const char* encoding;  // as iconv names it; "" for `text`'s bytes exactly, blanks and all
  TextReading reading;
  bool blanks_kept = false;  // in `encoding` with its blanks, as the first file's text is weighed
};

void PrintTo(const ReadingCase& c, std::ostream* os) {
  *os << c.name;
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
  const std::string bytes = *c.encoding == '\0' ? c.text
                            : c.blanks_kept     ? encoded(c.text, c.encoding)
                                                : encoded(without_blanks(c.text), c.encoding);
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
        // 1250's capitals that form well-formed UTF-8 (ê ª Ϊ κ): what they form is no word, and
        // their reading in 1250 is one.
        ReadingCase{"casa_si_1250", "CASĂ ŞI", "CP1250", code_page},
        ReadingCase{"castig_1250", "CÂŞTIG", "CP1250", code_page},
        ReadingCase{"desfasurare_1250", "DESFĂŞURARE", "CP1250", code_page},
        ReadingCase{"dumitrasconiu_1250", "DUMITRĂŞCONIU", "CP1250", code_page},
        ReadingCase{"acas_1250", "ACÂŞ", "CP1250", code_page},
        ReadingCase{"isi_1250", "ÎŞI", "CP1250", code_page},
        ReadingCase{"isi_title_1250", "Îşi", "CP1250", code_page},
        ReadingCase{"a_capital_before_quotes_1250", "„ĂŞA”", "CP1250", code_page},
        // "Îş" is Greek κ as well: a stretch that is a word in both readings tells nothing.
        ReadingCase{"a_word_in_both_tells_nothing_1250", "ÎŞI, Îş", "CP1250", code_page},
        // Shapes that no rule can tell apart, and which stay UTF-8: "Ăştia" is C3 BA 74 69 61,
        // Spanish "útia"; "VIZUALĂ”." is French "VIZUALÔ."; "Îş" alone is Greek "κ".
        ReadingCase{"astia_title_1250", "Ăştia", "CP1250", utf8},
        ReadingCase{"asa_capital_1250", "Ăşa", "CP1250", utf8},
        ReadingCase{"vizuala_before_a_quote_1250", "VIZUALĂ”.", "CP1250", utf8},
        ReadingCase{"is_1250", "Îş", "CP1250", utf8},
        // UTF-8 stays UTF-8, comma-below letters and other scripts included.
        ReadingCase{"romanian_utf8", "Să știi că ȘI ȚARA e în Țara Românească", "UTF-8", utf8},
        ReadingCase{"cedilla_utf8", "Aşa ţară", "UTF-8", utf8},
        ReadingCase{"euro_and_arrows", "10 € → 20 € ⇒ ∑", "UTF-8", utf8},
        ReadingCase{"greek_and_cyrillic", "κόσμε Привет", "UTF-8", utf8},
        ReadingCase{"emoji", "👍🏽 ok", "UTF-8", utf8},
        ReadingCase{"french_small", "être où ça", "UTF-8", utf8},
        ReadingCase{"chinese", "你好世界", "UTF-8", utf8},
        // Other languages' words whose bytes 1250 would read as letters: their UTF-8 reading is
        // a word, or 1250's is none (Ă„ in "Äbte", letters Romanian does not write).
        ReadingCase{"german", "Äbte ÄNDERUNG Übel", "UTF-8", utf8},
        ReadingCase{"spanish", "Tú útil ÚLTIMO", "UTF-8", utf8},
        ReadingCase{"portuguese", "Dê NÃO Nº", "UTF-8", utf8},
        ReadingCase{"french", "Bûche ALLÔ. Élève", "UTF-8", utf8},
        ReadingCase{"french_after_capitals", "CNRS à Paris", "UTF-8", utf8},
        ReadingCase{"mixed_case", "McÉnroe ÉcoleNormale", "UTF-8", utf8},
        ReadingCase{"greek_m_beside_latin", "Μr", "UTF-8", utf8},
        ReadingCase{"greek_beside_latin_joined", "Δx=5", "UTF-8", utf8},
        ReadingCase{"swedish_quotes", "”Hej” sa hon", "UTF-8", utf8},
        // Hebrew, where 852 puts its Î: its letters are no word in 852.
        ReadingCase{"hebrew_utf8", "שלום", "UTF-8", utf8},
        // Each stretch is weighed: one that reads as a word in 1250 alone (TNFα as TNFÎ±) does
        // not outweigh the words that read as words in UTF-8 alone; Greek small letters after
        // Latin capitals are one word, and so are every letter of Latin Extended-A and -B and of
        // Vietnamese, and ª or º after the letter it abbreviates.
        ReadingCase{"tnf_alpha_sentence", "Notițe: factorul (TNFα) crește în inflamație.", "UTF-8",
                    utf8},
        ReadingCase{"tnf_alpha_sentence_with_blanks",
                    "Notițe: factorul (TNFα) crește în inflamație.", "", utf8},
        ReadingCase{"greek_after_capitals_alone", "TNFα ERβ", "", utf8},
        ReadingCase{"a_name_with_greek", "Fișier_TGFβ.txt", "", utf8},
        ReadingCase{"cafe_creme", "CAFé, crème", "", utf8},
        ReadingCase{"o_artico", "O Ártico.", "", utf8},
        ReadingCase{"o_artico_run_together", "O Ártico.", "UTF-8", utf8},
        ReadingCase{"ma_jose_garcia", "Mª José García", "", utf8},
        ReadingCase{"ordinals", "Dª 1ª Nº", "", utf8},
        ReadingCase{"vietnamese", "Tôi bơi ở hồ.", "", utf8},
        ReadingCase{"pinyin", "nǎ lǐ", "", utf8}, ReadingCase{"azerbaijani", "Əli", "", utf8},
        // Shapes that read as words in 1250 alone, with no other stretch to weigh against them:
        // "CAFé" is 1250's "CAFĂ©".
        ReadingCase{"cafe_alone", "CAFé", "", code_page},
        ReadingCase{"voce_alone", "VOCê", "", code_page},
        ReadingCase{"zsele_alone", "ZSELé", "", code_page},
        // The code pages with their blanks, as cmd and Notepad save them.
        ReadingCase{"pasune_852_with_blanks", "Mă duc la păşune cu Ion", "CP852", code_page, true},
        ReadingCase{"isi_852_with_blanks", "Îşi ia ŞI Ăla", "CP852", code_page, true},
        ReadingCase{"castig_1250_with_blanks", "CÂŞTIG ÎŞI", "CP1250", code_page, true},
        // One word that reads as Romanian in 852 outweighs nothing, but is not outweighed.
        ReadingCase{"one_852_word_among_ascii", "Ana are mere si păşune", "CP852", code_page, true},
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
                      ReadingCase{"yogh_beside_them", "\xc8\x9c", "", utf8},
                      ReadingCase{"misread_852_letter", "\xc7\xad", "", code_page}),
    [](const auto& param) { return std::string(param.param.name); });

// Whether `run` is one well-formed UTF-8 sequence, or two: what the text rule sees as UTF-8.
bool is_utf8_alone(const std::string& run) {
  const auto lead = static_cast<unsigned char>(run[0]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || length > run.size()) return false;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(run[i]) & 0xC0) != 0x80) return false;
  }
  return length == run.size() || is_utf8_alone(run.substr(length));
}

// Every stem of Debian's Romanian dictionary (the text before each "/") that holds a letter past
// ASCII, as written, in capitals and in Title case, read as UTF-8, as 852 and as 1250. The only
// misreadings allowed are the shapes that are also another language's words.
TEST(RomanianDictionary, EveryStemReadsAsItWasWritten) {
  std::ifstream dictionary("/usr/share/hunspell/ro_RO.dic");
  if (!dictionary) GTEST_SKIP() << "no /usr/share/hunspell/ro_RO.dic (Debian's hunspell-ro)";
  Cases cases;
  if (!cases.usable()) GTEST_SKIP() << "no C.UTF-8 locale to write the stems in capitals";
  Converter in_852("CP852"), in_1250("CP1250");
  const std::set<std::string> named_shapes = {"Ăşti", "Ăştia"};  // Spanish "útia"
  std::set<std::string> stems;
  for (const std::string& stem : testing::dictionary_stems("/usr/share/hunspell/ro_RO.dic")) {
    if (past_ascii(stem)) stems.insert(stem);
  }
  ASSERT_GT(stems.size(), 50000u);
  // How many stems each form and encoding misreads, with the first of them.
  std::map<std::string, std::pair<std::size_t, std::string>> misread;
  const auto check = [&](const std::string& word, const std::string& text, const std::string& how,
                         TextReading meant) {
    if (text.empty() || reading_of(text) == meant || reading_of(text) == TextReading::ascii) return;
    auto& [count, first] = misread[how];
    if (count++ == 0) first = word;
  };
  for (const std::string& stem : stems) {
    const std::pair<const char*, std::string> forms[] = {{"as written", stem},
                                                         {"in capitals", cases.capitals(stem)},
                                                         {"in Title case", cases.title(stem)}};
    for (const auto& [form, word] : forms) {
      check(word, word, std::string(form) + ", UTF-8", utf8);
      const std::string cedillas = with_cedillas(word);
      check(word, in_852(cedillas), std::string(form) + ", 852", code_page);
      if (named_shapes.count(cedillas) == 0) {
        check(word, in_1250(cedillas), std::string(form) + ", 1250", code_page);
      }
    }
  }
  std::string said;
  for (const auto& [how, found] : misread) {
    said += "\n  " + how + ": " + std::to_string(found.first) + " of " +
            std::to_string(stems.size()) + ", such as " + found.second;
  }
  EXPECT_TRUE(misread.empty()) << "stems misread:" << said;
}

struct Language {
  const char* name;
  const char* dictionary;  // under /usr/share/hunspell
  const char* package;     // Debian's, which installs it
};

void PrintTo(const Language& language, std::ostream* os) {
  *os << language.name;
}

class OtherLanguage : public ::testing::TestWithParam<Language> {};

// Every stem of another language's dictionary that holds a letter past ASCII, as written, in
// Title case and in capitals, reads as UTF-8 (or as ASCII: Turkish ı in capitals is I); and so does
// a Romanian UTF-8 sentence that holds it as a word of its own, as a foreign word in a Romanian
// text is weighed.
TEST_P(OtherLanguage, EveryStemStaysUtf8) {
  const Language& language = GetParam();
  const std::string path = std::string("/usr/share/hunspell/") + language.dictionary;
  if (!std::ifstream(path))
    GTEST_SKIP() << "no " << path << " (Debian's " << language.package << ")";
  Cases cases;
  if (!cases.usable()) GTEST_SKIP() << "no C.UTF-8 locale to write the stems in capitals";
  const std::string before = "Notițe: factorul ", after = " crește în inflamație.";
  std::map<std::string, std::pair<std::size_t, std::string>> misread;
  std::size_t counted = 0;
  for (const std::string& stem : testing::dictionary_stems(path)) {
    if (!past_ascii(stem)) continue;
    ++counted;
    const std::pair<const char*, std::string> forms[] = {{"as written", stem},
                                                         {"in Title case", cases.title(stem)},
                                                         {"in capitals", cases.capitals(stem)}};
    for (const auto& [form, word] : forms) {
      const std::pair<std::string, std::string> texts[] = {
          {form, word}, {std::string(form) + ", in a sentence", before + word + after}};
      for (const auto& [how, text] : texts) {
        if (reading_of(text) != TextReading::code_page) continue;
        auto& [count, first] = misread[how];
        if (count++ == 0) first = word;
      }
    }
  }
  ASSERT_GT(counted, 1000u);
  std::string said;
  for (const auto& [how, found] : misread) {
    said += "\n  " + how + ": " + std::to_string(found.first) + " of " + std::to_string(counted) +
            ", such as " + found.second;
  }
  EXPECT_TRUE(misread.empty()) << "stems not read as UTF-8:" << said;
}

INSTANTIATE_TEST_SUITE_P(Dictionaries, OtherLanguage,
                         ::testing::Values(Language{"German", "de_DE.dic", "hunspell-de-de"},
                                           Language{"French", "fr.dic", "hunspell-fr"},
                                           Language{"Spanish", "es_ES.dic", "hunspell-es"},
                                           Language{"Portuguese", "pt_PT.dic", "hunspell-pt-pt"},
                                           Language{"Italian", "it_IT.dic", "hunspell-it"},
                                           Language{"Hungarian", "hu_HU.dic", "hunspell-hu"},
                                           Language{"Polish", "pl_PL.dic", "hunspell-pl"},
                                           Language{"Czech", "cs_CZ.dic", "hunspell-cs"},
                                           Language{"Turkish", "tr_TR.dic", "hunspell-tr"},
                                           Language{"Greek", "el_GR.dic", "hunspell-el"},
                                           Language{"Vietnamese", "vi_VN.dic", "hunspell-vi"}),
                         [](const auto& param) { return std::string(param.param.name); });

// Every letter of Latin Extended-A, Extended-B and Latin Extended Additional (Vietnamese) has the
// case that the C library's own tables give it: the case pattern of a word in those letters is
// its case pattern in Unicode.
TEST(LatinLetters, HaveTheirUnicodeCase) {
  locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (locale == nullptr) GTEST_SKIP() << "no C.UTF-8 locale to take the cases from";
  std::string wrong;
  for (const auto& [first, last] :
       {std::pair<char32_t, char32_t>{0x100, 0x24F}, {0x1E00, 0x1EFF}}) {
    for (char32_t c = first; c <= last; ++c) {
      const auto wide = static_cast<wint_t>(c);
      if (!::iswalpha_l(wide, locale)) continue;
      const LetterCase meant = ::iswupper_l(wide, locale)   ? LetterCase::upper
                               : ::iswlower_l(wide, locale) ? LetterCase::lower
                                                            : LetterCase::caseless;
      if (letter_case(c) != meant) wrong += " U+" + std::to_string(static_cast<unsigned>(c));
    }
  }
  ::freelocale(locale);
  EXPECT_EQ(wrong, "") << "letters with another case (decimal code points)";
}

// Each run of two or three of the Romanian letters of 852 (ă Ă â Â î Î ş Ş ţ Ţ), the last of them
// perhaps its « or », that forms UTF-8 reads as 852: it forms only letters that no text writes,
// but for Ă» (Vietnamese Ư), which alone is undecidable.
// So does each such run of 1250's Romanian letters, the last perhaps one of its quotes and dashes,
// that begins with ţ, Ţ, î, â or ă: their UTF-8 is Thaana, a CJK radical or a letter for private
// use. A run of 1250 that begins with Â, Ă or Î forms a letter that other languages write (ê, ú,
// ª, κ), which alone is undecidable.
TEST(CodePageLetters, ThatFormUtf8ReadAsTheirCodePage) {
  struct CodePage {
    const char* name;
    std::string letters, signs, undecidable_first, undecidable;
  };
  const CodePage pages[] = {
      {"852", "\xc7\xc6\x83\xb6\x8c\xd7\xad\xb8\xee\xdd", "\xae\xaf", "", "\xc6\xaf"},
      {"1250", "\xe3\xc3\xe2\xc2\xee\xce\xba\xaa\xfe\xde", "\x84\x94\xab\xbb\x96\x85",
       "\xc2\xc3\xce", ""}};
  std::string misread;
  std::size_t formed = 0;
  const auto check = [&](const std::string& run, const CodePage& page) {
    if (!is_utf8_alone(run) || run == page.undecidable) return;
    ++formed;
    if (reading_of(run) == TextReading::code_page) return;
    misread += std::string(" ") + page.name + ":";
    for (const char byte : run) misread += " " + std::to_string(static_cast<unsigned char>(byte));
  };
  for (const CodePage& page : pages) {
    const std::string last = page.letters + page.signs;
    for (const char a : page.letters) {
      if (page.undecidable_first.find(a) != std::string::npos) continue;
      for (const char b : last) check(std::string{a, b}, page);
      for (const char b : page.letters) {
        for (const char c : last) check(std::string{a, b, c}, page);
      }
    }
  }
  EXPECT_GT(formed, 20u);
  EXPECT_EQ(misread, "") << "runs taken for UTF-8 (decimal bytes)";
}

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
