#include <windows.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "base/blank.hpp"
#include "base/text_reading.hpp"
#include "sys/console.hpp"
#include "sys/file.hpp"
#include "sys/windows/text_encoding.hpp"

namespace adauga {

namespace {

// The longest path that Windows takes, in UTF-16 units.
constexpr std::size_t longest_name = 32767;

bool is_console(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// A console hands out what is typed as UTF-16 a line at a time; the console's code page would
// lose every letter beyond it. Ctrl+Z ends the input, as it does for other console programs.
bool next_typed(wchar_t& c) {
  static std::wstring line;
  static std::size_t at = 0;
  static bool ended = false;
  while (at >= line.size()) {
    wchar_t chunk[512];
    DWORD got = 0;
    if (ended || !ReadConsoleW(GetStdHandle(STD_INPUT_HANDLE), chunk, 512, &got, nullptr) ||
        got == 0) {
      ended = true;
      return false;
    }
    line.assign(chunk, got);
    at = 0;
  }
  c = line[at++];
  if (c == L'\x1a') ended = true;
  return !ended;
}

// Redirected input, a byte at a time, so that what follows the names stays for a second file
// that is standard input. A byte-order mark at its very start says how it is encoded: UTF-8
// marks are skipped, and input with the UTF-16LE mark is read as UTF-16LE.
class RedirectedInput {
 public:
  bool utf16() {
    start();
    return utf16_;
  }

  bool next_byte(unsigned char& byte) {
    start();
    if (held_ > 0) {
      byte = held_bytes_[--held_];
      return true;
    }
    return read_byte(byte);
  }

  bool next_unit(wchar_t& unit) {
    unsigned char low = 0, high = 0;
    if (!next_byte(low) || !next_byte(high)) return false;
    unit = static_cast<wchar_t>(low | (high << 8));
    return true;
  }

 private:
  bool read_byte(unsigned char& byte) {
    DWORD got = 0;
    if (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr)) return got == 1;
    // A pipe whose writer has gone has simply ended.
    if (GetLastError() != ERROR_BROKEN_PIPE) error = GetLastError();
    return false;
  }

 public:
  SystemError error = 0;

 private:
  // Bytes looked at for a mark that was not there go back, last first.
  void hold(const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = count; i > 0; --i) held_bytes_[held_++] = bytes[i - 1];
  }

  // Each byte read may still begin either mark, which is where its many branches come from; one
  // pass over at most three bytes keeps every one of them unread that is not a mark.
  void start() {
    if (started_) return;
    started_ = true;
    unsigned char seen[3];
    std::size_t count = 0;
    while (count < 3 && read_byte(seen[count])) {
      ++count;
      if (count == 2 && seen[0] == 0xFF && seen[1] == 0xFE) {
        utf16_ = true;
        return;
      }
      const bool may_be_mark =
          (seen[0] == 0xEF && (count < 2 || seen[1] == 0xBB)) || (count == 1 && seen[0] == 0xFF);
      if (!may_be_mark) break;
    }
    if (count == 3 && seen[0] == 0xEF && seen[1] == 0xBB && seen[2] == 0xBF) return;
    hold(seen, count);
  }

  bool started_ = false;
  bool utf16_ = false;
  unsigned char held_bytes_[3] = {};
  std::size_t held_ = 0;
};

RedirectedInput redirected;

// Reads one name through `next`, which returns false at the end of the input, as cmd reads a
// word: blanks before it are skipped, and it runs to the next blank outside quotes. A quote
// starts a stretch that runs to the next quote, blanks included; the quotes are dropped, what
// follows a closing quote is still part of the name ("a b"c is `a bc`), and a quote that is never
// closed runs to the end of its line. No Windows name holds a quote, so no name that needs none
// reads otherwise.
template <typename Char, typename Next>
NameRead read_word(std::basic_string<Char>& word, std::size_t longest, Next next) {
  const auto line_end = [](Char c) { return c == Char('\n') || c == Char('\r'); };
  Char c = 0;
  do {
    if (!next(c)) return NameRead::missing;
  } while (is_blank(c));
  bool quoted = false;
  do {
    if (c == Char('"')) {
      quoted = !quoted;
      continue;
    }
    if (word.size() >= longest) return NameRead::too_long;
    word.push_back(c);
  } while (next(c) && (quoted ? !line_end(c) : !is_blank(c)));
  return NameRead::read;
}

bool names_a_file(const std::string& name) {
  return GetFileAttributesW(wide_from_utf8(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A name from redirected input has up to three readings: UTF-8, where it is well-formed; the
// console's input code page, which cmd's echo, dir and type write, where a console is attached;
// and the ANSI code page, which Notepad's "ANSI" is. Where only one of them names a file that
// exists, that one is meant. Otherwise reading_of decides, as for a display: UTF-8, or else the
// console's code page, or the ANSI one where there is no console.
std::string name_from_input(const std::string& bytes) {
  const TextReading reading = reading_of(bytes);
  if (reading == TextReading::ascii) return bytes;
  const UINT console = GetConsoleCP();
  const std::string code_page = utf8_from_code_page(bytes, console != 0 ? console : CP_ACP);
  std::vector<std::string> readings;
  if (is_utf8(bytes)) readings.push_back(bytes);
  for (const std::string& other : {code_page, utf8_from_code_page(bytes, CP_ACP)}) {
    if (std::find(readings.begin(), readings.end(), other) == readings.end()) {
      readings.push_back(other);
    }
  }
  std::vector<std::string> existing;
  std::copy_if(readings.begin(), readings.end(), std::back_inserter(existing), names_a_file);
  if (existing.size() == 1) return existing.front();
  return reading == TextReading::utf8 ? bytes : code_page;
}

// A read of the console that Ctrl-C cancelled may still be held by the console, which then gives
// it the next line typed (so Wine's does): an Enter of the program's own ends it, and where no such
// read waits, the flush that follows takes that Enter away again.
void end_a_cancelled_read(HANDLE input) {
  INPUT_RECORD enter[2]{};
  for (int i = 0; i < 2; ++i) {
    enter[i].EventType = KEY_EVENT;
    enter[i].Event.KeyEvent.bKeyDown = i == 0;
    enter[i].Event.KeyEvent.wRepeatCount = 1;
    enter[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
    enter[i].Event.KeyEvent.uChar.UnicodeChar = L'\r';
  }
  DWORD put = 0;
  WriteConsoleInputW(input, enter, 2, &put);
}

}  // namespace

NameRead read_name(std::string& name, SystemError& error) {
  std::wstring word;
  const auto ended = [&](NameRead result) {
    error = redirected.error;
    return error != 0 ? NameRead::failed : result;
  };
  NameRead result;
  if (is_console(STD_INPUT_HANDLE)) {
    result = read_word(word, longest_name, next_typed);
  } else if (redirected.utf16()) {
    result =
        ended(read_word(word, longest_name, [](wchar_t& c) { return redirected.next_unit(c); }));
  } else {
    // A UTF-8 letter takes up to three bytes for one unit.
    std::string bytes;
    const auto next = [](char& c) {
      unsigned char byte = 0;
      if (!redirected.next_byte(byte)) return false;
      c = static_cast<char>(byte);
      return true;
    };
    result = ended(read_word(bytes, 3 * longest_name, next));
    if (result != NameRead::read) return result;
    name = name_from_input(bytes);
    if (wide_from_utf8(name).size() > longest_name) return NameRead::too_long;
    return result;
  }
  if (result == NameRead::read) name = utf8_from_wide(word);
  return result;
}

void open_closed_standard_streams() {}

bool standard_error_is_terminal() {
  return is_console(STD_ERROR_HANDLE);
}

// One console to a process: where standard output is a console, it is this one.
ErrorTerminal error_terminal() {
  ErrorTerminal facts;
  facts.terminal = is_console(STD_ERROR_HANDLE);
  facts.output_there = is_console(STD_OUTPUT_HANDLE);
  facts.foreground = true;
  facts.redraws = true;
  return facts;
}

std::size_t error_terminal_width() {
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &screen) || screen.dwSize.X <= 0)
    return 80;
  return static_cast<std::size_t>(screen.dwSize.X);
}

// With the console's own calls: its cursor may sit anywhere in the line.
void draw_error_line(const std::string& text) {
  const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (!GetConsoleScreenBufferInfo(console, &screen)) return;
  const COORD start{0, screen.dwCursorPosition.Y};
  DWORD done = 0;
  FillConsoleOutputCharacterW(console, L' ', static_cast<DWORD>(screen.dwSize.X), start, &done);
  SetConsoleCursorPosition(console, start);
  if (text.empty()) return;
  const std::wstring wide = wide_from_utf8(text);
  WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr);
}

std::string in_text_lines(std::string text) {
  if (is_console(STD_OUTPUT_HANDLE)) return text;
  std::string lines;
  for (const char c : text) {
    if (c == '\n') lines.push_back('\r');
    lines.push_back(c);
  }
  return lines;
}

void output_written() {}

void write_error_line(const std::string& line) {
  if (is_console(STD_ERROR_HANDLE)) {
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    // Behind a prompt, a display or an echoed ^C, the line starts on a new row.
    CONSOLE_SCREEN_BUFFER_INFO where{};
    const bool inside_a_row =
        GetConsoleScreenBufferInfo(console, &where) && where.dwCursorPosition.X != 0;
    const std::wstring wide = (inside_a_row ? L"\r\n" : L"") + wide_from_utf8(line);
    DWORD written = 0;
    WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  // Redirected, as `type err.txt` and Notepad show text: in the console's code page, or the ANSI
  // one where there is no console, with CRLF line ends.
  const UINT code_page = GetConsoleOutputCP() != 0 ? GetConsoleOutputCP() : GetACP();
  std::string text;
  for (const char c : code_page_from_utf8(line, code_page)) {
    if (c == '\n' && (text.empty() || text.back() != '\r')) text.push_back('\r');
    text.push_back(c);
  }
  File::standard_error().write(text.data(), text.size(), nullptr);
}

void keep_own_window_open() {
  DWORD processes[2];
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleProcessList(processes, 2) != 1 || !GetConsoleMode(input, &mode)) return;
  const HANDLE screen = is_console(STD_OUTPUT_HANDLE)  ? GetStdHandle(STD_OUTPUT_HANDLE)
                        : is_console(STD_ERROR_HANDLE) ? GetStdHandle(STD_ERROR_HANDLE)
                                                       : nullptr;
  if (screen == nullptr) return;
  // On a line of its own: the display ends without a line end.
  CONSOLE_SCREEN_BUFFER_INFO where{};
  std::wstring line = L"Apasati Enter pentru a inchide fereastra.";
  if (GetConsoleScreenBufferInfo(screen, &where) && where.dwCursorPosition.X != 0) {
    line = L"\r\n" + line;
  }
  // What was typed after the names is not the Enter that is asked for; what comes once the line
  // is shown is.
  end_a_cancelled_read(input);
  FlushConsoleInputBuffer(input);
  DWORD written = 0;
  WriteConsoleW(screen, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  wchar_t key = 0;
  DWORD got = 0;
  while (ReadConsoleW(input, &key, 1, &got, nullptr) && got == 1 && key != L'\r' && key != L'\n') {
  }
}

}  // namespace adauga
