#pragma once

// Texts that many tests build from.

#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

namespace adauga::testing {

// What standard output begins with: the prompts, which end in no line end.
inline const std::string prompt1 = "Nume fisier 1: ";
inline const std::string prompts = "Nume fisier 1: Nume fisier 2: ";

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

// A text that the tables of cases copy freely: a large one is shared, not copied, and may be a
// recipe that is made only when a case first reads it, so that listing or starting the tests
// builds none of the large texts.
class SharedText {
 public:
  SharedText(std::string text = {}) : state_(std::make_shared<State>()) {
    std::call_once(state_->made, [&] { state_->text = std::move(text); });
  }
  SharedText(const char* text) : SharedText(std::string(text)) {}
  static SharedText on_demand(std::function<std::string()> make) {
    SharedText recipe(nullptr);
    recipe.state_->make = std::move(make);
    return recipe;
  }
  // A case's threads may read one text at once.
  const std::string& str() const {
    std::call_once(state_->made, [this] { state_->text = state_->make(); });
    return state_->text;
  }

 private:
  explicit SharedText(std::nullptr_t) : state_(std::make_shared<State>()) {}
  struct State {
    std::once_flag made;
    std::string text;
    std::function<std::string()> make;
  };
  std::shared_ptr<State> state_;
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
