#pragma once

#ifdef _WIN32

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/byte_stream.hpp"
#include "base/text_reading.hpp"

namespace adauga {

// Text for a console, which takes bytes in its own code page only. The whole display is taken one
// way: as UTF-8, written as characters, a sequence cut by a block's end carried to the next and a
// later ill-formed byte shown in the console's code page; or as bytes as they are, for a file that
// cmd wrote in the console's code page or Notepad saved as ANSI. How the first file's text reads
// decides (take_as); where that is not known, or held nothing past ASCII, the first block written
// with a byte past ASCII decides, by reading_of. One decision for all, not each byte's: Romanian
// text in 852 or 1250 happens to hold well-formed UTF-8 here and there. Only a sequence that the
// block's end truly cuts is held, and end() writes what is still held when the display is over.
class ConsoleText {
 public:
  // False, with `error`, where the console refuses the text.
  bool write(HANDLE console, const char* data, std::size_t size, SystemError& error);
  // Takes what follows as `reading` says, where nothing has decided yet: the first file's text,
  // read once with its blanks, decides for the whole display. ASCII leaves the decision to the
  // first block written that has a byte past it.
  void take_as(TextReading reading);
  // What is still held goes out as it is: in the console's code page, as a display that never
  // chose UTF-8 shows every byte.
  bool end(HANDLE console, SystemError& error);

 private:
  enum class Mode { undecided, utf8, bytes };

  // Decides from `block` where it holds a whole sequence past ASCII; returns where a sequence
  // that its end cuts begins, or its size once the bytes go as they are.
  std::size_t decide(std::string_view block);
  // How long the sequence at `at` is: 1 for ASCII, for a byte that starts none and for a lead
  // byte that the next bytes do not continue; 0 where the text ends before it does.
  static std::size_t sequence_length(std::string_view text, std::size_t at);
  static bool well_formed(std::string_view sequence);
  static std::wstring in_console_code_page(char byte);
  // Pieces of 8 KiB at most, which is what the console of Windows 7 takes at once.
  static bool write_text(HANDLE console, const std::wstring& text, SystemError& error);
  static bool write_bytes(HANDLE console, const char* data, std::size_t size, SystemError& error);

  Mode mode_ = Mode::undecided;
  std::string carry_;
};

}  // namespace adauga

#endif
