#pragma once

// Texts that many tests build from.

#include <memory>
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

}  // namespace adauga::testing
