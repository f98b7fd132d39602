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

TextReading reading_of(std::string_view bytes) {
  bool past_ascii = false;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const std::size_t length = announced(lead);
    if (length == 1) {
      ++at;
      continue;
    }
    if (length == 0 || at + length > bytes.size()) return TextReading::code_page;
    char32_t letter = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(bytes[at + i]);
      if (!continues(next)) return TextReading::code_page;
      letter = (letter << 6) | (next & 0x3Fu);
    }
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

}  // namespace adauga
