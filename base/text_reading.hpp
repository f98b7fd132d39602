#pragma once

#include <cstddef>
#include <string_view>

namespace adauga {

// How a stretch of bytes is taken where they must become letters: a display at a console, a name
// read from redirected input. Romanian text that cmd wrote in 852, or that Notepad saved as ANSI
// (1250), often happens to be well-formed UTF-8 once its blanks are gone, yet only as letters that
// no Romanian text holds, or as words that no text holds (1250's "DESFĂŞURARE" as "DESFêURARE");
// well-formed UTF-8 that decodes to one of them is taken for such a code page instead.
enum class TextReading {
  ascii,  // nothing past ASCII: either reading gives the same letters
  utf8,  // well-formed UTF-8, with none of the letters or words that a code page's misreading makes
  code_page,  // ill-formed UTF-8, or one of those letters or words
};

// Of a whole text: a sequence that its end cuts is ill-formed. A text that goes on past `bytes`
// is read up to cut_sequence_at(bytes), and the bytes that follow tell the rest.
TextReading reading_of(std::string_view bytes);

// How the rule takes a code point among the letters of a word: no letter (a sign, a digit, a
// blank), a letter without case, a small letter or a capital.
enum class LetterCase { none, caseless, lower, upper };
LetterCase letter_case(char32_t c);

// Where in `bytes` a UTF-8 sequence that their end cuts begins, or their size.
std::size_t cut_sequence_at(std::string_view bytes);

}  // namespace adauga
