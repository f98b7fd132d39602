#include "base/text_reading.hpp"

namespace adauga {

namespace {

struct Letters {
  char32_t first, last;
};

// What the Romanian letters of 852 (ă Ă â Â î Î ş Ş ţ Ţ as C7 C6 83 B6 8C D7 AD B8 EE DD) and of
// 1250 (E3 C3 E2 C2 EE CE BA AA FE DE), run together, decode to where they form UTF-8. ș ț Ș Ț
// (U+0218 to U+021B) sit inside Latin Extended-B and are Romanian's own.
constexpr Letters misread[] = {
    {0x0080, 0x009F},  // C1 controls: 1250's Â before its „ ” – … and the like
    {0x0180, 0x0217},  // Latin Extended-B: 852's ă Ă before any letter of 80 to BF,
    {0x021C, 0x024F},  // but for ș ț Ș Ț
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

// Letters alternating capital, small, capital, small, from `first`.
Kind alternating(char32_t c, char32_t first) {
  return (c - first) % 2 == 0 ? Kind::upper : Kind::lower;
}

Letter latin_letter_of(char32_t c) {
  if (c < 0x80) {
    if (c >= 'A' && c <= 'Z') return {Kind::upper, true};
    if (c >= 'a' && c <= 'z') return {Kind::lower, true};
    return {};
  }
  if (c < 0xC0) {
    if (c == 0xAA || c == 0xBA) return {Kind::caseless};  // ª º
    return {c == 0xB5 ? Kind::lower : Kind::none};        // µ
  }
  if (c == 0xD7 || c == 0xF7) return {};  // × ÷
  if (c < 0x100) return {c < 0xDF ? Kind::upper : Kind::lower};
  if (c == 0x138 || c == 0x149 || c == 0x17F) return {Kind::lower};  // ĸ ŉ ſ
  if ((c >= 0x139 && c < 0x149) || (c >= 0x179 && c < 0x17F)) return {alternating(c, 0x139)};
  if (c == 0x178) return {Kind::upper};                         // Ÿ
  if (c < 0x180) return {alternating(c, 0x100)};                // Latin Extended-A
  if (c >= 0x218 && c < 0x21C) return {alternating(c, 0x218)};  // Ș ș Ț ț
  if (c < 0x250) return {Kind::caseless};
  if (c < 0x2B0) return {Kind::lower};               // IPA
  return {c < 0x300 ? Kind::none : Kind::caseless};  // modifiers; combining marks
}

Letter letter_of(char32_t c) {
  const auto cased = [](Kind kind) { return Letter{kind, false, true}; };
  if (c < 0x370) return latin_letter_of(c);
  if (c < 0x400) {  // Greek
    if (c == 0x37E || c == 0x387 || (c >= 0x374 && c < 0x376) || (c >= 0x384 && c < 0x386)) {
      return {};
    }
    if (c == 0x386 || (c >= 0x388 && c < 0x390) || (c >= 0x391 && c < 0x3AC)) {
      return cased(Kind::upper);
    }
    return cased(Kind::lower);
  }
  if (c < 0x430) return cased(Kind::upper);  // Cyrillic
  if (c < 0x460) return cased(Kind::lower);
  if (c >= 0x482 && c < 0x48A) return {c == 0x482 ? Kind::none : Kind::caseless};
  if (c < 0x530) return cased(alternating(c, 0x460));
  if (c >= 0x531 && c < 0x557) return cased(Kind::upper);  // Armenian
  if (c >= 0x561 && c < 0x588) return cased(Kind::lower);
  if (c >= 0x1E00 && c < 0x1F00) return {alternating(c, 0x1E00)};  // Latin Extended Additional
  if (c >= 0x1F00 && c < 0x2000) return cased(Kind::lower);        // Greek Extended
  if (c >= 0x2000 && c < 0x2C00) return {};                        // punctuation, symbols
  if ((c >= 0x3000 && c < 0x3040) || (c >= 0xFE00 && c < 0xFE70) || (c >= 0xFF00 && c < 0xFF21)) {
    return {};  // CJK and full-width punctuation, variation selectors
  }
  if (c >= 0x1F000 && c < 0x1FC00) return {};  // emoji and other pictographs
  return {Kind::caseless};
}

// Ă ă Â â Î î Ş ş Ţ ţ; 1250 has no Ș ș Ț ț.
bool romanian(char32_t c) {
  return c == 0x102 || c == 0x103 || c == 0xC2 || c == 0xE2 || c == 0xCE || c == 0xEE ||
         (c >= 0x15E && c < 0x160) || (c >= 0x162 && c < 0x164);
}

// Whether the words of one reading of a stretch look like words: each run of letters in small
// letters, in capitals or in Title case; no Greek or Cyrillic letter right before an ASCII one; no
// ª or º behind a letter. The code page's reading is taken for Romanian only: no letter past
// ASCII but Romanian's, and no sign of the code page's between two letters, as Romanian quotes
// and dashes never stand once the blanks are gone, and as French "CNRS à Paris" would read in
// 1250 (CNRSĂ, a no-break space, Paris).
class Words {
 public:
  explicit Words(bool code_page) : code_page_(code_page) {}

  void take(char32_t c) {
    const Letter now = letter_of(c);
    const bool after_letter = previous_.kind != Kind::none;
    if (now.kind == Kind::none) {
      sign_after_letter_ = c >= 0x80 && after_letter;
      first_ = Kind::none;
      later_upper_ = later_lower_ = false;
    } else {
      if (code_page_ && (sign_after_letter_ || (c >= 0x80 && !romanian(c)))) {
        plausible_ = false;
      }
      sign_after_letter_ = false;
      if (after_letter && now.ascii && previous_.cased_non_latin) plausible_ = false;
      if (after_letter && (c == 0xAA || c == 0xBA)) plausible_ = false;
      take_case(now.kind);
    }
    previous_ = now;
  }

  bool plausible() const { return plausible_; }

 private:
  void take_case(Kind kind) {
    if (kind != Kind::lower && kind != Kind::upper) return;
    if (first_ == Kind::none) {
      first_ = kind;
      return;
    }
    (kind == Kind::upper ? later_upper_ : later_lower_) = true;
    if ((first_ == Kind::lower && later_upper_) || (later_upper_ && later_lower_)) {
      plausible_ = false;
    }
  }

  bool code_page_;
  bool plausible_ = true;
  Letter previous_;
  Kind first_ = Kind::none;
  bool later_upper_ = false, later_lower_ = false;
  bool sign_after_letter_ = false;
};

// Windows-1250's upper half, the ANSI code page of a Romanian Windows; 0 where it has no
// character.
constexpr char16_t windows_1250[128] = {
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

// Whether `bytes`, with nothing past ASCII or well-formed UTF-8 with no misread letter, hold a
// stretch of letters, between ASCII bytes that are no letters, whose UTF-8 reading is no word and
// whose reading in 1250 is: 1250's capitals Ă Â Î before its Ş ş „ ” form UTF-8 (ê ª Ϊ κ Ä Ô)
// that stands among capitals as no word does.
bool words_read_as_1250(std::string_view bytes) {
  const auto ascii_letter = [](unsigned char byte) { return letter_of(byte).kind != Kind::none; };
  for (std::size_t at = 0; at < bytes.size();) {
    Words as_utf8(false), as_1250(true);
    bool past_ascii = false;
    for (; at < bytes.size(); ++at) {
      const auto byte = static_cast<unsigned char>(bytes[at]);
      if (byte < 0x80) {
        if (!ascii_letter(byte)) break;
        as_utf8.take(byte);
        as_1250.take(byte);
        continue;
      }
      past_ascii = true;
      as_1250.take(windows_1250[byte - 0x80]);
      if (continues(byte)) continue;
      as_utf8.take(decoded(bytes.substr(at, announced(byte))));
    }
    if (past_ascii && !as_utf8.plausible() && as_1250.plausible()) return true;
    ++at;
  }
  return false;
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
    if (!shortest || (letter >= 0xD800 && letter < 0xE000) || letter > 0x10FFFF ||
        is_misread(letter)) {
      return TextReading::code_page;
    }
    past_ascii = true;
    at += length;
  }
  return past_ascii ? TextReading::utf8 : TextReading::ascii;
}

}  // namespace

TextReading reading_of(std::string_view bytes) {
  const TextReading form = form_of(bytes);
  if (form == TextReading::utf8 && words_read_as_1250(bytes)) return TextReading::code_page;
  return form;
}

}  // namespace adauga
