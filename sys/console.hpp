#pragma once

#include <cstddef>
#include <string>

#include "base/byte_stream.hpp"

namespace adauga {

// Opens each of standard input, output and error that the program was started without on the
// null device, before anything else is opened, so that no file of the run can take its number:
// standard input for writing only, standard output and error for reading only, so that using a
// stream that was closed still fails, as it would have. Nothing on Windows, whose handles are no
// small numbers that a file could take.
void open_closed_standard_streams();

enum class NameRead { read, missing, too_long, failed };

// Reads one name from standard input: blanks are skipped, and the name runs up to the next blank
// or the end of input. Not a byte past the blank that ends it is taken, so that what follows is
// still there for a second file that is standard input. A name longer than any path the system
// takes is given up on as soon as that length is passed. A failed read of standard input is
// no end of the name: it is `failed`, with the system's `error`.
NameRead read_name(std::string& name, SystemError& error);

// Writes one whole line to standard error, as the console shows text where it is one. At a
// terminal it begins on a row of its own: on POSIX where standard output is that same terminal
// and its last byte left the cursor inside a row (a prompt, a display) that no line end read from
// the terminal has ended since; on Windows wherever the console's cursor is not at a row's start.
void write_error_line(const std::string& line);

// `text`, whose lines end in LF, with the line ends that a text file of the system has where
// standard output is one: CR LF on Windows where it is no console.
std::string in_text_lines(std::string text);

// Standard output took bytes, which at a terminal leave its row open for write_error_line: the
// prompts and the display end no line, and after the usage text, which does, nothing is said.
void output_written();

// Whether a person reads standard error as it comes: a terminal, or a console on Windows.
bool standard_error_is_terminal();

// What the terminal that standard error reaches is, for a line that is drawn over in place.
struct ErrorTerminal {
  bool terminal = false;      // standard error is a terminal, or on Windows a console
  bool output_there = false;  // standard output writes to that same terminal
  bool foreground = false;    // the run is in that terminal's foreground (always on Windows)
  bool redraws = false;       // it takes a carriage return and a clear to the end of the line
};
ErrorTerminal error_terminal();
// How many columns a line on standard error's terminal has.
std::size_t error_terminal_width();
// Writes `text` over the line the cursor is on, from its first column, and clears the rest of
// it; an empty `text` only clears it, and leaves the cursor at its first column.
void draw_error_line(const std::string& text);

// Where the program is alone on a console that it reads from, as in the window that a double
// click in Explorer opens for it, it asks for Enter before that window closes with it, so that a
// person can read what it showed. Nothing anywhere else, nor on POSIX.
void keep_own_window_open();

}  // namespace adauga
