#include "base/text_reading.hpp"

#include <algorithm>
#include <iterator>

namespace adauga {

namespace {

struct Letters {
  char32_t first, last;
};

// What the Romanian letters of 852 (ă Ă â Â î Î ş Ş ţ Ţ as C7 C6 83 B6 8C D7 AD B8 EE DD) and of
// 1250 (E3 C3 E2 C2 EE CE BA AA FE DE), run together, decode to where they form UTF-8, and which
// no text writes: a UTF-8 reading that holds one of them is no word. ș ț Ș Ț (U+0218 to U+021B)
// are Romanian's own, and the rest of Latin Extended-B is other languages' letters (Vietnamese ơ
// ư, Pinyin ǎ, Azerbaijani Ə).
constexpr Letters misread[] = {
    {0x0080, 0x009F},  // C1 controls: 1250's Â before its „ ” – … and the like
    // 852's Ă before â, î, ş, «, Â and Ş (before », it is Vietnamese Ư)
    {0x0183, 0x0183},
    {0x018C, 0x018C},
    {0x01AD, 0x01AE},
    {0x01B6, 0x01B6},
    {0x01B8, 0x01B8},
    // 852's ă before â, î, ş, «, », Â and Ş
    {0x01C3, 0x01C3},
    {0x01CC, 0x01CC},
    {0x01ED, 0x01EF},
    {0x01F6, 0x01F6},
    {0x01F8, 0x01F8},
    {0x0590, 0x05FF},  // Hebrew: 852's Î
    {0x0700, 0x077F},  // Syriac and Arabic Supplement: 852's Ţ
    {0x0780, 0x07BF},  // Thaana: 1250's Ţ
    {0x2A80, 0x2ABF},  // 1250's â, then Ş and one more
    {0x2E80, 0x2EBF},  // 1250's â, then ş and one more
    {0x3A80, 0x3ABF},  // 1250's ă, then Ş and one more
    {0x3E80, 0x3EBF},  // 1250's ă, then ş and one more
    {0xE000, 0xF8FF},  // Private Use: 852's ţ and 1250's î, each before two more
};

bool is_misread(char32_t letter) {
  for (const Letters& range : misread) {
    if (letter >= range.first && letter <= range.last) return true;
  }
  return false;
}

// Where a letter stands among the others of a word: its case, and whether it is ASCII or of a
// script with cases that is not Latin (Greek, Cyrillic, Armenian).
enum class Kind { none, caseless, lower, upper };

struct Letter {
  Kind kind = Kind::none;
  bool ascii = false;
  bool cased_non_latin = false;
};

// How the code points of a range stand as letters: no letters, letters without case, all small,
// all capitals, or capital and small by turns from the range's first. `latin` is false for the
// scripts with cases that are not Latin. Past ASCII, a code point of no range is a letter without
// case, as the letters of most scripts are.
enum class Cases : unsigned char { none, caseless, lower, upper, by_turns };

struct Range {
  char32_t first, last;
  Cases cases;
  bool latin = true;
};

// Latin Extended-A and -B and Latin Extended Additional follow Unicode's cases letter by letter.
constexpr Range ranges[] = {
    {0x00, 0x40, Cases::none},
    {'A', 'Z', Cases::upper},
    {0x5B, 0x60, Cases::none},
    {'a', 'z', Cases::lower},
    {0x7B, 0xA9, Cases::none},
    {0xAA, 0xAA, Cases::caseless},  // ª
    {0xAB, 0xB4, Cases::none},
    {0xB5, 0xB5, Cases::lower},  // µ
    {0xB6, 0xB9, Cases::none},
    {0xBA, 0xBA, Cases::caseless},  // º
    {0xBB, 0xBF, Cases::none},
    {0xC0, 0xD6, Cases::upper},
    {0xD7, 0xD7, Cases::none},  // ×
    {0xD8, 0xDE, Cases::upper},
    {0xDF, 0xF6, Cases::lower},
    {0xF7, 0xF7, Cases::none},  // ÷
    {0xF8, 0xFF, Cases::lower},
    {0x100, 0x137, Cases::by_turns},  // Latin Extended-A
    {0x138, 0x138, Cases::lower},
    {0x139, 0x148, Cases::by_turns},
    {0x149, 0x149, Cases::lower},
    {0x14A, 0x177, Cases::by_turns},
    {0x178, 0x179, Cases::upper},
    {0x17A, 0x17A, Cases::lower},
    {0x17B, 0x17E, Cases::by_turns},
    {0x17F, 0x180, Cases::lower},  // Latin Extended-B
    {0x181, 0x182, Cases::upper},
    {0x183, 0x183, Cases::lower},
    {0x184, 0x184, Cases::upper},
    {0x185, 0x185, Cases::lower},
    {0x186, 0x187, Cases::upper},
    {0x188, 0x188, Cases::lower},
    {0x189, 0x18B, Cases::upper},
    {0x18C, 0x18D, Cases::lower},
    {0x18E, 0x191, Cases::upper},
    {0x192, 0x192, Cases::lower},
    {0x193, 0x194, Cases::upper},
    {0x195, 0x195, Cases::lower},
    {0x196, 0x198, Cases::upper},
    {0x199, 0x19B, Cases::lower},
    {0x19C, 0x19D, Cases::upper},
    {0x19E, 0x19E, Cases::lower},
    {0x19F, 0x1A0, Cases::upper},
    {0x1A1, 0x1A1, Cases::lower},
    {0x1A2, 0x1A5, Cases::by_turns},
    {0x1A6, 0x1A7, Cases::upper},
    {0x1A8, 0x1A8, Cases::lower},
    {0x1A9, 0x1A9, Cases::upper},
    {0x1AA, 0x1AB, Cases::lower},
    {0x1AC, 0x1AC, Cases::upper},
    {0x1AD, 0x1AD, Cases::lower},
    {0x1AE, 0x1AF, Cases::upper},
    {0x1B0, 0x1B0, Cases::lower},
    {0x1B1, 0x1B3, Cases::upper},
    {0x1B4, 0x1B4, Cases::lower},
    {0x1B5, 0x1B5, Cases::upper},
    {0x1B6, 0x1B6, Cases::lower},
    {0x1B7, 0x1B8, Cases::upper},
    {0x1B9, 0x1BA, Cases::lower},
    {0x1BB, 0x1BB, Cases::caseless},
    {0x1BC, 0x1BC, Cases::upper},
    {0x1BD, 0x1BF, Cases::lower},
    {0x1C0, 0x1C3, Cases::caseless},
    {0x1C4, 0x1C5, Cases::upper},  // the digraphs' capital and Title forms
    {0x1C6, 0x1C6, Cases::lower},
    {0x1C7, 0x1C8, Cases::upper},
    {0x1C9, 0x1C9, Cases::lower},
    {0x1CA, 0x1CB, Cases::upper},
    {0x1CC, 0x1CC, Cases::lower},
    {0x1CD, 0x1DC, Cases::by_turns},  // Pinyin's ǎ ǐ ǒ ǔ ǖ ǘ ǚ ǜ
    {0x1DD, 0x1DD, Cases::lower},
    {0x1DE, 0x1EF, Cases::by_turns},
    {0x1F0, 0x1F0, Cases::lower},
    {0x1F1, 0x1F2, Cases::upper},
    {0x1F3, 0x1F3, Cases::lower},
    {0x1F4, 0x1F4, Cases::upper},
    {0x1F5, 0x1F5, Cases::lower},
    {0x1F6, 0x1F8, Cases::upper},
    {0x1F9, 0x1F9, Cases::lower},
    {0x1FA, 0x233, Cases::by_turns},  // Ș ș Ț ț among them
    {0x234, 0x239, Cases::lower},
    {0x23A, 0x23B, Cases::upper},
    {0x23C, 0x23C, Cases::lower},
    {0x23D, 0x23E, Cases::upper},
    {0x23F, 0x240, Cases::lower},
    {0x241, 0x241, Cases::upper},
    {0x242, 0x242, Cases::lower},
    {0x243, 0x246, Cases::upper},
    {0x247, 0x247, Cases::lower},
    {0x248, 0x24F, Cases::by_turns},
    {0x250, 0x2AF, Cases::lower},  // IPA
    {0x2B0, 0x2FF, Cases::none},
    {0x300, 0x36F, Cases::caseless},      // combining marks
    {0x370, 0x373, Cases::lower, false},  // Greek
    {0x374, 0x375, Cases::none},
    {0x376, 0x37D, Cases::lower, false},
    {0x37E, 0x37E, Cases::none},
    {0x37F, 0x383, Cases::lower, false},
    {0x384, 0x385, Cases::none},
    {0x386, 0x386, Cases::upper, false},
    {0x387, 0x387, Cases::none},
    {0x388, 0x38F, Cases::upper, false},
    {0x390, 0x390, Cases::lower, false},
    {0x391, 0x3AB, Cases::upper, false},
    {0x3AC, 0x3FF, Cases::lower, false},
    {0x400, 0x42F, Cases::upper, false},  // Cyrillic
    {0x430, 0x45F, Cases::lower, false},
    {0x460, 0x481, Cases::by_turns, false},
    {0x482, 0x482, Cases::none},
    {0x483, 0x489, Cases::caseless},
    {0x48A, 0x52F, Cases::by_turns, false},
    {0x531, 0x556, Cases::upper, false},
    {0x561, 0x587, Cases::lower, false},  // Armenian
    {0x1E00, 0x1E95, Cases::by_turns},    // Latin Extended Additional: Vietnamese
    {0x1E96, 0x1E9D, Cases::lower},
    {0x1E9E, 0x1EFF, Cases::by_turns},      // ẞ ẟ, then Vietnamese again
    {0x1F00, 0x1FFF, Cases::lower, false},  // Greek Extended
    {0x2000, 0x2BFF, Cases::none},          // punctuation and symbols
    {0x3000, 0x303F, Cases::none},          // CJK punctuation
    {0xFE00, 0xFE6F, Cases::none},          // variation selectors, small forms
    {0xFF00, 0xFF20, Cases::none},          // full-width punctuation
    {0x1F000, 0x1FBFF, Cases::none},        // emoji and other pictographs
};

// The search below needs the ranges in order, none over another.
constexpr bool in_order(const Range* from, const Range* to) {
  for (const Range* range = from; range != to; ++range) {
    if (range->last < range->first || (range != from && range->first <= range[-1].last)) {
      return false;
    }
  }
  return true;
}
static_assert(in_order(std::begin(ranges), std::end(ranges)));

Letter letter_of(char32_t c) {
  const Range* range =
      std::lower_bound(std::begin(ranges), std::end(ranges), c,
                       [](const Range& r, char32_t point) { return r.last < point; });
  if (range == std::end(ranges) || c < range->first) return {Kind::caseless};
  Kind kind = Kind::caseless;
  switch (range->cases) {
    case Cases::none:
      return {};
    case Cases::caseless:
      break;
    case Cases::lower:
      kind = Kind::lower;
      break;
    case Cases::upper:
      kind = Kind::upper;
      break;
    case Cases::by_turns:
      kind = (c - range->first) % 2 == 0 ? Kind::upper : Kind::lower;
      break;
  }
  return {kind, c < 0x80, !range->latin && kind != Kind::caseless};
}

// Ă ă Â â Î î Ş ş Ţ ţ; neither code page has Ș ș Ț ț.
bool romanian(char32_t c) {
  return c == 0x102 || c == 0x103 || c == 0xC2 || c == 0xE2 || c == 0xCE || c == 0xEE ||
         (c >= 0x15E && c < 0x160) || (c >= 0x162 && c < 0x164);
}

// A code page's upper half, 0 where it has no character.
using CodePage = char16_t[128];

// Windows-1250, the ANSI code page of a Romanian Windows.
constexpr CodePage windows_1250 = {
    0x20AC, 0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021, 0,      0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0,      0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Code page 852, the OEM code page of a Romanian console, which cmd writes.
constexpr CodePage code_page_852 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7, 0x0142, 0x00EB, 0x0150, 0x0151,
    0x00EE, 0x0179, 0x00C4, 0x0106, 0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A,
    0x015B, 0x00D6, 0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x0104, 0x0105, 0x017D, 0x017E, 0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x011A, 0x015E, 0x2563, 0x2551, 0x2557,
    0x255D, 0x017B, 0x017C, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x0111, 0x0110, 0x010E, 0x00CB,
    0x010F, 0x0147, 0x00CD, 0x00CE, 0x011B, 0x2518, 0x250C, 0x2588, 0x2584, 0x0162, 0x016E, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161, 0x0154, 0x00DA, 0x0155, 0x0170,
    0x00FD, 0x00DD, 0x0163, 0x00B4, 0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0,
};

// Whether one reading of a stretch of letters looks like a word: each run of letters in small
// letters, in capitals or in Title case, where a letter of Greek, Cyrillic or Armenian begins a run
// of its own (TNFα, ERβ); no such letter right before an ASCII one; ª and º first, or right after
// the one letter that they abbreviate (1ª, Mª, Nº). A code page's reading is taken for Romanian
// only: no letter past ASCII but Romanian's, and no sign of the code page's, nor a byte that it
// lacks, before a letter, as Romanian quotes and dashes never stand there once the blanks are
// gone, and as French "CNRS à Paris" would read in 1250 (CNRSĂ, a no-break space, Paris). A UTF-8
// reading with a misread letter is no word.
class Words {
 public:
  explicit Words(bool code_page) : code_page_(code_page) {}

  void take(char32_t c) {
    const Letter now = letter_of(c);
    if (!code_page_ && is_misread(c)) misread_ = true;
    if (now.kind == Kind::none) {
      sign_before_ = true;
      end_run();
    } else {
      take_letter(c, now);
    }
    previous_ = now;
  }

  bool plausible() const { return plausible_ && cases_ && !misread_; }
  // The same, whatever the cases: a code page's letters where UTF-8's are misread ones, since
  // text whose blanks are gone runs its words together ("săŞtefan").
  bool plausible_in_any_case() const { return plausible_ && !misread_; }
  // Whether this UTF-8 reading holds a misread letter.
  bool misread() const { return misread_; }

 private:
  void take_letter(char32_t c, const Letter& now) {
    if (code_page_ && (sign_before_ || (c >= 0x80 && !romanian(c)))) plausible_ = false;
    if (now.ascii && previous_.cased_non_latin) plausible_ = false;
    take_ordinal(c);
    // A letter of Greek, Cyrillic or Armenian begins a run of its own: TNFα.
    if (now.cased_non_latin) {
      first_ = Kind::none;
      later_upper_ = later_lower_ = false;
    }
    ++letters_;
    take_case(now.kind);
  }

  // ª and º stand first, or right after the one letter that they abbreviate.
  void take_ordinal(char32_t c) {
    if ((c == 0xAA || c == 0xBA) &&
        (letters_ > 1 || (letters_ == 1 && !abbreviated(previous_letter_)))) {
      plausible_ = false;
    }
    previous_letter_ = c;
  }

  // The letters that ª and º abbreviate words after: Dª, Mª, Nª, Sª, Nº.
  static bool abbreviated(char32_t letter) {
    return letter == 'D' || letter == 'M' || letter == 'N' || letter == 'S' || letter == 'n';
  }

  void end_run() {
    first_ = Kind::none;
    later_upper_ = later_lower_ = false;
    letters_ = 0;
  }

  void take_case(Kind kind) {
    if (kind != Kind::lower && kind != Kind::upper) return;
    if (first_ == Kind::none) {
      first_ = kind;
      return;
    }
    (kind == Kind::upper ? later_upper_ : later_lower_) = true;
    if ((first_ == Kind::lower && later_upper_) || (later_upper_ && later_lower_)) {
      cases_ = false;
    }
  }

  bool code_page_;
  bool plausible_ = true;  // its letters and signs, whatever their cases
  bool cases_ = true;
  bool misread_ = false;
  Letter previous_;
  Kind first_ = Kind::none;
  bool later_upper_ = false, later_lower_ = false;
  std::size_t letters_ = 0;  // of the run so far
  char32_t previous_letter_ = 0;
  bool sign_before_ = false;  // a sign of the code page's has come
};

bool continues(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length a lead byte announces, 0 for a byte that starts no sequence.
std::size_t announced(unsigned char lead) {
  return lead < 0x80   ? 1
         : lead < 0xC2 ? 0
         : lead < 0xE0 ? 2
         : lead < 0xF0 ? 3
         : lead < 0xF5 ? 4
                       : 0;
}

// The letter of a sequence whose lead announced its length.
char32_t decoded(std::string_view sequence) {
  char32_t letter = static_cast<unsigned char>(sequence[0]) & (0x7Fu >> sequence.size());
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    letter = (letter << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3Fu);
  }
  return letter;
}

}  // namespace

std::size_t cut_sequence_at(std::string_view bytes) {
  // A cut sequence starts at most three bytes from the end.
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if (continues(byte)) continue;
    const std::size_t length = announced(byte);
    return length > back ? bytes.size() - back : bytes.size();
  }
  return bytes.size();
}

namespace {

// How the stretches of a text vote, each a run of letters and bytes past ASCII between ASCII bytes
// that are no letters (blanks, digits, punctuation), and holding a byte past ASCII: for UTF-8,
// where only its UTF-8 reading is a word; for the code page, where only its reading in 1250 or in
// 852 is one. A stretch that is a word in both, or in neither, tells nothing.
struct Votes {
  std::size_t utf8 = 0, code_page = 0;
};

Votes votes_of(std::string_view bytes) {
  const auto ascii_letter = [](unsigned char byte) { return letter_of(byte).kind != Kind::none; };
  Votes votes;
  for (std::size_t at = 0; at < bytes.size();) {
    Words as_utf8(false), as_1250(true), as_852(true);
    bool past_ascii = false;
    for (; at < bytes.size(); ++at) {
      const auto byte = static_cast<unsigned char>(bytes[at]);
      if (byte < 0x80) {
        if (!ascii_letter(byte)) break;
        as_utf8.take(byte);
        as_1250.take(byte);
        as_852.take(byte);
        continue;
      }
      past_ascii = true;
      as_1250.take(windows_1250[byte - 0x80]);
      as_852.take(code_page_852[byte - 0x80]);
      if (continues(byte)) continue;
      as_utf8.take(decoded(bytes.substr(at, announced(byte))));
    }
    ++at;
    if (!past_ascii) continue;
    const auto page_word_in = [&](const Words& page) {
      return as_utf8.misread() ? page.plausible_in_any_case() : page.plausible();
    };
    const bool page_word = page_word_in(as_1250) || page_word_in(as_852);
    if (as_utf8.plausible() && !page_word) ++votes.utf8;
    if (!as_utf8.plausible() && page_word) ++votes.code_page;
  }
  return votes;
}

TextReading form_of(std::string_view bytes) {
  bool past_ascii = false;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const std::size_t length = announced(lead);
    if (length == 1) {
      ++at;
      continue;
    }
    if (length == 0 || at + length > bytes.size()) return TextReading::code_page;
    for (std::size_t i = 1; i < length; ++i) {
      if (!continues(static_cast<unsigned char>(bytes[at + i]))) return TextReading::code_page;
    }
    const char32_t letter = decoded(bytes.substr(at, length));
    // Overlong forms, surrogates and letters past U+10FFFF are no UTF-8.
    const bool shortest = letter >= (length == 2 ? 0x80u : length == 3 ? 0x800u : 0x10000u);
    if (!shortest || (letter >= 0xD800 && letter < 0xE000) || letter > 0x10FFFF) {
      return TextReading::code_page;
    }
    past_ascii = true;
    at += length;
  }
  return past_ascii ? TextReading::utf8 : TextReading::ascii;
}

}  // namespace

LetterCase letter_case(char32_t c) {
  switch (letter_of(c).kind) {
    case Kind::none:
      return LetterCase::none;
    case Kind::caseless:
      return LetterCase::caseless;
    case Kind::lower:
      return LetterCase::lower;
    case Kind::upper:
      break;
  }
  return LetterCase::upper;
}

TextReading reading_of(std::string_view bytes) {
  const TextReading form = form_of(bytes);
  if (form != TextReading::utf8) return form;
  // The code page only where more stretches speak for it than for UTF-8.
  const Votes votes = votes_of(bytes);
  return votes.code_page > votes.utf8 ? TextReading::code_page : TextReading::utf8;
}

}  // namespace adauga
