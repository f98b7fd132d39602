#pragma once

// Texts that many tests build from.

#include <memory>
#include <random>
#include <string>
#include <string_view>

namespace adauga::testing {

inline bool is_blank_byte(char c) {
  return std::string_view(" \t\n\v\f\r").find(c) != std::string_view::npos;
}

// What the program keeps of a text, one byte at a time: the model every copy is held to.
inline std::string without_blanks(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (const char c : text) {
    if (!is_blank_byte(c)) kept.push_back(c);
  }
  return kept;
}

// A text that the tables of cases copy freely: a large one is shared, not copied.
class SharedText {
 public:
  SharedText(std::string text = {}) : text_(std::make_shared<const std::string>(std::move(text))) {}
  SharedText(const char* text) : SharedText(std::string(text)) {}
  const std::string& str() const { return *text_; }

 private:
  std::shared_ptr<const std::string> text_;
};

inline std::string every_byte() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

// Text where blanks are common, as in the files the program is meant for, and every byte value
// turns up. The same seed gives the same text.
inline std::string random_text(std::size_t size, unsigned seed = 20261220) {
  std::mt19937 random(seed);
  std::string text(size, '\0');
  for (char& c : text) {
    c = random() % 4 == 0 ? " \t\n\v\f\r"[random() % 6] : static_cast<char>(random());
  }
  return text;
}

}  // namespace adauga::testing
