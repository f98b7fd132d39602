#pragma once

// Words in the forms and encodings that the text rule is held to: as written, in capitals and in
// Title case; in UTF-8, 852 and 1250; and the stems of a hunspell dictionary.

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace adauga::testing {

// One conversion from UTF-8, opened once for a whole dictionary.
class Converter {
 public:
  explicit Converter(const char* encoding) : convert_(::iconv_open(encoding, "UTF-8")) {
    if (convert_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(encoding);
  }
  ~Converter() { ::iconv_close(convert_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Empty where the text has a letter that the encoding lacks.
  std::string operator()(std::string text) {
    std::string out(text.size() * 4, '\0');
    char* from = text.data();
    char* to = out.data();
    std::size_t left = text.size(), room = out.size();
    if (::iconv(convert_, &from, &left, &to, &room) == static_cast<std::size_t>(-1)) return {};
    out.resize(out.size() - room);
    return out;
  }

 private:
  iconv_t convert_;
};

// A word in capitals or in Title case, letter by letter as the C.UTF-8 locale maps them.
class Cases {
 public:
  Cases() : locale_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)), to_wide_("WCHAR_T") {}
  ~Cases() {
    if (locale_ != nullptr) ::freelocale(locale_);
  }
  Cases(const Cases&) = delete;
  Cases& operator=(const Cases&) = delete;

  bool usable() const { return locale_ != nullptr; }

  std::string capitals(const std::string& word) { return mapped(word, word.size()); }
  std::string title(const std::string& word) { return mapped(word, 1); }

 private:
  // The first `upper` letters in capitals, the rest in small letters.
  std::string mapped(const std::string& word, std::size_t upper) {
    const std::string wide = to_wide_(word);
    std::wstring letters(reinterpret_cast<const wchar_t*>(wide.data()),
                         wide.size() / sizeof(wchar_t));
    for (std::size_t i = 0; i < letters.size(); ++i) {
      letters[i] = static_cast<wchar_t>(i < upper ? ::towupper_l(letters[i], locale_)
                                                  : ::towlower_l(letters[i], locale_));
    }
    std::string out;
    for (const wchar_t letter : letters) append_utf8(out, static_cast<char32_t>(letter));
    return out;
  }

  static void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }

  locale_t locale_;
  Converter to_wide_;
};

// ș ț as cmd and Notepad write them in 852 and 1250, which have only ş ţ.
inline std::string with_cedillas(std::string word) {
  const std::pair<const char*, const char*> swaps[] = {
      {"ș", "ş"}, {"ț", "ţ"}, {"Ș", "Ş"}, {"Ț", "Ţ"}};
  for (const auto& [comma, cedilla] : swaps) {
    for (std::size_t at; (at = word.find(comma)) != std::string::npos;) {
      word.replace(at, std::string(comma).size(), cedilla);
    }
  }
  return word;
}

// Whether `text` holds a byte past ASCII: a word that a code page could read otherwise.
inline bool past_ascii(const std::string& text) {
  for (const char c : text) {
    if ((c & 0x80) != 0) return true;
  }
  return false;
}

// The stems of a hunspell dictionary (the text before each "/"), in UTF-8, from the encoding its
// .aff file names; empty where it is not there.
inline std::set<std::string> dictionary_stems(const std::string& dic) {
  std::string encoding = "UTF-8";
  std::ifstream aff(dic.substr(0, dic.size() - 4) + ".aff");
  for (std::string line; std::getline(aff, line);) {
    if (line.rfind("SET ", 0) == 0) {
      encoding = line.substr(4, line.find_first_of(" \t\r", 4) - 4);
      break;
    }
  }
  std::set<std::string> stems;
  std::ifstream dictionary(dic);
  if (!dictionary) return stems;
  const iconv_t convert = ::iconv_open("UTF-8", encoding.c_str());
  if (convert == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(encoding);
  std::string line;
  std::getline(dictionary, line);  // the count
  while (std::getline(dictionary, line)) {
    std::string stem = line.substr(0, line.find_first_of("/ \t\r"));
    std::string out(stem.size() * 4 + 4, '\0');
    char* from = stem.data();
    char* to = out.data();
    std::size_t left = stem.size(), room = out.size();
    if (::iconv(convert, &from, &left, &to, &room) == static_cast<std::size_t>(-1)) continue;
    out.resize(out.size() - room);
    if (!out.empty()) stems.insert(out);
  }
  ::iconv_close(convert);
  return stems;
}

}  // namespace adauga::testing
