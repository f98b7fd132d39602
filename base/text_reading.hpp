#pragma once

#include <cstddef>
#include <string_view>

namespace adauga {

// How a stretch of bytes is taken where they must become letters: a display at a console, what is
// typed into the first file, a name read from redirected input. Romanian text that cmd wrote in
// 852, or that Notepad saved as ANSI (1250), is often well-formed UTF-8 here and there, yet only as
// letters or words that no text holds (1250's "DESFĂŞURARE" as "DESFêURARE"); UTF-8 text may hold
// a foreign word that reads as Romanian in 1250 ("TNFα" as "TNFÎ±"). So each stretch between
// ASCII signs is weighed: it counts for UTF-8 where it is a word only in UTF-8, for the code page
// where it is a Romanian word only in 1250 or 852, and the code page needs more of them.
enum class TextReading {
  ascii,      // nothing past ASCII: either reading gives the same letters
  utf8,       // well-formed UTF-8 whose stretches do not outweigh it for the code page
  code_page,  // ill-formed UTF-8, or more stretches that read as the code page's words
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
